// What Z38's command line asks of the system it runs on. One side for POSIX
// (posix/) and one for Win32 (win32/); the build links the one it targets.
#pragma once

#include "z38/cli/CommandLine.h"
#include "z38/common/Driver.h"

#include <cstdint>
#include <memory>
#include <string>

namespace z38 {

class CommandLineSystem {
public:
    virtual ~CommandLineSystem() = default;

    // The arguments after the program's name, as this system hands them over.
    virtual CommandLine arguments() const = 0;

    // Z38 started without arguments: its window, or what stands for it where
    // this build has none. Returns the exit status.
    virtual int runWithoutArguments(Driver &driver) = 0;

    // The last-chance report, before the run ends with status 1.
    virtual void showApplicationError(const std::string &text) = 0;

    // Where the argument conversion's error arose: the converter's offset in
    // the program file, so the report reads the same from run to run.
    virtual uintptr_t conversionSite() const = 0;
};

// This system's side, for the program started with `argc` and `argv`.
std::unique_ptr<CommandLineSystem> thisSystem(int argc, char **argv);

}  // namespace z38
