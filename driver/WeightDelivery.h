// Delivery of a weight as the text file PESO.TXT with its flag OK.TXT.
#pragma once

#include "Outcome.h"

#include <string>
#include <string_view>

namespace z38driver {

inline constexpr const char *weightFileName = "PESO.TXT";
inline constexpr const char *flagFileName = "OK.TXT";

// The path of `name` in `folder`: an empty folder is the current directory;
// the folder may or may not end with '/'.
std::string pathInFolder(const std::string &folder, const std::string &name);

// Makes `name` in `folder` hold exactly `content`: written to a temporary
// file in the same folder and renamed over `name`, so a reader sees the old
// file or the whole new one, never a part. No temporary file is left behind.
Outcome replaceFile(const std::string &folder, const std::string &name, std::string_view content);

// PESO.TXT with the weight text and CR LF, then, once it is in place, an
// empty OK.TXT. A folder that is missing or not writable is a failure.
Outcome deliverToFile(const std::string &folder, std::string_view weight);

}  // namespace z38driver
