// scale-sim: a weighing scale on a pseudo-terminal, for tests, benchmarks,
// demonstrations and integrators without hardware.
//
//   scale-sim --link PATH [--protocol NAME] [--weight TEXT]... [--baud N] [--delay-ms N] [--rate N]
//
// PATH becomes a symbolic link to the terminal side; "ready" on standard
// output says it listens. The scale speaks the protocol NAME (enq-stx5 by
// default; w-poll, w-cr-status, s-si, stream, enq-ack-dc1), answering each
// request with the next weight (cycling through the --weight values). For
// enq-stx5 a weight is the five characters sent between STX and ETX
// (default 00000): every ENQ is answered with STX, the text, ETX. For the
// others it is a value and its unit as the scale shows them, "1.234 kg",
// "250 g", "2.5 lb" (kg when no unit is given; default "0.000 kg"). A
// stream scale sends a frame N times a second (--rate, default 10) without
// being asked, back to back when the line is slower.
// --baud paces the reply as a real line would (10 bit times a character,
// the request's own character included) and, as a scale on a line of that
// speed, leaves unanswered a request made while the terminal side is set
// to another speed (a pseudo-terminal keeps no data bits or parity, so the
// speed is the one setting a reader can get wrong); --delay-ms adds a delay.
//
// Commands on standard input, one a line, each answered "ok":
//   weight TEXT                         answer TEXT from now on
//   status motion|negative|overload|underload|error|ok
//                                       answer the protocol's frame for that condition
//                                       (IIIII, NNNNN, SSSSS for enq-stx5), or weights again
//   frame HEX                           the next answer is exactly these bytes (in hex)
//   rate N                              a stream scale sends N frames a second from now on
//   silent on|off                       stop or resume answering
//   garbage                             the next answer begins a frame and breaks its format
//   delay MS                            answers to later requests come MS milliseconds late
//   flood on|off                        send printable line noise (never an STX) as fast as the
//                                       line takes it instead of answering, or stop
//   cut                                 the next answer stops after its first 3 bytes, then
//                                       the scale is unplugged
//   unplug                              close the terminal (the reader sees a hang-up) and remove PATH
//   plug                                a new terminal, PATH pointing at it
//   count                               answered "ok N": N requests answered (frames sent) so far
//   quit                                end
// PATH is removed when the simulator ends, also on SIGTERM, SIGINT, SIGHUP
// or when standard input closes.
#include "tools/ScaleSide.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <fcntl.h>
#include <optional>
#include <poll.h>
#include <stdexcept>
#include <string>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

using scalesim::Condition;
using scalesim::Request;
using scalesim::Speech;

volatile sig_atomic_t stopRequested = 0;

void requestStop(int) { stopRequested = 1; }

std::runtime_error systemError(const std::string &what)
{
    return std::runtime_error(what + ": " + std::strerror(errno));
}

struct Options {
    std::string link;
    Speech speech = Speech::EnqStx5;
    std::vector<std::string> weights;
    long baud = 0;  // 0: no pacing
    long delayMs = 0;
    long rate = 10;  // frames a second of a stream scale
};

void usage(const char *problem)
{
    std::fprintf(stderr,
                 "scale-sim: %s\n"
                 "usage: scale-sim --link PATH [--protocol NAME] [--weight TEXT]... [--baud N] [--delay-ms N] "
                 "[--rate N]\n",
                 problem);
}

void printHelp()
{
    std::printf("usage: scale-sim --link PATH [--weight TEXT]... [--baud N] [--delay-ms N]\n"
                "  A weighing scale on a pseudo-terminal linked at PATH; \"ready\" on standard output says it\n"
                "  listens. Commands on standard input, one a line: weight TEXT, status motion|negative|\n"
                "  overload|ok, silent on|off, garbage, delay MS, flood on|off, cut, unplug, plug, count, quit.\n");
}

std::optional<long> number(const char *text, long lowest)
{
    char *end = nullptr;
    errno = 0;
    const long value = std::strtol(text, &end, 10);
    if (errno != 0 || end == text || *end != '\0' || value < lowest || value > 10000000)
        return std::nullopt;
    return value;
}

