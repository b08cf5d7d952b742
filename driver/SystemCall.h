// The driver's system calls retry interruptions as every layer below does.
#pragma once

#include "platform/os/SystemCall.h"

namespace z38driver {

using platform::os::retryInterrupted;

}  // namespace z38driver
