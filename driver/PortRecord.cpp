// What a port's exchange record says and how it is told, the same on every
// system; finding and opening the record's file is the system's
// (driver/os/posix/PortRecord.cpp, driver/os/win32/PortRecord.cpp).
#include "driver/PortRecord.h"

#include "driver/os/RecordFile.h"

namespace z38driver {

void PortRecord::close()
{
    if (fd_ >= 0)
        os::closeRecordFile(fd_);
    fd_ = -1;
    path_.clear();
}

std::optional<ExchangeMark> PortRecord::read() const
{
    ExchangeRecordBytes bytes{};
    if (fd_ < 0 || !os::readRecordBytes(fd_, bytes))
        return std::nullopt;
    return decode(bytes);
}

void PortRecord::write(const ExchangeMark &mark) const
{
    if (fd_ >= 0)
        os::writeRecordBytes(fd_, encode(mark));
}

}  // namespace z38driver