std::optional<Options> parseOptions(int argc, char **argv)
{
    Options options;
    for (int i = 1; i < argc; ++i) {
        const std::string name = argv[i];
        if (name == "--help" || name == "-h") {
            printHelp();
            std::exit(0);
        }
        if (i + 1 >= argc) {
            usage(("missing value after " + name).c_str());
            return std::nullopt;
        }
        const char *value = argv[++i];
        if (name == "--link") {
            options.link = value;
        } else if (name == "--weight") {
            options.weights.emplace_back(value);
        } else if (name == "--protocol") {
            const auto speech = scalesim::speechNamed(value);
            if (!speech) {
                usage((std::string("unknown protocol ") + value).c_str());
                return std::nullopt;
            }
            options.speech = *speech;
        } else if (name == "--baud" || name == "--delay-ms" || name == "--rate") {
            const auto parsed = number(value, name == "--delay-ms" ? 0 : 1);
            if (!parsed) {
                usage(("bad value for " + name).c_str());
                return std::nullopt;
            }
            (name == "--baud" ? options.baud : name == "--rate" ? options.rate : options.delayMs) = *parsed;
        } else {
            usage(("unknown option " + name).c_str());
            return std::nullopt;
        }
    }
    if (options.link.empty()) {
        usage("--link PATH is required");
        return std::nullopt;
    }
    if (options.weights.empty())
        options.weights.emplace_back(options.speech == Speech::EnqStx5 ? "00000" : "0.000 kg");
    return options;
}

// Points `path` at `target` in one step, replacing an earlier link.
void pointLink(const std::string &path, const std::string &target)
{
    struct stat existing{};
    if (lstat(path.c_str(), &existing) == 0 && !S_ISLNK(existing.st_mode))
        throw std::runtime_error(path + " exists and is not a symbolic link");
    const std::string temporary = path + ".new-" + std::to_string(getpid());
    unlink(temporary.c_str());
    if (symlink(target.c_str(), temporary.c_str()) != 0)
        throw systemError("cannot create " + temporary);
    if (rename(temporary.c_str(), path.c_str()) != 0) {
        const auto error = systemError("cannot create " + path);
        unlink(temporary.c_str());
        throw error;
    }
}

void removeLink(const std::string &path)
{
    struct stat existing{};
    if (lstat(path.c_str(), &existing) == 0 && S_ISLNK(existing.st_mode))
        unlink(path.c_str());
}

// The pseudo-terminal: we hold the master side; the reader opens the
// terminal side through the link. We keep the terminal side open too, so
// the master never sees a hang-up between two readers.
class PseudoTerminal {
public:
    PseudoTerminal()
    {
        master_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
        if (master_ < 0)
            throw systemError("cannot open a pseudo-terminal");
        char name[128];
        if (grantpt(master_) != 0 || unlockpt(master_) != 0 || ptsname_r(master_, name, sizeof name) != 0) {
            const auto error = systemError("cannot set up the pseudo-terminal");
            ::close(master_);
            throw error;
        }
        path_ = name;
        termios t{};
        // Raw both ways: the bytes pass unchanged and nothing is echoed.
        bool raw = tcgetattr(master_, &t) == 0;
        if (raw) {
            cfmakeraw(&t);
            raw = tcsetattr(master_, TCSANOW, &t) == 0;
        }
        if (!raw) {
            const auto error = systemError("cannot make the pseudo-terminal raw");
            ::close(master_);
            throw error;
        }
        terminal_ = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
        if (terminal_ < 0) {
            const auto error = systemError(std::string("cannot open ") + name);
            ::close(master_);
            throw error;
        }
    }
    ~PseudoTerminal()
    {
        ::close(terminal_);
        ::close(master_);
    }
    PseudoTerminal(const PseudoTerminal &) = delete;
    PseudoTerminal &operator=(const PseudoTerminal &) = delete;

    int master() const { return master_; }
    // The speed the reader set on the terminal side, or nothing.
    std::optional<speed_t> readerSpeed() const
    {
        termios t{};
        if (tcgetattr(terminal_, &t) != 0)
            return std::nullopt;
        return cfgetospeed(&t);
    }
    const std::string &path() const { return path_; }

private:
    int master_ = -1;
    int terminal_ = -1;
    std::string path_;
};

// What the scale answers to a request.
class Scale {
public:
    Scale(Speech speech, std::vector<std::string> weights) : speech_(speech), weights_(std::move(weights)) {}

    void setWeight(const std::string &text)
    {
        weights_ = {text};
        next_ = 0;
    }
    // False when the protocol has no frame for `condition`.
    bool setCondition(Condition condition)
    {
        if (!scalesim::replyTo(speech_, Request::Weight, {weights_[next_], condition}))
            return false;
        condition_ = condition;
        return true;
    }
    void setSilent(bool silent) { silent_ = silent; }
    void garbleNext() { garbleNext_ = true; }
    void cutNext() { cutNext_ = true; }
    void sendNext(std::string bytes) { nextFrame_ = std::move(bytes); }
    // True once for the answer after `cut`: send only its start, then unplug.
    bool takeCut()
    {
        const bool cut = cutNext_;
        cutNext_ = false;
        return cut;
    }

