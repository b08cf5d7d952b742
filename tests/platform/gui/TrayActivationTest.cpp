// Which of the activations Qt reports for a notification-area icon bring its
// window back, in each kind of notification area.
#include "platform/gui/TrayIcon.h"

#include <gtest/gtest.h>

namespace {

using platform::TrayKind;
using Reason = QSystemTrayIcon::ActivationReason;

struct ActivationCase {
    TrayKind kind;
    Reason reason;
    bool restores;
};

class TrayActivation : public testing::TestWithParam<ActivationCase> {};

TEST_P(TrayActivation, RestoresOnlyOnTheAreasDoubleClickOrItsStandIn)
{
    EXPECT_EQ(platform::restoresWindow(GetParam().kind, GetParam().reason), GetParam().restores);
}

INSTANTIATE_TEST_SUITE_P(
    Table, TrayActivation,
    testing::Values(
        // The X11 area reports double-clicks: only they restore.
        ActivationCase{TrayKind::Embedded, Reason::DoubleClick, true},
        ActivationCase{TrayKind::Embedded, Reason::Trigger, false},
        ActivationCase{TrayKind::Embedded, Reason::MiddleClick, false},
        ActivationCase{TrayKind::Embedded, Reason::Context, false},
        ActivationCase{TrayKind::Embedded, Reason::Unknown, false},
        // A StatusNotifierItem host reports single clicks only: the left
        // (Activate) and middle (SecondaryActivate) ones stand in.
        ActivationCase{TrayKind::StatusNotifier, Reason::Trigger, true},
        ActivationCase{TrayKind::StatusNotifier, Reason::MiddleClick, true},
        ActivationCase{TrayKind::StatusNotifier, Reason::DoubleClick, true},
        ActivationCase{TrayKind::StatusNotifier, Reason::Context, false},
        ActivationCase{TrayKind::StatusNotifier, Reason::Unknown, false}));

}  // namespace
