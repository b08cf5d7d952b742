// The driver's three entry points, the same for libz38.so and Z38.dll: the
// port's life, the argument checks, the results, what is delivered and what
// is taken back after a failure. The scale's protocols, the port map and
// what the integrator is told live in the parts beside this file; what the
// system does (serial line, files, clipboard, log) in driver/os/.
#include "driver/z38.h"

#include "driver/LogPolicy.h"
#include "driver/PortMapLookup.h"
#include "driver/ScaleSession.h"
#include "driver/Withdrawal.h"
#include "driver/os/Clipboard.h"
#include "driver/os/WeightFiles.h"

#include <cstring>
#include <mutex>

using namespace z38driver;

namespace {

// The port between AbrePorta and FechaPorta. After a hang-up it stays
// here closed, with its device and settings, until a reading reopens it.
// What the log has been told lives here too, for the life of the program.
// A program that ends without FechaPorta gives the port up as FechaPorta
// does, through the session's destructor.
struct DriverState {
    std::mutex guard;
    ScaleSession session;
    LogPolicy log;           // what the integrator has been told
    os::WeightFiles files;   // the port's PESO.TXT and OK.TXT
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
        driver.files.portOpened();
    // Logged once for each reason; a record usable again is not news.
    if (const std::string &problem = driver.session.recordProblem(); !problem.empty())
        driver.log.warnOnce("exchange record", problem,
                            problem + "; a late reply is only recognised by the program that asked");
    return opened;
}

Outcome deliver(DriverState &driver, int32_t modo, const char *pasta, const std::string &weight)
{
    if (modo != Z38_DELIVER_TEXT_FILE)
        return os::putWeightOnClipboard(weight);
    return driver.files.deliver(pasta ? pasta : "", weight);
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
        withdrawn = driver.files.withdrawFlag(pasta ? pasta : "");
    else if (withdrawal == Withdrawal::ClipboardWeight)
        withdrawn = os::takeOurWeightOffClipboard();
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
