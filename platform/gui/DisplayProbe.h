// Whether windows can be shown at all. Qt aborts the process when it cannot
// reach its display, so every program asks first.
#pragma once

#include <string>

struct xcb_connection_t;

namespace platform {

// Probes the display Qt will use: an X server that accepts a connection, or
// a Wayland socket that does. A platform chosen with QT_QPA_PLATFORM that
// needs no display (offscreen, minimal, vnc) shows windows nobody sees.
//
// An X connection that answered is held until the probe is destroyed: an X
// server whose last client leaves resets and refuses clients meanwhile, so
// keep the probe alive until Qt has made its own connection.
class DisplayProbe {
public:
    DisplayProbe();
    ~DisplayProbe();
    DisplayProbe(const DisplayProbe &) = delete;
    DisplayProbe &operator=(const DisplayProbe &) = delete;

    // A display a person looks at answers.
    bool reachable() const { return reachable_; }
    // Qt can start its windows: a display answers, or none is needed.
    bool windowsPossible() const { return reachable_ || displayless_; }
    // Why windows are not possible, for a message on standard error.
    std::string problem() const;

private:
    xcb_connection_t *x11_ = nullptr;
    bool reachable_ = false;
    bool displayless_ = false;
};

// When `display` allows no windows, says why on standard error, after
// "<program>: ", and returns true: the program then ends with status 1.
bool reportNoWindows(const DisplayProbe &display, const char *program);

// Qt ends the program with abort() (status 134, a core dump) when it can load
// no platform plugin: the plugin for the display is not installed, the
// installation is broken, QT_QPA_PLATFORM names none. While one of these
// lives (make it before the QApplication, drop it once that is built), such
// an end is instead "<program>: no display to open windows on: Qt could not
// load a platform plugin (<Qt's reason>)" on standard error, after `first`
// when that is not empty, and status 1; the program's exit handlers run.
// Qt's other messages go where they went before.
class PlatformLoadGuard {
public:
    explicit PlatformLoadGuard(const char *program, std::string first = {});
    ~PlatformLoadGuard();
    PlatformLoadGuard(const PlatformLoadGuard &) = delete;
    PlatformLoadGuard &operator=(const PlatformLoadGuard &) = delete;
};

}  // namespace platform
