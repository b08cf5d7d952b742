// A program started in the background from a folder of its choosing, with
// the test's environment, ended (SIGTERM) when the object goes unless it has
// ended already.
#pragma once

#include <cerrno>
#include <chrono>
#include <csignal>
#include <fstream>
#include <optional>
#include <spawn.h>
#include <stdexcept>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char **environ;

class BackgroundProgram {
public:
    BackgroundProgram(const std::string &program, const std::string &workingDir)
    {
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addchdir_np(&actions, workingDir.c_str());
        std::string name = program;
        char *argv[] = {name.data(), nullptr};
        const int failed = posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv, environ);
        posix_spawn_file_actions_destroy(&actions);
        if (failed != 0)
            throw std::runtime_error("cannot start " + program);
    }
    ~BackgroundProgram()
    {
        if (running())
            ::kill(pid_, SIGTERM);
        if (!ended_) {
            int status = 0;
            while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
            }
        }
    }
    BackgroundProgram(const BackgroundProgram &) = delete;
    BackgroundProgram &operator=(const BackgroundProgram &) = delete;

    pid_t pid() const { return pid_; }

    bool running()
    {
        if (ended_)
            return false;
        int status = 0;
        if (::waitpid(pid_, &status, WNOHANG) == pid_) {
            ended_ = true;
            exitStatus_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        }
        return !ended_;
    }

    // The exit status (128 + signal when killed by one) once the program has
    // ended, waiting for it up to `guard`; nothing while it still runs.
    std::optional<int> waitForEnd(std::chrono::milliseconds guard)
    {
        for (const auto deadline = std::chrono::steady_clock::now() + guard;
             running() && std::chrono::steady_clock::now() < deadline;)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        return running() ? std::nullopt : exitStatus_;
    }

    // The peak resident memory so far (VmHWM), in KiB; 0 when unknown.
    long peakResidentKiB() const
    {
        std::ifstream status("/proc/" + std::to_string(pid_) + "/status");
        for (std::string line; std::getline(status, line);)
            if (line.rfind("VmHWM:", 0) == 0)
                return std::stol(line.substr(6));
        return 0;
    }

private:
    pid_t pid_ = -1;
    bool ended_ = false;
    std::optional<int> exitStatus_;
};
