// The scripted driver as Amostra reaches it: a libz38.so (built in a folder
// of its own) whose three entry points call the scripted driver that the
// test binds. Amostra's tests link it, so the window's dlopen("libz38.so")
// finds it already loaded.
#pragma once

#include "tests/support/ScriptedDriver.h"

#define SCRIPTED_LIBRARY_EXPORT __attribute__((visibility("default")))

namespace amostra_testing {

// The driver the entry points call; nullptr (the default) answers
// Z38_FAILURE to every call.
SCRIPTED_LIBRARY_EXPORT void bindScriptedDriver(scripted::ScriptedDriver *driver);

}  // namespace amostra_testing
