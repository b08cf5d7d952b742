// Helpers shared by the tests: the build's bin folder, temporary folders,
// the simulated scale as a child process, and running programs with a
// deadline.
#pragma once

#include <string>
#include <sys/types.h>
#include <vector>

namespace testsupport {

// Absolute path of the build's bin folder (programs, libz38.so, scale-sim),
// without a trailing '/'.
std::string binDir();

// A fresh folder under the system's temporary folder ($TMPDIR, else /tmp),
// removed with all its content when the object goes, also what a test made
// read-only in it.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir &) = delete;
    TempDir &operator=(const TempDir &) = delete;

    // The folder's absolute path, without a trailing '/'.
    const std::string &path() const { return path_; }

    // path() + "/" + name.
    std::string file(const std::string &name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

// The simulated scale (bin/scale-sim) running as a child process, listening on
// a pseudo-terminal linked at device(). Started and ready when the
// constructor returns (throws std::runtime_error otherwise); stopped by the
// destructor. The test process ignores SIGPIPE from then on, so a simulator
// that died shows as an error, not as a killed test.
class ScaleSim {
public:
    // extraArgs go after "--link <device>", e.g. {"--weight", "01234"}.
    explicit ScaleSim(std::vector<std::string> extraArgs = {});
    ~ScaleSim();
    ScaleSim(const ScaleSim &) = delete;
    ScaleSim &operator=(const ScaleSim &) = delete;

    // The --link path: the device to name in Z38_COM1 (or any Z38_COM<n>).
    const std::string &device() const { return device_; }

    // Sends one command line ("weight 01234", "silent on", "unplug", ...)
    // and waits for its "ok"; throws std::runtime_error when none comes.
    void command(const std::string &line);

    // The number of requests answered so far (the "count" command).
    int requestsAnswered();

private:
    std::string query(const std::string &line);
    TempDir dir_;
    std::string device_;
    pid_t pid_ = -1;
    int toSim_ = -1;    // the simulator's standard input
    int fromSim_ = -1;  // the simulator's standard output
    std::string pending_;

    std::string readLine(int timeoutMs);
    void stop();
};

struct ProcessResult {
    int exitStatus = -1;  // the exit status; 128 + signal number when killed by a signal
    bool timedOut = false;
    std::string out, err;
};

// Runs argv[0] (a path; not searched in PATH unless it has no '/') with the
// test's environment plus extraEnv ("KEY=VALUE" sets, "KEY=" sets empty,
// "-KEY" removes), in workingDir when given, standard input empty. Killed and
// reported as timedOut after timeoutMs.
ProcessResult runProcess(const std::vector<std::string> &argv, const std::vector<std::string> &extraEnv = {},
                         const std::string &workingDir = {}, int timeoutMs = 20000);

// A program running beside the test: started by the constructor (the
// environment and standard input as for runProcess; its output goes to files
// read back by wait()), killed with SIGKILL and reaped by the destructor when
// still running.
class BackgroundProcess {
public:
    explicit BackgroundProcess(const std::vector<std::string> &argv, const std::vector<std::string> &extraEnv = {});
    ~BackgroundProcess();
    BackgroundProcess(const BackgroundProcess &) = delete;
    BackgroundProcess &operator=(const BackgroundProcess &) = delete;

    void signal(int signalNumber);
    // Waits for the end (SIGKILL after timeoutMs, then timedOut is set) and
    // returns the status and everything the program wrote.
    ProcessResult wait(int timeoutMs = 20000);

private:
    TempDir outputDir_;
    pid_t pid_ = -1;
};

// The whole content of a file; throws std::runtime_error when it cannot be read.
std::string readFile(const std::string &path);

bool fileExists(const std::string &path);

// The names in a folder, "." and ".." left out, sorted.
std::vector<std::string> listFolder(const std::string &path);

// Copies a file, keeping its permission bits; throws on failure.
void copyFile(const std::string &from, const std::string &to);

}  // namespace testsupport
