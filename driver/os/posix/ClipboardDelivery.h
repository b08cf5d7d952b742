// Delivery of a weight on the desktop's clipboard through the session's
// clipboard tool.
#pragma once

#include "driver/Outcome.h"

#include <string>
#include <string_view>
#include <vector>

namespace z38driver {

// The tools to try for the session, in order: wl-copy when WAYLAND_DISPLAY is
// set, then "xclip -selection clipboard" when DISPLAY is set (X11, or
// XWayland beside a compositor); none without a display. Arguments are the
// variables' values (null when unset).
std::vector<std::vector<std::string>> clipboardCommands(const char *waylandDisplay, const char *display);

// Runs `command` (looked up in PATH, no shell, in a process group of its
// own) with `text` on its standard input and waits for it; a tool that is
// missing, fails or takes longer than a few seconds is a failure, and is
// then ended with everything it started. A tool that succeeds may leave a
// child running (the one that serves what it copied).
Outcome runWithInput(const std::vector<std::string> &command, std::string_view text);

// Puts `weight` on the clipboard of the current session with the first tool
// that takes it; wl-copy's failure (missing, or no compositor to reach) falls
// back to xclip when DISPLAY is set. Succeeds only once the clipboard reads
// back the weight; a tool whose delivery failed is ended with all it started.
Outcome deliverToClipboard(std::string_view weight);

// Runs `command` as runWithInput does, with nothing on its standard input,
// and gives what it prints (at most 4 KiB are kept).
Outcome runForOutput(const std::vector<std::string> &command, std::string &output);

// After a failed reading: empties each clipboard of the session that still
// holds exactly `ours`, the weight this driver put there for an earlier
// reading; what the user copied since stays. A clipboard that cannot be
// read is left alone.
Outcome withdrawFromClipboard(std::string_view ours);

}  // namespace z38driver
