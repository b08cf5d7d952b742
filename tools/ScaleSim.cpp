// scale-sim: a weighing scale on a pseudo-terminal, for tests, benchmarks,
// demonstrations and integrators without hardware.
//
//   scale-sim --link PATH [--weight TEXT]... [--baud N] [--delay-ms N]
//
// PATH becomes a symbolic link to the terminal side; "ready" on standard
// output says it listens. Every ENQ is answered with STX, the next weight
// text (cycling through the --weight values, default 00000) and ETX.
// --baud paces the reply as a real line would (10 bit times a character,
// the request's own character included) and, as a scale on a line of that
// speed, leaves unanswered a request made while the terminal side is set
// to another speed (a pseudo-terminal keeps no data bits or parity, so the
// speed is the one setting a reader can get wrong); --delay-ms adds a delay.
//
// Commands on standard input, one a line, each answered "ok":
//   weight TEXT                         answer TEXT from now on
//   status motion|negative|overload|ok  answer IIIII, NNNNN, SSSSS or weights again
//   silent on|off                       stop or resume answering
//   garbage                             the next answer is line noise
//   delay MS                            answers to later requests come MS milliseconds late
//   flood on|off                        send printable line noise (never an STX) as fast as the
//                                       line takes it instead of answering, or stop
//   cut                                 the next answer stops after STX and 2 characters, then
//                                       the scale is unplugged
//   unplug                              close the terminal (the reader sees a hang-up) and remove PATH
//   plug                                a new terminal, PATH pointing at it
//   count                               answered "ok N": N requests answered so far
//   quit                                end
// PATH is removed when the simulator ends, also on SIGTERM, SIGINT, SIGHUP
// or when standard input closes.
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

constexpr char ENQ = 0x05;
constexpr char STX = 0x02;
constexpr char ETX = 0x03;

volatile sig_atomic_t stopRequested = 0;

void requestStop(int) { stopRequested = 1; }

std::runtime_error systemError(const std::string &what)
{
    return std::runtime_error(what + ": " + std::strerror(errno));
}

struct Options {
    std::string link;
    std::vector<std::string> weights;
    long baud = 0;  // 0: no pacing
    long delayMs = 0;
};

void usage(const char *problem)
{
    std::fprintf(stderr,
                 "scale-sim: %s\n"
                 "usage: scale-sim --link PATH [--weight TEXT]... [--baud N] [--delay-ms N]\n",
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
        } else if (name == "--baud" || name == "--delay-ms") {
            const auto parsed = number(value, name == "--baud" ? 1 : 0);
            if (!parsed) {
                usage(("bad value for " + name).c_str());
                return std::nullopt;
            }
            (name == "--baud" ? options.baud : options.delayMs) = *parsed;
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
        options.weights.emplace_back("00000");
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
    explicit Scale(std::vector<std::string> weights) : weights_(std::move(weights)) {}

    void setWeight(const std::string &text)
    {
        weights_ = {text};
        next_ = 0;
    }
    void setStatus(std::string frameText) { status_ = std::move(frameText); }
    void setSilent(bool silent) { silent_ = silent; }
    void garbleNext() { garbleNext_ = true; }
    void cutNext() { cutNext_ = true; }
    // True once for the answer after `cut`: send only its start, then unplug.
    bool takeCut()
    {
        const bool cut = cutNext_;
        cutNext_ = false;
        return cut;
    }

    // The reply to one ENQ; nothing when silent.
    std::optional<std::string> answer()
    {
        if (silent_)
            return std::nullopt;
        if (garbleNext_) {
            garbleNext_ = false;
            return std::string("\xfe\x15") + STX + "1\x1b\x7f" + ETX;
        }
        std::string text = status_;
        if (text.empty()) {
            text = weights_[next_];
            next_ = (next_ + 1) % weights_.size();
        }
        return STX + text + ETX;
    }

private:
    std::vector<std::string> weights_;
    std::size_t next_ = 0;
    std::string status_;  // a status frame's text, or empty for weights
    bool silent_ = false;
    bool garbleNext_ = false;
    bool cutNext_ = false;
};

class Simulator {
public:
    explicit Simulator(Options options) : options_(std::move(options)), scale_(options_.weights) {}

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
        if (!outgoing_.empty()) {
            const auto left = std::max(Clock::duration::zero(), outgoing_.front().due - Clock::now());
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
        sendDue();
        return true;
    }

    void takeRequests()
    {
        char buffer[256];
        const ssize_t count = ::read(terminal_->master(), buffer, sizeof buffer);
        if (count <= 0 || !understandsTheLine())
            return;
        const Clock::time_point now = Clock::now();
        for (ssize_t i = 0; i < count; ++i) {
            if (buffer[i] == ENQ)
                queueReply(now);
        }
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

    void queueReply(Clock::time_point requestSent)
    {
        if (flooding_)
            return;
        auto reply = scale_.answer();
        if (!reply)
            return;
        ++answered_;
        const bool cut = scale_.takeCut();
        if (cut)
            reply->resize(3);
        // The request's own character is on the line first.
        Clock::time_point due = requestSent + characterTime() + std::chrono::milliseconds(options_.delayMs);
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
        } else if (verb == "status" && (argument == "motion" || argument == "negative" ||
                                        argument == "overload" || argument == "ok")) {
            scale_.setStatus(argument == "motion"     ? "IIIII"
                             : argument == "negative" ? "NNNNN"
                             : argument == "overload" ? "SSSSS"
                                                      : "");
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
