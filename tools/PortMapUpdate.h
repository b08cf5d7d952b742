// scale-probe --map: the scale found written into ports.conf beside the
// driver, safely against the file's content and against other runs.
#pragma once

#include "driver/protocols/ProtocolTable.h"

#include <cstdint>
#include <string>

namespace scaleprobe {

// This program's folder (with its trailing '/'), where the driver and its
// ports.conf lie; empty when it cannot be found.
std::string ownFolder();

// Why ports.conf in `folder` may not be rewritten (it cannot be read, or is
// one the driver would refuse: a link, another user's, writable by others),
// or empty when it may. Nothing of its content is said.
std::string portMapProblemIn(const std::string &folder);

// Writes COM `port` = `device` speaking `protocol` into ports.conf in
// `folder` (protocol= only for another than the default), keeping its
// other lines, and prints what it did or why not. The read, the change and
// the replacement are done under an exclusive lock on the folder, so runs
// at once each keep the others' mappings. Returns whether it was written.
bool mapIntoPortMap(const std::string &folder, int32_t port, const std::string &device,
                    const z38driver::ProtocolChoice &protocol = {});

}  // namespace scaleprobe
