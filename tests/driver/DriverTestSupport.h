// What the driver's tests share: scoped environment and working folder,
// and a caller's weight buffer with guard bytes.
#pragma once

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <gtest/gtest.h>
#include <optional>
#include <string>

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

}  // namespace drivertest
