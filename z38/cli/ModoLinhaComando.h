// The windowless one-shot capture: open, one reading, close.
#pragma once

#include "z38/cli/CommandLine.h"
#include "z38/common/Driver.h"

#include <functional>
#include <string>

namespace z38 {

// Converts arguments 4, 3, 2, 1 and opens the port; only when the open
// answers 1, converts argument 5, reads once into argument 6 (or the
// executable folder, asked for only then, when argument 6 is blank) and
// closes the port. When the open fails, a mode argument that converts to a
// delivery mode is passed to one reading anyway (no close follows): the
// driver fails it and takes back a weight an earlier run left ready there.
// Driver results other than the open's are ignored. A
// numeric argument that is not a valid integer raises
// platform::EConvertError, uncaught here.
void ModoLinhaComando(const CommandLine &arguments, Driver &driver,
                      const std::function<std::string()> &executableFolder);

// True when `text` is empty once characters of codes up to 32 are removed
// from both ends.
bool isBlank(const std::string &text);

}  // namespace z38
