// The bridge's own page (page/index.html, built in).
#pragma once

#include <string>

namespace bridge {

std::string bridgePage();

}  // namespace bridge
