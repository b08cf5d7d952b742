// Delivers weights into a folder without end, the way the driver does
// after each reading, so that a test can kill it part-way:
//   delivery-loop named|unnamed FOLDER
#include "driver/WeightDelivery.h"

#include <cstdio>
#include <cstring>
#include <string>

int main(int argc, char **argv)
{
    if (argc != 3 || (std::strcmp(argv[1], "named") != 0 && std::strcmp(argv[1], "unnamed") != 0)) {
        std::fprintf(stderr, "usage: delivery-loop named|unnamed FOLDER\n");
        return 2;
    }
    const auto staging = std::strcmp(argv[1], "named") == 0 ? z38driver::Staging::Named : z38driver::Staging::Unnamed;
    for (unsigned long count = 0;; ++count) {
        char weight[8];
        std::snprintf(weight, sizeof weight, "%05lu", count % 100000);
        if (const auto delivered = z38driver::deliverToFile(argv[2], weight, staging); !delivered) {
            std::fprintf(stderr, "delivery-loop: %s\n", delivered.why().c_str());
            return 1;
        }
    }
}
