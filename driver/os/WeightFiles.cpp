#include "driver/os/WeightFiles.h"

#include "driver/WeightDelivery.h"

namespace z38driver::os {

// When the port's deliveries look for leftovers, and the PESO.TXT the last
// one put in place (a weight at rest is then not written again).
struct WeightFiles::Series {
    LeftoverSweep sweep;
    WrittenWeight written;
};

WeightFiles::WeightFiles() : series_(std::make_unique<Series>()) {}
WeightFiles::~WeightFiles() = default;

void WeightFiles::portOpened() { series_->sweep = LeftoverSweep(); }

Outcome WeightFiles::deliver(const std::string &folder, std::string_view weight)
{
    Outcome delivered =
        deliverToFile(folder, weight, Staging::Unnamed, series_->sweep.next(folder), &series_->written);
    if (!delivered)
        series_->sweep.failed();
    return delivered;
}

Outcome WeightFiles::withdrawFlag(const std::string &folder) { return z38driver::withdrawFlag(folder); }

}  // namespace z38driver::os
