// What one user's runs of the driver remember between runs (each
// command-line capture is a process of its own), so a lasting condition is
// told once rather than once per run.
#pragma once

#include <string>

namespace z38driver::os {

// True when the user's runs have not yet told `condition` about this version
// of the file at `path` (under the record `record`), which counts as told
// from then on. True, too, when nothing can be remembered (Windows): the
// condition is then told once per process.
bool firstTellingOf(const std::string &record, const std::string &path, const std::string &condition);

}  // namespace z38driver::os
