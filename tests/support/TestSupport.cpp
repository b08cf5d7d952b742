/*
 * Runs child processes for the tests under steady-clock deadlines and manages the temporary
 * folders and files they use. The three ways to run a program share spawn(), which takes the
 * finished environment and the redirections. runProcess() gathers output through pipes while it
 * waits, BackgroundProcess lets the child write to files that are read after its end, and ScaleSim
 * keeps a pipe in each direction for a dialogue of one line out, one line back. A child that
 * outlives its deadline is killed with SIGKILL and then reaped, so that no zombie stays.
 */
#include "tests/support/TestSupport.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <poll.h>
#include <spawn.h>
#include <sstream>
#include <stdexcept>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

namespace testsupport {
namespace {

using Clock = std::chrono::steady_clock;

// Reads errno when called, so it has to come right after the call that failed.
std::runtime_error systemError(const std::string &what)
{
    return std::runtime_error(what + ": " + std::strerror(errno));
}

int millisecondsUntil(Clock::time_point deadline)
{
    // Rounds up, so 0.3 ms left gives 1 and not 0: callers take 0 to mean that the deadline has
    // passed.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left <= 0 ? 0 : static_cast<int>(left);
}

// The test's environment with `changes` applied: "K=V" sets, "-K" removes.
std::vector<std::string> environmentWith(const std::vector<std::string> &changes)
{
    std::vector<std::string> result;
    for (char **entry = environ; *entry != nullptr; ++entry)
        result.emplace_back(*entry);
    // Changes apply in order, so the last one for a key wins.
    for (const std::string &change : changes) {
        const bool remove = !change.empty() && change[0] == '-';
        const std::string key = remove ? change.substr(1) : change.substr(0, change.find('='));
        // The "=" belongs to the comparison: "-Z38_COM1" removes "Z38_COM1=..." but leaves
        // "Z38_COM10=..." alone.
        std::erase_if(result, [&](const std::string &entry) { return entry.compare(0, key.size() + 1, key + "=") == 0; });
        if (!remove)
            result.push_back(change);
    }
    return result;
}

// The pointers borrow from `texts`, which must outlive them unchanged. The closing null is the end
// mark that the spawn calls expect.
std::vector<char *> pointersTo(const std::vector<std::string> &texts)
{
    std::vector<char *> pointers;
    for (const std::string &text : texts)
        pointers.push_back(const_cast<char *>(text.c_str()));
    pointers.push_back(nullptr);
    return pointers;
}

// Spawn settings for a child: default signal handling (the test process
// may ignore SIGPIPE) and an empty signal mask.
class SpawnAttributes {
public:
    // Ignored signals and the signal mask survive an exec, so without these settings a child would
    // inherit both from the test process.
    SpawnAttributes()
    {
        posix_spawnattr_init(&attributes_);
        sigset_t none, defaults;
        sigemptyset(&none);
        sigemptyset(&defaults);
        for (int signal : {SIGPIPE, SIGTERM, SIGINT, SIGHUP})
            sigaddset(&defaults, signal);
        posix_spawnattr_setsigmask(&attributes_, &none);
        posix_spawnattr_setsigdefault(&attributes_, &defaults);
        // The mask and the default set take effect only with their flags set here.
        posix_spawnattr_setflags(&attributes_, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    }
    ~SpawnAttributes() { posix_spawnattr_destroy(&attributes_); }
    posix_spawnattr_t *get() { return &attributes_; }

private:
    posix_spawnattr_t attributes_;
};

// Owns the list of descriptor and folder changes that the child carries out, in the order they
// were added, before its program starts.
class FileActions {
public:
    FileActions() { posix_spawn_file_actions_init(&actions_); }
    ~FileActions() { posix_spawn_file_actions_destroy(&actions_); }
    posix_spawn_file_actions_t *get() { return &actions_; }

private:
    posix_spawn_file_actions_t actions_;
};

pid_t spawn(const std::vector<std::string> &argv, const std::vector<std::string> &environment, FileActions &actions)
{
    if (argv.empty())
        throw std::invalid_argument("spawn: empty argument list");
    SpawnAttributes attributes;
    auto args = pointersTo(argv);
    auto env = pointersTo(environment);
    pid_t pid = -1;
    const bool search = argv[0].find('/') == std::string::npos;
    // These calls return the error number instead of setting errno, which is why systemError() is
    // not used here.
    const int error = search ? posix_spawnp(&pid, args[0], actions.get(), attributes.get(), args.data(), env.data())
                             : posix_spawn(&pid, args[0], actions.get(), attributes.get(), args.data(), env.data());
    if (error != 0)
        throw std::runtime_error("cannot run " + argv[0] + ": " + std::strerror(error));
    return pid;
}

// Folds both kinds of ending into one number as a shell does: exit status 3 stays 3, death by
// SIGKILL (9) gives 137.
int statusOf(int waitStatus)
{
    if (WIFEXITED(waitStatus))
        return WEXITSTATUS(waitStatus);
    if (WIFSIGNALED(waitStatus))
        return 128 + WTERMSIG(waitStatus);
    return -1;
}

// Waits for `pid` until `deadline`; kills it then. Returns the wait status.
int reap(pid_t pid, Clock::time_point deadline, bool &killed)
{
    int status = 0;
    killed = false;
    for (;;) {
        // Asked before the deadline is checked, so a child that has already ended is collected
        // with its own status even when the deadline is past.
        const pid_t done = waitpid(pid, &status, WNOHANG);
        if (done == pid)
            return status;
        if (done < 0 && errno != EINTR)
            throw systemError("waitpid");
        if (Clock::now() >= deadline) {
            kill(pid, SIGKILL);
            // Blocks until the killed child is collected; only an interrupting signal repeats the
            // call.
            while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
            }
            killed = true;
            return status;
        }
        // With no descriptors, poll is just a 5 ms sleep between two looks at the child.
        poll(nullptr, 0, 5);
    }
}

// Reads what is available now; false at end of file.
bool drain(int fd, std::string &into)
{
    // Needs a non-blocking descriptor: on a blocking one the loop would stay in read() until every
    // writer had closed its end.
    char buffer[4096];
    for (;;) {
        const ssize_t count = read(fd, buffer, sizeof buffer);
        if (count > 0) {
            into.append(buffer, static_cast<std::size_t>(count));
            continue;
        }
        if (count < 0 && errno == EINTR)
            continue;
        return count < 0;  // EAGAIN: more may come
    }
}

void makePipe(int ends[2])
{
    // Close-on-exec keeps these ends out of other children. The copies made by dup2 for the
    // standard streams lose the flag, so the intended child still gets those.
    if (pipe2(ends, O_CLOEXEC) != 0)
        throw systemError("pipe2");
}

}  // namespace

std::string binDir() { return TESTSUPPORT_BIN_DIR; }

TempDir::TempDir()
{
    const char *base = std::getenv("TMPDIR");
    // An empty TMPDIR counts as unset. mkdtemp writes the chosen name over the X's, so it needs a
    // string it can change.
    std::string pattern = std::string(base != nullptr && base[0] != '\0' ? base : "/tmp") + "/z38-test-XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr)
        throw systemError("mkdtemp " + pattern);
    // Resolves symbolic links, so path() is the real folder even when TMPDIR leads through a link.
    path_ = std::filesystem::canonical(pattern).string();
}

namespace {

// Gives the owner back every right on `folder` and the folders below it, so
// that what a test made read-only can go.
void makeRemovable(const std::filesystem::path &folder)
{
    ::chmod(folder.c_str(), 0700);
    std::error_code error;
    for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        // Links are not followed, as that would change the rights of folders outside the temporary
        // one.
        if (it->is_directory(error) && !it->is_symlink(error))
            makeRemovable(it->path());
    }
}

}  // namespace

