// What a failed reading takes back, by delivery mode: the same decision for
// every platform, each taking the thing back its own way.
#pragma once

#include "driver/z38.h"

#include <cstdint>

namespace z38driver {

enum class Withdrawal {
    Nothing,          // an unknown mode delivered nothing to take back
    Flag,             // an untaken OK.TXT in the folder goes (PESO.TXT stays)
    ClipboardWeight,  // our weight still on the clipboard goes; a user's copy stays
};

// After ANY failed PegaPeso, port open or not: a caller waiting on the
// folder or the clipboard must never take an earlier weight as new.
constexpr Withdrawal withdrawalAfterFailure(int32_t modo)
{
    if (modo == Z38_DELIVER_TEXT_FILE)
        return Withdrawal::Flag;
    if (modo == Z38_DELIVER_CLIPBOARD)
        return Withdrawal::ClipboardWeight;
    return Withdrawal::Nothing;
}

// Makes a reading with `attempt` and, whatever made it fail (no port open
// included), takes back the earlier weight with `withdraw`.
template <typename Attempt, typename Withdraw>
auto withdrawingOnFailure(Attempt attempt, Withdraw withdraw)
{
    auto outcome = attempt();
    if (!outcome)
        withdraw();
    return outcome;
}

}  // namespace z38driver
