#include "driver/os/WeightFiles.h"

#include "driver/os/win32/FileDelivery.h"

namespace z38driver::os {

// Each delivery sweeps the folder's leftovers: nothing to keep between them.
struct WeightFiles::Series {};

WeightFiles::WeightFiles() : series_(std::make_unique<Series>()) {}
WeightFiles::~WeightFiles() = default;

void WeightFiles::portOpened() {}

Outcome WeightFiles::deliver(const std::string &folder, std::string_view weight)
{
    return deliverToFile(folder, weight);
}

Outcome WeightFiles::withdrawFlag(const std::string &folder) { return z38driver::withdrawFlag(folder); }

}  // namespace z38driver::os
