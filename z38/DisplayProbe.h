// Whether a window can be shown at all: Qt aborts the process when it cannot
// reach its display, so the windowless paths ask first.
#pragma once

struct xcb_connection_t;

namespace z38 {

// Probes the display Qt will use: an X server that accepts a connection, or
// a Wayland socket that does. Other platforms (offscreen, minimal) count as
// no display: nobody would see a box.
//
// An X connection that answered is held until the probe is destroyed: an X
// server whose last client leaves resets and refuses clients meanwhile, so
// the probe stays connected until Qt has made its own connection.
class DisplayProbe {
public:
    DisplayProbe();
    ~DisplayProbe();
    DisplayProbe(const DisplayProbe &) = delete;
    DisplayProbe &operator=(const DisplayProbe &) = delete;

    bool reachable() const { return reachable_; }

private:
    xcb_connection_t *x11_ = nullptr;
    bool reachable_ = false;
};

}  // namespace z38
