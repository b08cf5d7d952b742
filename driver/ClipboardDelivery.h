// Delivery of a weight on the desktop's clipboard through the session's
// clipboard tool.
#pragma once

#include "Outcome.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace z38driver {

// The tool to run for the session: wl-copy when WAYLAND_DISPLAY is set,
// else "xclip -selection clipboard" when DISPLAY is set; nothing without a
// display. Arguments are the variables' values (null when unset).
std::optional<std::vector<std::string>> clipboardCommand(const char *waylandDisplay, const char *display);

// Runs `command` (looked up in PATH, no shell) with `text` on its standard
// input and waits for it; a tool that is missing, fails or takes longer
// than a few seconds is a failure.
Outcome runWithInput(const std::vector<std::string> &command, std::string_view text);

// Puts `weight` on the clipboard of the current session.
Outcome deliverToClipboard(std::string_view weight);

}  // namespace z38driver