    // The reply to one request; nothing when silent. The answers to a
    // request that is not for a weight (enq-ack-dc1's ENQ) are never
    // garbled, replaced or cut.
    std::optional<std::string> answer(Request request)
    {
        if (silent_)
            return std::nullopt;
        if (request == Request::Ready)
            return scalesim::replyTo(speech_, request, {});
        if (garbleNext_) {
            garbleNext_ = false;
            return scalesim::garbledReply(speech_);
        }
        if (nextFrame_) {
            std::optional<std::string> frame = std::move(nextFrame_);
            nextFrame_.reset();
            return frame;
        }
        const scalesim::Display display{weights_[next_], condition_};
        next_ = (next_ + 1) % weights_.size();
        return scalesim::replyTo(speech_, request, display);
    }
    // Whether the answer to `request` may be cut.
    static bool cuttable(Request request) { return request != Request::Ready; }

private:
    Speech speech_;
    std::vector<std::string> weights_;
    std::size_t next_ = 0;
    Condition condition_ = Condition::Steady;
    std::optional<std::string> nextFrame_;
    bool silent_ = false;
    bool garbleNext_ = false;
    bool cutNext_ = false;
};

// "0241" -> "\x02A"; nothing for an odd length or a non-hex digit.
std::optional<std::string> fromHex(const std::string &hex)
{
    if (hex.empty() || hex.size() % 2 != 0)
        return std::nullopt;
    std::string bytes;
    for (std::size_t i = 0; i < hex.size(); i += 2) {
        char *end = nullptr;
        const std::string pair = hex.substr(i, 2);
        const long value = std::strtol(pair.c_str(), &end, 16);
        if (end != pair.c_str() + 2)
            return std::nullopt;
        bytes += static_cast<char>(value);
    }
    return bytes;
}

class Simulator {
public:
    explicit Simulator(Options options)
        : options_(std::move(options)), scale_(options_.speech, options_.weights), requests_(options_.speech)
    {
    }