TempDir::~TempDir()
{
    makeRemovable(path_);
    // The overload with an error code keeps a failed removal from throwing out of the destructor.
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

// dir_ is declared before device_, so the folder exists when the device path is built in it.
ScaleSim::ScaleSim(std::vector<std::string> extraArgs) : device_(dir_.file("scale"))
{
    // A simulator that died must not take the test down with SIGPIPE.
    std::signal(SIGPIPE, SIG_IGN);
    int input[2], output[2];
    makePipe(input);
    makePipe(output);
    std::vector<std::string> argv = {binDir() + "/scale-sim", "--link", device_};
    argv.insert(argv.end(), extraArgs.begin(), extraArgs.end());
    FileActions actions;
    posix_spawn_file_actions_adddup2(actions.get(), input[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(actions.get(), output[1], STDOUT_FILENO);
    try {
        pid_ = spawn(argv, environmentWith({}), actions);
    } catch (...) {
        // The destructor does not run when the constructor throws, so the pipe ends are closed
        // here.
        for (int fd : {input[0], input[1], output[0], output[1]})
            close(fd);
        throw;
    }
    // Once the child's ends are closed here, the simulator's death shows as end of file on
    // fromSim_ and as a failed write on toSim_.
    close(input[0]);
    close(output[1]);
    toSim_ = input[1];
    fromSim_ = output[0];
    const std::string first = readLine(10000);
    if (first != "ready") {
        stop();
        throw std::runtime_error("scale-sim did not get ready (said '" + first + "')");
    }
}

ScaleSim::~ScaleSim() { stop(); }

// Asks the simulator to quit, gives it 5 seconds and closes the pipes only after it is reaped.
// Resetting pid_ and the descriptors to -1 makes a second call do nothing.
void ScaleSim::stop()
{
    if (pid_ > 0) {
        if (toSim_ >= 0) {
            const char quit[] = "quit\n";
            // A failed write means the simulator is already gone, which reap() finds out anyway.
            // The size leaves out the literal's NUL.
            [[maybe_unused]] const ssize_t ignored = write(toSim_, quit, sizeof quit - 1);
        }
        bool killed = false;
        reap(pid_, Clock::now() + std::chrono::seconds(5), killed);
        pid_ = -1;
    }
    if (toSim_ >= 0)
        close(toSim_);
    if (fromSim_ >= 0)
        close(fromSim_);
    toSim_ = fromSim_ = -1;
}

// Bytes after the first newline stay in pending_ for the next call: if "ok\nok 3\n" arrives at
// once, this call returns "ok" and the next "ok 3" without reading.
std::string ScaleSim::readLine(int timeoutMs)
{
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        const std::size_t end = pending_.find('\n');
        if (end != std::string::npos) {
            std::string line = pending_.substr(0, end);
            pending_.erase(0, end + 1);
            return line;
        }
        const int wait = millisecondsUntil(deadline);
        if (wait == 0)
            throw std::runtime_error("scale-sim: no answer in time");
        pollfd p{fromSim_, POLLIN, 0};
        const int ready = poll(&p, 1, wait);
        if (ready < 0 && errno != EINTR)
            throw systemError("poll");
        // After a timeout or an interruption the loop starts again, and the time left is worked
        // out anew.
        if (ready <= 0)
            continue;
        char buffer[256];
        const ssize_t count = read(fromSim_, buffer, sizeof buffer);
        if (count == 0)
            throw std::runtime_error("scale-sim: ended unexpectedly");
        if (count > 0)
            pending_.append(buffer, static_cast<std::size_t>(count));
    }
}

// Takes the next line as the answer to this one, so commands and answers must stay in step, one
// for one.
std::string ScaleSim::query(const std::string &line)
{
    const std::string text = line + "\n";
    if (write(toSim_, text.data(), text.size()) != static_cast<ssize_t>(text.size()))
        throw systemError("scale-sim: cannot send '" + line + "'");
    return readLine(10000);
}

void ScaleSim::command(const std::string &line)
{
    const std::string answer = query(line);
    if (answer != "ok")
        throw std::runtime_error("scale-sim: '" + line + "' answered '" + answer + "'");
}

int ScaleSim::requestsAnswered()
{
    const std::string answer = query("count");
    if (answer.rfind("ok ", 0) != 0)
        throw std::runtime_error("scale-sim: 'count' answered '" + answer + "'");
    // Skips the "ok " prefix: "ok 12" gives 12.
    return std::stoi(answer.substr(3));
}

ProcessResult runProcess(const std::vector<std::string> &argv, const std::vector<std::string> &extraEnv,
                         const std::string &workingDir, int timeoutMs)
{
    int out[2], err[2];
    makePipe(out);
    makePipe(err);
    FileActions actions;
    posix_spawn_file_actions_addopen(actions.get(), STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(actions.get(), out[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(actions.get(), err[1], STDERR_FILENO);
    // The change of folder happens in the child only; the test's own working folder stays as it
    // is.
    if (!workingDir.empty())
        posix_spawn_file_actions_addchdir_np(actions.get(), workingDir.c_str());
    pid_t pid;
    try {
        pid = spawn(argv, environmentWith(extraEnv), actions);
    } catch (...) {
        for (int fd : {out[0], out[1], err[0], err[1]})
            close(fd);
        throw;
    }
    close(out[1]);
    close(err[1]);
    // drain() relies on this: a helper that still holds a pipe would otherwise block it for good.
    fcntl(out[0], F_SETFL, O_NONBLOCK);
    fcntl(err[0], F_SETFL, O_NONBLOCK);

    // Collects output until the program ends. Helpers it left behind may
    // keep the pipes open (a clipboard tool serving its selection), so the
    // end of the program ends the wait, not the end of its output.
    ProcessResult result;
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    bool outOpen = true, errOpen = true;
    int status = 0;
    for (;;) {
        const pid_t done = waitpid(pid, &status, WNOHANG);
        if (done == pid)
            break;
        if (Clock::now() >= deadline) {
            kill(pid, SIGKILL);
            while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
            }
            result.timedOut = true;
            break;
        }
        // poll skips negative descriptors. A pipe at end of file would report itself ready every
        // time and turn the loop into a busy one.
        pollfd fds[2] = {{outOpen ? out[0] : -1, POLLIN, 0}, {errOpen ? err[0] : -1, POLLIN, 0}};
        // At most 10 ms, because the program's end need not cause any event on pipes that a helper
        // keeps open.
        poll(fds, 2, std::min(10, millisecondsUntil(deadline)));
        // Emptied while the program runs, since a full pipe would stop it in the middle of a
        // write.
        if (outOpen)
            outOpen = drain(out[0], result.out);
        if (errOpen)
            errOpen = drain(err[0], result.err);
    }
    // Picks up what the program wrote between the last round and its end.
    drain(out[0], result.out);
    drain(err[0], result.err);
    close(out[0]);
    close(err[0]);
    result.exitStatus = statusOf(status);
    return result;
}

BackgroundProcess::BackgroundProcess(const std::vector<std::string> &argv, const std::vector<std::string> &extraEnv)
{
    // Nothing reads the output while the program runs, so it goes to files, which do not fill up
    // and block the writer as a pipe would.
    FileActions actions;
    posix_spawn_file_actions_addopen(actions.get(), STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(actions.get(), STDOUT_FILENO, outputDir_.file("out").c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(actions.get(), STDERR_FILENO, outputDir_.file("err").c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_ = spawn(argv, environmentWith(extraEnv), actions);
}

BackgroundProcess::~BackgroundProcess()
{
    if (pid_ > 0) {
        bool killed = false;
        // With the deadline set to now, a program still running is killed at the first look.
        reap(pid_, Clock::now(), killed);
    }
}

void BackgroundProcess::signal(int signalNumber)
{
    // The check matters: kill() with -1 would signal every process that the test may signal.
    if (pid_ > 0)
        kill(pid_, signalNumber);
}

ProcessResult BackgroundProcess::wait(int timeoutMs)
{
    ProcessResult result;
    if (pid_ <= 0)
        throw std::logic_error("BackgroundProcess: waited for twice");
    const int status = reap(pid_, Clock::now() + std::chrono::milliseconds(timeoutMs), result.timedOut);
    // Once reaped, the number may be given to another process, so neither signal() nor the
    // destructor may use it again.
    pid_ = -1;
    result.exitStatus = statusOf(status);
    result.out = readFile(outputDir_.file("out"));
    result.err = readFile(outputDir_.file("err"));
    return result;
}

std::string readFile(const std::string &path)
{
    std::ifstream file(path, std::ios::binary);
    if (!file)
        throw std::runtime_error("cannot read " + path);
    std::ostringstream content;
    // An empty file sets the stream's fail bit here, but str() still returns the correct empty
    // text.
    content << file.rdbuf();
    return content.str();
}

bool fileExists(const std::string &path)
{
    std::error_code ignored;
    // Looks at the link itself, so a dangling link counts as existing. A path that cannot be
    // examined counts as missing.
    return std::filesystem::exists(std::filesystem::symlink_status(path, ignored));
}

std::vector<std::string> listFolder(const std::string &path)
{
    std::vector<std::string> names;
    for (const auto &entry : std::filesystem::directory_iterator(path))
        names.push_back(entry.path().filename().string());
    // The iterator's order is unspecified; sorting lets tests compare against a fixed list.
    std::sort(names.begin(), names.end());
    return names;
}

void copyFile(const std::string &from, const std::string &to)
{
    namespace fs = std::filesystem;
    fs::copy_file(from, to, fs::copy_options::overwrite_existing);
    // Set explicitly, so that a target that was already there also ends up with the source's bits
    // and a copied program can be run.
    fs::permissions(to, fs::status(from).permissions());
}

}  // namespace testsupport
