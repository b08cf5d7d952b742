// The exchange record's open file as the system reads and writes it: all its
// bytes at once, from its start.
#pragma once

#include "driver/ExchangeRecord.h"

namespace z38driver::os {

// False when the record's bytes could not all be read.
bool readRecordBytes(int fd, ExchangeRecordBytes &bytes);
// Best effort: false when they could not all be written.
bool writeRecordBytes(int fd, const ExchangeRecordBytes &bytes);
void closeRecordFile(int fd);

}  // namespace z38driver::os
