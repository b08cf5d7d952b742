// Delivery of a weight as the text file PESO.TXT with its flag OK.TXT, on
// Windows.
#pragma once

#include "driver/z38.h"
#include "driver/Outcome.h"

#include <string>
#include <string_view>

namespace z38driver {

inline constexpr const char *weightFileName = Z38_WEIGHT_FILE_NAME;
inline constexpr const char *flagFileName = Z38_FLAG_FILE_NAME;

// The path of `name` in `folder`: an empty folder is the current directory;
// the folder may or may not end with a backslash, a slash or a drive's colon.
std::string pathInFolder(const std::string &folder, const std::string &name);

// Makes `name` in `folder` hold exactly `content`: written beside it under
// the hidden name ".<name>.<writer>", flushed to disk, and moved over
// `name`, so a reader sees the old file or the whole new one, never a part.
// A failure leaves the old file as it was and no staged file behind.
Outcome replaceFile(const std::string &folder, const std::string &name, std::string_view content);

// First removes what deliveries killed part-way left in the folder (staged
// files that no living writer holds open), then puts PESO.TXT with the
// weight text and CR LF in place, and only then the empty flag OK.TXT. A
// folder that is missing, not writable or full is a failure.
Outcome deliverToFile(const std::string &folder, std::string_view weight);

// After a failed reading: deletes an untaken OK.TXT in `folder` when it is
// a plain file (never a directory or a reparse point, which is left alone);
// PESO.TXT keeps the earlier weight. A missing folder or flag is nothing to
// do; a flag that cannot be deleted is a failure.
Outcome withdrawFlag(const std::string &folder);

}  // namespace z38driver
