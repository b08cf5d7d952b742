// Whether a window can be shown at all: Qt aborts the process when it cannot
// reach its display, so the windowless paths ask first.
#pragma once

namespace z38 {

// True when the platform Qt will use is a real display that answers: an X
// server that accepts a connection, or a Wayland socket that does. Other
// platforms (offscreen, minimal) count as no display: nobody would see a box.
bool displayReachable();

}  // namespace z38
