/*
 * Passes the same sweep state and written-weight record through successive deliveries; opening a
 * port resets only the sweep.
 */
#include "driver/os/WeightFiles.h"

namespace z38driver::os {

void WeightFiles::portOpened() { sweep_ = LeftoverSweep(); }

Outcome WeightFiles::deliver(const std::string &folder, std::string_view weight)
{
    Outcome delivered = deliverToFile(folder, weight, Staging::Unnamed, sweep_.next(folder), &written_);
    if (!delivered)
        sweep_.failed();
    return delivered;
}

// Without the namespace, the call would find this member and recurse.
Outcome WeightFiles::withdrawFlag(const std::string &folder) { return z38driver::withdrawFlag(folder); }

}  // namespace z38driver::os
