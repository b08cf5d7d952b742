// What the driver's tests share: scoped environment and working folder,
// a caller's weight buffer with guard bytes, and a stand-in for the system
// log's socket.
#pragma once

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <gtest/gtest.h>
#include <optional>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <vector>

namespace drivertest {

// Sets an environment variable for one scope and restores it afterwards.
class ScopedEnv {
public:
    ScopedEnv(const char *name, const char *value) : name_(name)
    {
        if (const char *old = std::getenv(name))
            old_ = old;
        if (value)
            setenv(name, value, 1);
        else
            unsetenv(name);
    }
    ~ScopedEnv()
    {
        if (old_)
            setenv(name_.c_str(), old_->c_str(), 1);
        else
            unsetenv(name_.c_str());
    }

private:
    std::string name_;
    std::optional<std::string> old_;
};

// Changes the working directory for one scope.
class ScopedWorkingDir {
public:
    explicit ScopedWorkingDir(const std::string &path) : old_(std::filesystem::current_path())
    {
        std::filesystem::current_path(path);
    }
    ~ScopedWorkingDir() { std::filesystem::current_path(old_); }

private:
    std::filesystem::path old_;
};

inline constexpr char canary = '#';
inline constexpr std::size_t bufferSize = 16;

// A caller's weight buffer with canary bytes around the 6 bytes the driver
// may use.
struct WeightBuffer {
    char bytes[bufferSize];
    WeightBuffer() { std::memset(bytes, canary, bufferSize); }
    bool untouched() const
    {
        for (char byte : bytes)
            if (byte != canary)
                return false;
        return true;
    }
    // The weight text and its NUL in the first 6 bytes, the rest untouched.
    ::testing::AssertionResult holds(const std::string &weight) const
    {
        if (std::string(bytes, 5) != weight || bytes[5] != '\0')
            return ::testing::AssertionFailure() << "buffer starts with '" << std::string(bytes, 6) << "'";
        for (std::size_t i = 6; i < bufferSize; ++i)
            if (bytes[i] != canary)
                return ::testing::AssertionFailure() << "byte " << i << " overwritten";
        return ::testing::AssertionSuccess();
    }
};

// A datagram socket bound where the system log's would be, as syslog
// daemons bind /dev/log.
class LogListener {
public:
    explicit LogListener(const std::string &path) : path_(path)
    {
        fd_ = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        path.copy(address.sun_path, sizeof address.sun_path - 1);
        EXPECT_EQ(bind(fd_, reinterpret_cast<const sockaddr *>(&address), sizeof address), 0) << std::strerror(errno);
    }
    ~LogListener()
    {
        close(fd_);
        unlink(path_.c_str());
    }
    LogListener(const LogListener &) = delete;
    LogListener &operator=(const LogListener &) = delete;

    // The next line; "" when none comes within `waitMs` (0: only what is
    // already there; the driver sends before its entry point returns).
    std::string next(int waitMs = 0)
    {
        pollfd p{fd_, POLLIN, 0};
        if (poll(&p, 1, waitMs) != 1)
            return {};
        char buffer[4096];
        const ssize_t count = recv(fd_, buffer, sizeof buffer, 0);
        return count > 0 ? std::string(buffer, static_cast<std::size_t>(count)) : std::string();
    }
    // Every line there is now.
    std::vector<std::string> taken()
    {
        std::vector<std::string> lines;
        for (std::string line = next(); !line.empty(); line = next())
            lines.push_back(line);
        return lines;
    }

private:
    std::string path_;
    int fd_;
};

// The text of a log line after "z38[PID]: ", with its priority in front:
// "<11>COM1 (...): no reply ...".
inline std::string logged(const std::string &line)
{
    const std::size_t text = line.find("]: ");
    if (line.empty() || line[0] != '<' || text == std::string::npos)
        return "malformed: " + line;
    return line.substr(0, line.find('>') + 1) + line.substr(text + 3);
}

}  // namespace drivertest
