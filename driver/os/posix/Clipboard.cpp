#include "driver/os/Clipboard.h"

#include "driver/os/posix/ClipboardDelivery.h"
#include "driver/os/posix/UserState.h"

namespace z38driver::os {
namespace {

// The user's record of the last weight this driver put on the clipboard.
constexpr const char *clipboardWeightRecord = "clipboard-weight";

}  // namespace

Outcome putWeightOnClipboard(std::string_view weight)
{
    if (Outcome delivered = deliverToClipboard(weight); !delivered)
        return delivered;
    // Remembered so that a later failure, in this process or the next, can
    // tell our weight from what the user copied. A weight that could not be
    // would outlive such a failure: it is taken off at once.
    if (Outcome remembered = writeUserState(clipboardWeightRecord, weight); !remembered) {
        withdrawFromClipboard(weight);
        return Outcome::failure("cannot remember the weight put on the clipboard, so it is taken off again: " +
                                    remembered.why(),
                                Reason::ClipboardFailed);
    }
    return Outcome::success();
}

Outcome takeOurWeightOffClipboard()
{
    if (const auto ours = readUserState(clipboardWeightRecord); ours && !ours->empty())
        return withdrawFromClipboard(*ours);
    return Outcome::success();
}

}  // namespace z38driver::os
