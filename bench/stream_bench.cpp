// The cost of a one-shot reading from a scale that sends unasked: the
// reading as built (with its settle window) against the same reading
// without the window, alternated on one simulated scale at 9600 baud
// sending 10 lines a second (run: build/bench/stream_bench [READINGS]).
#include "driver/ScaleReading.h"
#include "tests/support/TestSupport.h"
#include "driver/protocols/Stream.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <thread>
#include <vector>

using namespace z38driver;

namespace {

// A call comes at any moment of the scale's period: a random pause first
// keeps the readings from locking onto the lines.
double millisecondsOf(SerialPort &port, const ProtocolChoice &protocol, std::mt19937 &chance)
{
    std::this_thread::sleep_for(std::chrono::microseconds(std::uniform_int_distribution<int>(0, 99'999)(chance)));
    const Clock::time_point start = Clock::now();
    const Reading reading = requestWeight(port, protocol, defaultReplyTimeout);
    const std::chrono::duration<double, std::milli> took = Clock::now() - start;
    if (!reading.outcome) {
        std::fprintf(stderr, "stream_bench: a reading failed: %s\n", reading.outcome.why().c_str());
        std::exit(1);
    }
    return took.count();
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

}  // namespace

int main(int argc, char **argv)
{
    const int readings = argc > 1 ? std::max(1, std::atoi(argv[1])) : 40;
    testsupport::ScaleSim scale({"--protocol", "stream", "--baud", "9600", "--weight", "1.234 kg"});
    SerialPort port(scale.device(), SerialSettings{9600, 8, Parity::None});
    if (Outcome opened = port.open(); !opened) {
        std::fprintf(stderr, "stream_bench: %s\n", opened.why().c_str());
        return 1;
    }
    WireProtocol unsettled = streamProtocol;
    unsettled.settle = std::chrono::milliseconds(0);
    const ProtocolChoice settledChoice{&streamProtocol, {}}, unsettledChoice{&unsettled, {}};
    std::vector<double> settled, withoutWindow;
    std::mt19937 chance(38);
    for (int i = 0; i < readings; ++i) {
        withoutWindow.push_back(millisecondsOf(port, unsettledChoice, chance));
        settled.push_back(millisecondsOf(port, settledChoice, chance));
    }
    std::printf("one-shot stream reading, median of %d (10 lines/s, 9600 baud):\n"
                "  without the settle window: %.1f ms\n  with the %lld ms window:    %.1f ms\n",
                readings, median(withoutWindow), static_cast<long long>(streamSettle.count()), median(settled));
    return 0;
}
