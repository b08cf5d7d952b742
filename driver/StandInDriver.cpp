// The stand-in scale driver libz38.so: the three entry points over a POSIX
// serial port. The scale's protocols, the port map, the deliveries and
// what the integrator is told live in the parts beside this file; here are
// the port's life and the results.
#include "driver/z38.h"

#include "driver/ClipboardDelivery.h"
#include "driver/LogPolicy.h"
#include "driver/PortMapLookup.h"
#include "driver/ScaleSession.h"
#include "driver/UserState.h"
#include "driver/WeightDelivery.h"
#include "driver/Withdrawal.h"

#include <cstring>
#include <mutex>

using namespace z38driver;

namespace {

// The user's record of the last weight this driver put on the clipboard.
constexpr const char *clipboardWeightRecord = "clipboard-weight";

// The port between AbrePorta and FechaPorta. After a hang-up it stays
// here closed, with its device and settings, until a reading reopens it.
// What the system log has been told lives here too, for the life of the
// program.
struct DriverState {
    std::mutex guard;
    ScaleSession session;
    LogPolicy log;         // what the integrator has been told
    LeftoverSweep sweep;   // when the port's file deliveries look for leftovers
    WrittenWeight written; // the PESO.TXT the last file delivery put in place
};

DriverState &state()
{
    static DriverState instance;
    return instance;
}

int32_t result(const Outcome &outcome) { return outcome.ok() ? Z38_SUCCESS : Z38_FAILURE; }

// --- The entry points' work ------------------------------------------------

Outcome openPort(DriverState &driver, int32_t porta, int32_t baudRate, int32_t dataBits, int32_t paridade,
                 Tracked &tracked)
{
    const PortMap portMap = readPortMapBesideDriver(driver.log);
    const Outcome opened = driver.session.open(porta, baudRate, dataBits, paridade, portMap);
    const std::string &name = driver.session.attemptedPortName();
    tracked = {name + " open", name, "opens again", driver.session.attemptedDevice()};
    if (opened)
        driver.sweep = LeftoverSweep();  // the port's first delivery looks
    // Logged once for each reason; a record usable again is not news.
    if (const std::string &problem = driver.session.recordProblem(); !problem.empty())
        driver.log.warnOnce("exchange record", problem,
                            problem + "; a late reply is only recognised by the program that asked");
    return opened;
}

Outcome deliver(DriverState &driver, int32_t modo, const char *pasta, const std::string &weight)
{
    if (modo != Z38_DELIVER_TEXT_FILE) {
        if (Outcome delivered = deliverToClipboard(weight); !delivered)
            return delivered;
        // Remembered so that a later failure, in this process or the next,
        // can tell our weight from what the user copied. A weight that could
        // not be would outlive such a failure: it is taken off at once.
        if (Outcome remembered = writeUserState(clipboardWeightRecord, weight); !remembered) {
            withdrawFromClipboard(weight);
            return Outcome::failure("cannot remember the weight put on the clipboard, so it is taken off again: " +
                                        remembered.why(),
                                    Reason::ClipboardFailed);
        }
        return Outcome::success();
    }
    const std::string folder = pasta ? pasta : "";
    Outcome delivered = deliverToFile(folder, weight, Staging::Unnamed, driver.sweep.next(folder), &driver.written);
    if (!delivered)
        driver.sweep.failed();
    return delivered;
}

Tracked deliveryTracking(int32_t modo, const char *pasta)
{
    const std::string where = modo == Z38_DELIVER_CLIPBOARD ? std::string("the clipboard")
                              : pasta != nullptr && pasta[0] != '\0' ? "folder '" + std::string(pasta) + "'"
                                                                     : std::string("the current folder");
    return {"delivery", "delivery", "weights reach " + where + " again", {}};
}

// After a failed reading nothing an earlier reading left may still say that
// a weight is ready: an untaken OK.TXT goes, and a weight of ours still on
// the clipboard is taken off. What fails here is logged; the reading has
// failed already.
void withdrawEarlierWeight(DriverState &driver, int32_t modo, const char *pasta)
{
    Outcome withdrawn = Outcome::success();
    const Withdrawal withdrawal = withdrawalAfterFailure(modo);
    if (withdrawal == Withdrawal::Flag)
        withdrawn = withdrawFlag(pasta ? pasta : "");
    else if (withdrawal == Withdrawal::ClipboardWeight)
        if (const auto ours = readUserState(clipboardWeightRecord); ours && !ours->empty())
            withdrawn = withdrawFromClipboard(*ours);
    driver.log.note("PegaPeso", withdrawn,
         {"withdrawal", "delivery", "an earlier weight is withdrawn again after a failed reading", {}});
}

// Reads a weight and delivers it, saying what failed.
Outcome readAndDeliver(DriverState &driver, int32_t modo, char *peso, const char *pasta)
{
    if (!driver.session.holdsPort()) {
        // Callers may read or close before any open (Z38 closes at its end
        // whatever happened): a mistake to explain, not a state to log.
        const Outcome closed = Outcome::failure("no port open", Reason::BadRequest);
        driver.log.note("PegaPeso", closed);
        return closed;
    }
    const Tracked delivery = deliveryTracking(modo, pasta);
    if (modo != Z38_DELIVER_TEXT_FILE && modo != Z38_DELIVER_CLIPBOARD) {
        const Outcome unknown = Outcome::failure("delivery mode " + std::to_string(modo) + " unknown", Reason::BadRequest);
        driver.log.note("PegaPeso", unknown, delivery);
        return unknown;
    }
    if (peso == nullptr) {
        const Outcome noBuffer = Outcome::failure("no weight buffer", Reason::BadRequest);
        driver.log.note("PegaPeso", noBuffer, delivery);
        return noBuffer;
    }

    const SessionReading read = driver.session.read();
    const std::string &name = driver.session.portName();
    driver.log.note("PegaPeso", read.outcome,
                    {name + " readings", name, "readings succeed again", driver.session.device()});
    if (!read.outcome)
        return read.outcome;
    const std::string &weight = read.weight;
    const Outcome delivered = deliver(driver, modo, pasta, weight);
    driver.log.note("PegaPeso", delivered, delivery);
    if (!delivered)
        return delivered;
    // The weight is always 5 characters: with its NUL exactly the 6 bytes
    // every caller passes.
    std::memcpy(peso, weight.c_str(), weight.size() + 1);
    return Outcome::success();
}

int32_t takeWeight(DriverState &driver, int32_t modo, char *peso, const char *pasta)
{
    return result(withdrawingOnFailure([&] { return readAndDeliver(driver, modo, peso, pasta); },
                                       [&] { withdrawEarlierWeight(driver, modo, pasta); }));
}

}  // namespace

