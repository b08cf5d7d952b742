#include "driver/os/posix/ClipboardDelivery.h"

#include "driver/Clock.h"
#include "driver/SystemCall.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <ctime>
#include <algorithm>
#include <poll.h>
#include <fcntl.h>
#include <initializer_list>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

namespace z38driver {
namespace {

// How long the clipboard tool may take to take the text and hand it over.
constexpr std::chrono::seconds toolTimeout{5};
// More than any weight: what a tool prints beyond it is not kept.
constexpr std::size_t maxToolOutput = 4096;

bool isSet(const char *value) { return value != nullptr && value[0] != '\0'; }

// 0 when every step answered 0, else the first step's error number.
int firstError(std::initializer_list<int> results)
{
    for (int result : results) {
        if (result != 0)
            return result;
    }
    return 0;
}

// The spawn's file actions: the pipe as standard input, the other pipe or
// the null device as output, nothing else of ours inherited (the tool may
// keep serving the clipboard long after we are gone).
class FileActions {
public:
    FileActions(int input, int output)
    {
        error_ = posix_spawn_file_actions_init(&actions_);
        if (error_ != 0)
            return;
        initialised_ = true;
        // A braced list runs its steps in order.
        error_ = firstError({posix_spawn_file_actions_adddup2(&actions_, input, STDIN_FILENO),
                             output >= 0 ? posix_spawn_file_actions_adddup2(&actions_, output, STDOUT_FILENO)
                                         : posix_spawn_file_actions_addopen(&actions_, STDOUT_FILENO, "/dev/null",
                                                                            O_WRONLY, 0),
                             posix_spawn_file_actions_addopen(&actions_, STDERR_FILENO, "/dev/null", O_WRONLY, 0),
                             posix_spawn_file_actions_addclosefrom_np(&actions_, 3)});
    }
    ~FileActions()
    {
        if (initialised_)
            posix_spawn_file_actions_destroy(&actions_);
    }
    FileActions(const FileActions &) = delete;
    FileActions &operator=(const FileActions &) = delete;
    const posix_spawn_file_actions_t *get() const { return &actions_; }
    // 0, or the error number of the first step that failed: the tool must
    // not be started with our own standard input or descriptors.
    int error() const { return error_; }

private:
    posix_spawn_file_actions_t actions_;
    bool initialised_ = false;
    int error_ = 0;
};

// Default signal handling and an empty signal mask for the tool, whatever
// the calling program set for itself.
class SpawnAttributes {
public:
    SpawnAttributes()
    {
        error_ = posix_spawnattr_init(&attributes_);
        if (error_ != 0)
            return;
        initialised_ = true;
        sigset_t none, defaults;
        sigemptyset(&none);
        sigemptyset(&defaults);
        for (int signal : {SIGPIPE, SIGTERM, SIGINT, SIGHUP})
            sigaddset(&defaults, signal);
        // A process group of its own: whatever the tool starts can be ended
        // with it.
        error_ = firstError({posix_spawnattr_setsigmask(&attributes_, &none),
                             posix_spawnattr_setsigdefault(&attributes_, &defaults),
                             posix_spawnattr_setpgroup(&attributes_, 0),
                             posix_spawnattr_setflags(&attributes_, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF |
                                                                        POSIX_SPAWN_SETPGROUP)});
    }
    ~SpawnAttributes()
    {
        if (initialised_)
            posix_spawnattr_destroy(&attributes_);
    }
    SpawnAttributes(const SpawnAttributes &) = delete;
    SpawnAttributes &operator=(const SpawnAttributes &) = delete;
    const posix_spawnattr_t *get() const { return &attributes_; }
    // 0, or the error number of the first step that failed.
    int error() const { return error_; }

private:
    posix_spawnattr_t attributes_;
    bool initialised_ = false;
    int error_ = 0;
};

// Writes `text` to the pipe without letting a tool that quit early kill the
// caller with SIGPIPE.
Outcome writeToTool(int fd, std::string_view text)
{
    sigset_t pipeSignal, previous, pending;
    sigemptyset(&pipeSignal);
    sigaddset(&pipeSignal, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipeSignal, &previous);
    sigpending(&pending);
    const bool alreadyPending = sigismember(&pending, SIGPIPE) == 1;

    Outcome outcome = Outcome::success();
    while (!text.empty()) {
        const ssize_t written = retryInterrupted([&] { return ::write(fd, text.data(), text.size()); });
        if (written < 0) {
            outcome = Outcome::systemFailure("cannot hand the weight to the clipboard tool", errno);
            if (errno == EPIPE && !alreadyPending) {
                const timespec now{0, 0};
                sigtimedwait(&pipeSignal, nullptr, &now);
            }
            break;
        }
        text.remove_prefix(static_cast<std::size_t>(written));
    }
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    return outcome;
}

// Reads what the tool printed so far, up to maxToolOutput in all (the rest
// is read and dropped, so the tool never blocks on a full pipe).
void takeOutput(int fd, std::string *output)
{
    char buffer[4096];
    for (;;) {
        const ssize_t count = retryInterrupted([&] { return ::read(fd, buffer, sizeof buffer); });
        if (count <= 0)
            return;
        output->append(buffer, std::min(static_cast<std::size_t>(count), maxToolOutput - output->size()));
    }
}

// A tool in the process group it leads, with what it started. The leader
// is reaped only when the group is let go: until then its number cannot
// pass to another process, so ending the group reaches no one else.
class ToolGroup {
public:
    ToolGroup() = default;
    ~ToolGroup() { release(); }
    ToolGroup(const ToolGroup &) = delete;
    ToolGroup &operator=(const ToolGroup &) = delete;

