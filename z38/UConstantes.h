// The three entry points of the scale driver, bound at load time (Z38 links
// libz38.so and does not start without it).
#pragma once

#include "z38.h"
