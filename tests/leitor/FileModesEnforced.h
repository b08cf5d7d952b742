// Makes file modes bind the calling thread even when it runs as root.
//
// Root reads and writes past file modes through two capabilities,
// CAP_DAC_OVERRIDE and CAP_DAC_READ_SEARCH. While an object of this class
// lives, both are lowered in the thread's effective set (they stay permitted,
// so the destructor can raise them again), and a file of mode 000 or a folder
// without write permission refuses root as it refuses anyone else. For
// anybody but root nothing changes: the modes already hold.
#pragma once

#include <linux/capability.h>
#include <stdexcept>
#include <sys/syscall.h>
#include <unistd.h>

class FileModesEnforced {
public:
    FileModesEnforced()
    {
        if (!read(saved_))
            throw std::runtime_error("capget failed");
        __user_cap_data_struct lowered[2] = {saved_[0], saved_[1]};
        lowered[0].effective &= ~((1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH));
        if (!write(lowered))
            throw std::runtime_error("capset failed");
    }
    ~FileModesEnforced() { write(saved_); }
    FileModesEnforced(const FileModesEnforced &) = delete;
    FileModesEnforced &operator=(const FileModesEnforced &) = delete;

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
