// PESO.TXT and OK.TXT for one open port's readings: the delivery and the
// flag's withdrawal. One copy for every system: the rules are
// driver/WeightDelivery's, the files' system calls platform/os's.
#pragma once

#include "driver/Outcome.h"

#include <memory>
#include <string>
#include <string_view>

namespace z38driver::os {

class WeightFiles {
public:
    WeightFiles();
    ~WeightFiles();
    WeightFiles(const WeightFiles &) = delete;
    WeightFiles &operator=(const WeightFiles &) = delete;

    // A port was opened: its first delivery looks for leftovers again.
    void portOpened();
    // Puts the weight in PESO.TXT in `folder` (empty: the current one), then
    // the flag OK.TXT.
    Outcome deliver(const std::string &folder, std::string_view weight);
    // After a failed reading: an untaken OK.TXT in `folder` goes.
    Outcome withdrawFlag(const std::string &folder);

private:
    struct Series;  // what the system keeps between deliveries
    std::unique_ptr<Series> series_;
};

}  // namespace z38driver::os
