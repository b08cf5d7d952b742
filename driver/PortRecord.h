// Where a port's exchange record lives: a small file per device in a folder
// every user of the machine can write (/run/lock, meant for device locks,
// or the folder named by Z38_LOCK_DIR), read when the port is opened and
// written around each exchange while the port is held. Only the holder of
// the port's lock writes it.
#pragma once

#include "driver/ExchangeRecord.h"
#include "driver/Outcome.h"

#include <string>

namespace z38driver {

inline constexpr const char *defaultRecordFolder = "/run/lock";

// The folder of the records: Z38_LOCK_DIR when set and not empty, else
// /run/lock.
std::string recordFolder();

class PortRecord {
public:
    PortRecord() = default;
    ~PortRecord() { close(); }
    PortRecord(const PortRecord &) = delete;
    PortRecord &operator=(const PortRecord &) = delete;

    // Opens the record of `device` in `folder`, creating it when there is
    // none. Nothing is followed through a link or created over another
    // user's file; a name taken by something that is no record (another
    // type or size) gives way to one of this user's own. A failure leaves
    // the record closed, with the reason.
    Outcome open(const std::string &folder, const std::string &device);
    void close();
    bool isOpen() const { return fd_ >= 0; }

    // What the record says; nothing when its bytes are no record (or
    // cannot be read).
    std::optional<ExchangeMark> read() const;
    // Best effort: a record that cannot be written is read as no record by
    // the next opener, which then waits as after a failure.
    void write(const ExchangeMark &mark) const;

    const std::string &path() const { return path_; }

private:
    Outcome openNamed(int folderFd, const std::string &name);

    int fd_ = -1;
    std::string path_;
};

}  // namespace z38driver
