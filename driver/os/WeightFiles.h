// PESO.TXT and OK.TXT for one open port's readings: the delivery and the
// flag's withdrawal. One copy for every system: the rules are
// driver/WeightDelivery's, the files' system calls platform/os's.
#pragma once

#include "driver/Outcome.h"
#include "driver/WeightDelivery.h"

#include <string>
#include <string_view>

namespace z38driver::os {

class WeightFiles {
public:
    // A port was opened: its first delivery looks for leftovers again.
    void portOpened();
    // Puts the weight in PESO.TXT in `folder` (empty: the current one), then
    // the flag OK.TXT.
    Outcome deliver(const std::string &folder, std::string_view weight);
    // After a failed reading: an untaken OK.TXT in `folder` goes.
    Outcome withdrawFlag(const std::string &folder);

private:
    // When the port's deliveries look for leftovers, and the PESO.TXT the
    // last one put in place (a weight at rest is then not written again).
    LeftoverSweep sweep_;
    WrittenWeight written_;
};

}  // namespace z38driver::os