extern "C" {

Z38_EXPORT int32_t Z38_CALL AbrePorta(int32_t porta, int32_t baudRate, int32_t dataBits, int32_t paridade)
{
    DriverState &driver = state();
    const std::lock_guard lock(driver.guard);
    Tracked tracked;
    try {
        const Outcome opened = openPort(driver, porta, baudRate, dataBits, paridade, tracked);
        driver.log.note("AbrePorta", opened, tracked);
        return result(opened);
    } catch (const std::exception &error) {
        driver.log.note("AbrePorta", Outcome::failure(error.what()), tracked);
        return Z38_FAILURE;
    }
}

Z38_EXPORT int32_t Z38_CALL FechaPorta(void)
{
    DriverState &driver = state();
    const std::lock_guard lock(driver.guard);
    try {
        if (!driver.session.holdsPort()) {
            driver.log.note("FechaPorta", Outcome::failure("no port open", Reason::BadRequest));
            return Z38_FAILURE;
        }
        driver.session.close();
        return Z38_SUCCESS;
    } catch (const std::exception &error) {
        driver.log.note("FechaPorta", Outcome::failure(error.what()));
        return Z38_FAILURE;
    }
}

Z38_EXPORT int32_t Z38_CALL PegaPeso(int32_t modo, char *peso, const char *pasta)
{
    DriverState &driver = state();
    const std::lock_guard lock(driver.guard);
    try {
        return takeWeight(driver, modo, peso, pasta);
    } catch (const std::exception &error) {
        driver.log.note("PegaPeso", Outcome::failure(error.what()));
        return Z38_FAILURE;
    }
}

}  // extern "C"