    void lead(pid_t leader) { leader_ = leader; }
    // The leader can no longer be waited for (the caller's program reaps its
    // children itself): its number may pass to another process, so the
    // group is neither ended nor reaped through it.
    void lose() { leader_ = -1; }
    pid_t leader() const { return leader_; }
    // Ends every process of the group: the tool and all it started.
    void end() const
    {
        if (leader_ > 0)
            kill(-leader_, SIGKILL);
    }
    // Reaps the leader (which must have ended), leaving the rest of the
    // group as it is: after a success, the child that serves the clipboard.
    void release()
    {
        if (leader_ <= 0)
            return;
        int status = 0;
        retryInterrupted([&] { return waitpid(leader_, &status, 0); });
        leader_ = -1;
    }

private:
    pid_t leader_ = -1;
};

Outcome toolEnded(const siginfo_t &ended, const std::string &name)
{
    if (ended.si_code == CLD_EXITED && ended.si_status == 0)
        return Outcome::success();
    if (ended.si_code == CLD_EXITED && ended.si_status == 127)
        return Outcome::failure(name + " could not be run");
    if (ended.si_code == CLD_EXITED)
        return Outcome::failure(name + " failed with exit status " + std::to_string(ended.si_status));
    return Outcome::failure(name + " was ended by signal " + std::to_string(ended.si_status));
}

// Waits for the tool to end (leaving it to be reaped), taking its output
// meanwhile when `output` is given; at the deadline ends its whole group.
Outcome awaitTool(ToolGroup &tool, const std::string &name, int outputFd, std::string *output)
{
    const Clock::time_point deadline = Clock::now() + toolTimeout;
    bool outputOpen = output != nullptr;
    siginfo_t ended{};
    for (;;) {
        ended.si_pid = 0;
        const int waited = waitid(P_PID, static_cast<id_t>(tool.leader()), &ended, WEXITED | WNOHANG | WNOWAIT);
        if (waited == 0 && ended.si_pid == tool.leader())
            break;
        if (waited != 0 && errno != EINTR) {
            const int error = errno;
            tool.lose();
            return Outcome::systemFailure("cannot wait for " + name, error);
        }
        if (Clock::now() >= deadline) {
            tool.end();
            return Outcome::failure(name + " did not finish in time");
        }
        // Until the tool closes its output, its output wakes us; then a
        // pause between looks.
        pollfd readable{outputFd, POLLIN, 0};
        if (outputOpen && poll(&readable, 1, 1) > 0) {
            takeOutput(outputFd, output);
            outputOpen = (readable.revents & (POLLHUP | POLLERR)) == 0;
        } else if (!outputOpen) {
            const timespec pause{0, 1000000};
            nanosleep(&pause, nullptr);
        }
    }
    if (output != nullptr)
        takeOutput(outputFd, output);
    return toolEnded(ended, name);
}

// A pipe's two ends, closed when no longer wanted.
struct Pipe {
    int ends[2] = {-1, -1};
    ~Pipe()
    {
        closeEnd(0);
        closeEnd(1);
    }
    void closeEnd(int end)
    {
        if (ends[end] >= 0)
            ::close(ends[end]);
        ends[end] = -1;
    }
};

// Runs the tool with `input` on its standard input and, when `output` is
// given, takes what it prints (its read end is non-blocking, so a tool that
// left a child holding the pipe cannot keep us). The ended tool stays in
// `group` for the caller to end what it left running, or to let it live.
Outcome runTool(const std::vector<std::string> &command, std::string_view input, std::string *output,
                ToolGroup &group)
{
    Pipe toTool, fromTool;
    if (pipe2(toTool.ends, O_CLOEXEC) != 0 || (output != nullptr && pipe2(fromTool.ends, O_CLOEXEC | O_NONBLOCK) != 0))
        return Outcome::systemFailure("cannot make a pipe", errno);
    // The tool's end of its output must block as any standard output does.
    if (output != nullptr && fcntl(fromTool.ends[1], F_SETFL, 0) != 0)
        return Outcome::systemFailure("cannot make a pipe", errno);

    std::vector<char *> argv;
    for (const std::string &argument : command)
        argv.push_back(const_cast<char *>(argument.c_str()));
    argv.push_back(nullptr);

    pid_t pid = -1;
    int spawned;
    {
        const FileActions actions(toTool.ends[0], fromTool.ends[1]);
        const SpawnAttributes attributes;
        if (actions.error() != 0 || attributes.error() != 0) {
            const int error = actions.error() != 0 ? actions.error() : attributes.error();
            return Outcome::systemFailure("cannot prepare to run " + command.front(), error);
        }
        spawned = posix_spawnp(&pid, argv[0], actions.get(), attributes.get(), argv.data(), environ);
    }
    toTool.closeEnd(0);
    fromTool.closeEnd(1);
    if (spawned != 0)
        return Outcome::systemFailure("cannot run " + command[0], spawned);
    group.lead(pid);
    const Outcome written = writeToTool(toTool.ends[1], input);
    toTool.closeEnd(1);
    const Outcome finished = awaitTool(group, command[0], fromTool.ends[0], output);
    return written ? finished : written;
}

// A tool that failed leaves nothing running; one that succeeded may leave
// the child that serves what it copied.
Outcome runAlone(const std::vector<std::string> &command, std::string_view input, std::string *output)
{
    ToolGroup group;
    const Outcome ran = runTool(command, input, output, group);
    if (!ran)
        group.end();
    return ran;
}

// The tools that put text on one of the session's clipboards and read it,
// in the order of clipboardCommands. Emptying is copying no text: the
// compositors' own clear (wl-copy --clear) is not honoured by all.
struct ClipboardTools {
    std::vector<std::string> copy, read;
};

std::vector<ClipboardTools> clipboardTools()
{
    std::vector<ClipboardTools> tools;
    for (const auto &command : clipboardCommands(std::getenv("WAYLAND_DISPLAY"), std::getenv("DISPLAY"))) {
        if (command.front() == "wl-copy")
            tools.push_back({command, {"wl-paste", "--no-newline"}});
        else
            tools.push_back({command, {"xclip", "-selection", "clipboard", "-o"}});
    }
    return tools;
}

// The copying tool ends once the child it leaves to serve the text is
// started, which may take the clipboard a moment later: until then a paste
// still gives what was there before. Looks until the clipboard holds `text`.
Outcome awaitClipboardHolding(const ClipboardTools &tools, std::string_view text)
{
    const Clock::time_point deadline = Clock::now() + toolTimeout;
    std::string held;
    for (;;) {
        if (Outcome read = runForOutput(tools.read, held); read && held == text)
            return Outcome::success();
        if (Clock::now() >= deadline)
            return Outcome::failure(tools.copy.front() + " ended, but the clipboard did not take the text in time");
        const timespec pause{0, 2000000};
        nanosleep(&pause, nullptr);
    }
}

// Puts `text` on the tool's clipboard and waits until a paste gives it;
// nothing of a copy that failed outlives it.
Outcome copyToClipboard(const ClipboardTools &tool, std::string_view text)
{
    ToolGroup group;
    Outcome copied = runTool(tool.copy, text, nullptr, group);
    if (copied)
        copied = awaitClipboardHolding(tool, text);
    if (!copied)
        group.end();
    return copied;
}

}  // namespace

std::vector<std::vector<std::string>> clipboardCommands(const char *waylandDisplay, const char *display)
{
    std::vector<std::vector<std::string>> commands;
    if (isSet(waylandDisplay))
        commands.push_back({"wl-copy"});
    if (isSet(display))
        commands.push_back({"xclip", "-selection", "clipboard"});
    return commands;
}

Outcome runWithInput(const std::vector<std::string> &command, std::string_view text)
{
    return runAlone(command, text, nullptr);
}

Outcome runForOutput(const std::vector<std::string> &command, std::string &output)
{
    output.clear();
    return runAlone(command, {}, &output);
}

Outcome deliverToClipboard(std::string_view weight)
{
    const auto tools = clipboardTools();
    if (tools.empty())
        return Outcome::failure("no clipboard: neither WAYLAND_DISPLAY nor DISPLAY is set", Reason::ClipboardFailed);
    // A Wayland session whose wl-copy is missing or cannot reach the
    // compositor still has XWayland's clipboard when DISPLAY is set.
    std::string why;
    for (const ClipboardTools &tool : tools) {
        const Outcome delivered = copyToClipboard(tool, weight);
        if (delivered)
            return delivered;
        why += (why.empty() ? "" : "; ") + delivered.why();
    }
    return Outcome::failure(why, Reason::ClipboardFailed);
}

Outcome withdrawFromClipboard(std::string_view ours)
{
    // A clipboard that cannot be read (nobody owns it, no tool) holds
    // nothing of ours.
    for (const ClipboardTools &tools : clipboardTools()) {
        std::string held;
        if (!runForOutput(tools.read, held) || held != ours)
            continue;
        if (Outcome emptied = copyToClipboard(tools, {}); !emptied)
            return Outcome::failure("cannot take an earlier weight off the clipboard: " + emptied.why(),
                                    Reason::ClipboardFailed);
    }
    return Outcome::success();
}

}  // namespace z38driver
