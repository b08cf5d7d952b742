// Makes the rules that root escapes bind the calling thread even when it runs
// as root, by lowering capabilities in the thread's effective set while an
// object lives (they stay permitted, so the destructor can raise them again).
// For anybody but root nothing changes: the rules already hold.
//
// FileModesEnforced: root reads and writes past file modes through
// CAP_DAC_OVERRIDE and CAP_DAC_READ_SEARCH; without them a file of mode 000
// or a folder without write permission refuses root as it refuses anyone.
//
// LeasesOnlyOnOwnFiles: root may take a lease on any file through CAP_LEASE;
// without it a lease on another user's file is refused (EACCES).
#pragma once

#include <cstdint>
#include <linux/capability.h>
#include <stdexcept>
#include <sys/syscall.h>
#include <unistd.h>

class LoweredCapabilities {
public:
    explicit LoweredCapabilities(std::uint32_t capabilities)
    {
        if (!read(saved_))
            throw std::runtime_error("capget failed");
        __user_cap_data_struct lowered[2] = {saved_[0], saved_[1]};
        lowered[0].effective &= ~capabilities;
        if (!write(lowered))
            throw std::runtime_error("capset failed");
    }
    ~LoweredCapabilities() { write(saved_); }
    LoweredCapabilities(const LoweredCapabilities &) = delete;
    LoweredCapabilities &operator=(const LoweredCapabilities &) = delete;

private:
    static bool read(__user_cap_data_struct (&data)[2])
    {
        __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
        return ::syscall(SYS_capget, &header, data) == 0;
    }
    static bool write(__user_cap_data_struct (&data)[2])
    {
        __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
        return ::syscall(SYS_capset, &header, data) == 0;
    }

    __user_cap_data_struct saved_[2]{};
};

class FileModesEnforced : public LoweredCapabilities {
public:
    FileModesEnforced() : LoweredCapabilities((1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH)) {}
};

class LeasesOnlyOnOwnFiles : public LoweredCapabilities {
public:
    LeasesOnlyOnOwnFiles() : LoweredCapabilities(1u << CAP_LEASE) {}
};
