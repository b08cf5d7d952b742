// The window half of Z38, in its own library (libz38-window.so) so that a
// command-line run never pays for loading the window toolkit.
#pragma once

#include "z38/common/Driver.h"

#define Z38_WINDOW_LIBRARY "libz38-window.so"
#define Z38_RUN_WINDOW_SYMBOL "z38_run_window"
#define Z38_SHOW_APPLICATION_ERROR_SYMBOL "z38_show_application_error"

namespace z38 {
// The title of the last-chance box.
inline constexpr const char *applicationErrorCaption = "Application Error";
}  // namespace z38

extern "C" {
// Runs the window application until its main window closes, every driver
// call through `driver`; returns the exit status.
typedef int (*Z38RunWindow)(int argc, char **argv, z38::Driver *driver);
// Shows the task-modal "Application Error" stop box and waits for OK.
// Returns 0 without showing anything when no display can be reached.
typedef int (*Z38ShowApplicationError)(const char *text);
}