    int run()
    {
        plug();
        say("ready");
        while (!stopRequested && !quit_) {
            if (!waitAndServe())
                break;
        }
        unplug();
        return 0;
    }

private:
    std::chrono::nanoseconds characterTime() const
    {
        if (options_.baud == 0)
            return std::chrono::nanoseconds(0);
        return std::chrono::nanoseconds(10'000'000'000LL / options_.baud);
    }

    void plug()
    {
        if (terminal_)
            return;
        terminal_.emplace();
        pointLink(options_.link, terminal_->path());
    }

    void unplug()
    {
        removeLink(options_.link);
        terminal_.reset();
        outgoing_.clear();
    }

    void say(const std::string &line)
    {
        std::string text = line + "\n";
        std::string_view rest = text;
        while (!rest.empty()) {
            const ssize_t written = ::write(STDOUT_FILENO, rest.data(), rest.size());
            if (written < 0 && errno == EINTR)
                continue;
            if (written < 0) {
                quit_ = true;  // nobody listens any more
                return;
            }
            rest.remove_prefix(static_cast<std::size_t>(written));
        }
    }

    // Waits for a request, a command, a signal or the next byte due; false
    // when standard input has closed.
    bool waitAndServe()
    {
        pollfd fds[2] = {{STDIN_FILENO, POLLIN, 0}, {-1, POLLIN, 0}};
        if (terminal_)
            fds[1].fd = terminal_->master();
        if (flooding_)
            fds[1].events |= POLLOUT;
        timespec timeout{};
        timespec *wait = nullptr;
        std::optional<Clock::time_point> next;
        if (!outgoing_.empty())
            next = outgoing_.front().due;
        if (streaming())
            next = next ? std::min(*next, nextFrameDue_) : nextFrameDue_;
        if (next) {
            const auto left = std::max(Clock::duration::zero(), *next - Clock::now());
            const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(left).count();
            timeout = {static_cast<time_t>(ns / 1'000'000'000), static_cast<long>(ns % 1'000'000'000)};
            wait = &timeout;
        }
        sigset_t unblocked;
        sigemptyset(&unblocked);
        const int ready = ppoll(fds, 2, wait, &unblocked);
        if (ready < 0 && errno != EINTR)
            throw systemError("cannot wait");
        if (ready > 0 && fds[1].revents & POLLIN)
            takeRequests();
        if (ready > 0 && flooding_ && fds[1].revents & POLLOUT)
            sendNoise();
        if (ready > 0 && fds[0].revents & (POLLIN | POLLHUP | POLLERR)) {
            if (!takeCommands())
                return false;
        }
        sendStreamFrame();
        sendDue();
        return true;
    }

    bool streaming() const { return options_.speech == Speech::Stream && terminal_ && !flooding_; }

    std::chrono::nanoseconds framePeriod() const { return std::chrono::nanoseconds(1'000'000'000LL / options_.rate); }

    // A stream scale's next frame when it is due, after the one still on
    // the line: frames follow each other back to back on a slow line.
    void sendStreamFrame()
    {
        const Clock::time_point now = Clock::now();
        if (!streaming() || now < nextFrameDue_)
            return;
        nextFrameDue_ = std::max(nextFrameDue_ + framePeriod(), now);
        if (!outgoing_.empty() && outgoing_.back().due > now)
            return;
        queueReply(now, Request::Weight, false);
        // Read at another speed than the scale's, its frames are bytes
        // without form: nothing of them is a line end.
        if (!understandsTheLine())
            for (auto byte = outgoing_.rbegin(); byte != outgoing_.rend() && byte->due > now; ++byte)
                byte->byte = '\xff';
    }

    void takeRequests()
    {
        char buffer[256];
        const ssize_t count = ::read(terminal_->master(), buffer, sizeof buffer);
        if (count <= 0 || !understandsTheLine())
            return;
        const Clock::time_point now = Clock::now();
        for (Request request : requests_.take(std::string_view(buffer, static_cast<std::size_t>(count))))
            queueReply(now, request, true);
    }

    // A request sent at another speed than the scale's is noise to it.
    bool understandsTheLine() const
    {
        const std::optional<speed_t> own = speedOf(options_.baud);
        return !own || terminal_->readerSpeed() == own;
    }

    static std::optional<speed_t> speedOf(long baud)
    {
        static constexpr std::pair<long, speed_t> speeds[] = {
            {300, B300},     {600, B600},     {1200, B1200},   {2400, B2400},     {4800, B4800},
            {9600, B9600},   {19200, B19200}, {38400, B38400}, {57600, B57600},   {115200, B115200},
            {230400, B230400}};
        for (const auto &[rate, speed] : speeds)
            if (rate == baud)
                return speed;
        return std::nullopt;
    }

    // The answer to `request`, after the request's own character when the
    // host sent one.
    void queueReply(Clock::time_point requestSent, Request request, bool asked)
    {
        if (flooding_)
            return;
        auto reply = scale_.answer(request);
        if (!reply)
            return;
        ++answered_;
        const bool cut = Scale::cuttable(request) && scale_.takeCut();
        if (cut)
            reply->resize(3);
        // The request's own character is on the line first.
        Clock::time_point due = requestSent + (asked ? characterTime() + std::chrono::milliseconds(options_.delayMs)
                                                     : std::chrono::nanoseconds(0));
        if (!outgoing_.empty() && outgoing_.back().due > due)
            due = outgoing_.back().due;
        for (char byte : *reply) {
            due += characterTime();
            outgoing_.push_back({due, byte, false});
        }
        // The reader gets the start of the frame before the line goes.
        if (cut)
            outgoing_.push_back({due + cutPause, 0, true});
    }

    void sendDue()
    {
        if (!terminal_)
            return;
        std::string batch;
        bool unplugNow = false;
        const Clock::time_point now = Clock::now();
        while (!outgoing_.empty() && outgoing_.front().due <= now && !unplugNow) {
            unplugNow = outgoing_.front().unplug;
            if (!unplugNow)
                batch += outgoing_.front().byte;
            outgoing_.pop_front();
        }
        send(batch);
        if (unplugNow)
            unplug();
    }

    // When nobody reads and the terminal's buffer is full, the bytes are
    // lost, as on a line nobody listens to.
    void send(const std::string &bytes)
    {
        if (!bytes.empty() && ::write(terminal_->master(), bytes.data(), bytes.size()) < 0 && errno != EAGAIN)
            std::fprintf(stderr, "scale-sim: cannot send: %s\n", std::strerror(errno));
    }

    // Noise while the line takes it, a few blocks at a time so commands
    // are still heard; it never holds an STX, so it never starts a frame.
    void sendNoise()
    {
        if (!terminal_)
            return;
        char noise[4096];
        for (char &byte : noise) {
            byte = static_cast<char>(0x20 + noiseNext_ % 95);
            // No S or E either, which begin s-si's replies.
            if (byte == 'S' || byte == 'E')
                byte = 'x';
            noiseNext_ = noiseNext_ * 1103515245u + 12345u;
        }
        for (int block = 0; block < 8; ++block) {
            const ssize_t written = ::write(terminal_->master(), noise, sizeof noise);
            if (written > 0 || (written < 0 && errno == EINTR))
                continue;
            if (written < 0 && errno != EAGAIN)
                std::fprintf(stderr, "scale-sim: cannot send: %s\n", std::strerror(errno));
            return;
        }
    }

    // Reads and runs the commands that arrived; false at end of input.
    bool takeCommands()
    {
        char buffer[512];
        const ssize_t count = ::read(STDIN_FILENO, buffer, sizeof buffer);
        if (count < 0)
            return errno == EINTR || errno == EAGAIN;
        if (count == 0)
            return false;
        commands_.append(buffer, static_cast<std::size_t>(count));
        std::size_t end;
        while (!quit_ && (end = commands_.find('\n')) != std::string::npos) {
            std::string line = commands_.substr(0, end);
            commands_.erase(0, end + 1);
            if (!line.empty() && line.back() == '\r')
                line.pop_back();
            say(runCommand(line));
        }
        return true;
    }

    std::string runCommand(const std::string &line)
    {
        const std::size_t space = line.find(' ');
        const std::string verb = line.substr(0, space);
        const std::string argument = space == std::string::npos ? "" : line.substr(space + 1);
        if (verb == "weight" && space != std::string::npos) {
            scale_.setWeight(argument);
        } else if (verb == "status" && scalesim::conditionNamed(argument)) {
            if (!scale_.setCondition(*scalesim::conditionNamed(argument)))
                return "error: this protocol has no frame for '" + argument + "'";
        } else if (verb == "frame" && fromHex(argument)) {
            scale_.sendNext(*fromHex(argument));
        } else if (verb == "rate" && number(argument.c_str(), 1)) {
            options_.rate = *number(argument.c_str(), 1);
        } else if (verb == "silent" && (argument == "on" || argument == "off")) {
            scale_.setSilent(argument == "on");
        } else if (line == "garbage") {
            scale_.garbleNext();
        } else if (verb == "delay" && number(argument.c_str(), 0)) {
            options_.delayMs = *number(argument.c_str(), 0);
        } else if (verb == "flood" && (argument == "on" || argument == "off")) {
            flooding_ = argument == "on";
        } else if (line == "cut") {
            scale_.cutNext();
        } else if (line == "unplug") {
            unplug();
        } else if (line == "plug") {
            plug();
        } else if (line == "quit") {
            quit_ = true;
        } else if (line == "count") {
            return "ok " + std::to_string(answered_);
        } else {
            return "error: unknown command '" + line + "'";
        }
        return "ok";
    }

    struct Byte {
        Clock::time_point due;
        char byte;
        bool unplug;  // not a byte: the moment the scale is unplugged
    };

    static constexpr std::chrono::milliseconds cutPause{50};

    Options options_;
    Scale scale_;
    scalesim::RequestReader requests_;
    Clock::time_point nextFrameDue_ = Clock::now();
    std::optional<PseudoTerminal> terminal_;
    std::deque<Byte> outgoing_;
    std::string commands_;
    bool quit_ = false;
    bool flooding_ = false;
    unsigned noiseNext_ = 1;
    unsigned long answered_ = 0;  // requests answered, for benchmarks
};

// SIGTERM, SIGINT and SIGHUP arrive only while waiting, so the loop ends
// in order and removes the link.
void catchStopSignals()
{
    sigset_t stops;
    sigemptyset(&stops);
    struct sigaction action{};
    action.sa_handler = requestStop;
    sigemptyset(&action.sa_mask);
    for (int signal : {SIGTERM, SIGINT, SIGHUP}) {
        sigaddset(&stops, signal);
        sigaction(signal, &action, nullptr);
    }
    sigprocmask(SIG_BLOCK, &stops, nullptr);
    std::signal(SIGPIPE, SIG_IGN);
}

}  // namespace

int main(int argc, char **argv)
{
    const auto options = parseOptions(argc, argv);
    if (!options)
        return 2;
    catchStopSignals();
    try {
        Simulator simulator(*options);
        return simulator.run();
    } catch (const std::exception &error) {
        removeLink(options->link);
        std::fprintf(stderr, "scale-sim: %s\n", error.what());
        return 1;
    }
}
