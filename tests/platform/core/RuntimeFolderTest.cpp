#include "platform/core/RuntimeFolder.h"
#include "tests/support/TestSupport.h"

#include <cerrno>
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

std::optional<std::string> variable(const char *name)
{
    const char *value = std::getenv(name);
    return value ? std::optional<std::string>(value) : std::nullopt;
}

void setVariable(const char *name, const std::optional<std::string> &value)
{
    if (value)
        ::setenv(name, value->c_str(), 1);
    else
        ::unsetenv(name);
}

// Each case runs with its own XDG_RUNTIME_DIR and a TMPDIR of its own, and
// gives the process its environment back.
class RuntimeFolderTest : public testing::Test {
protected:
    void SetUp() override { ::setenv("TMPDIR", tmp_.c_str(), 1); }

    void TearDown() override
    {
        setVariable("XDG_RUNTIME_DIR", savedRuntime_);
        setVariable("TMPDIR", savedTmp_);
    }

    bool tmpIsEmpty() const { return fs::is_empty(tmp_); }

private:
    std::optional<std::string> savedRuntime_ = variable("XDG_RUNTIME_DIR");
    std::optional<std::string> savedTmp_ = variable("TMPDIR");
    const testsupport::TempDir tmpFolder_;  // made in the TMPDIR of the test run

protected:
    const std::string tmp_ = tmpFolder_.path();
};

// Without a session's folder (unset, or set to nothing): a new private one
// in TMPDIR, the user's, mode 0700, named in XDG_RUNTIME_DIR while the object
// lives; then removed with what was put in it, and the variable as before.
TEST_F(RuntimeFolderTest, MadePrivateWhenTheSessionNamesNone)
{
    for (const std::optional<std::string> &before : {std::optional<std::string>(), std::optional<std::string>("")}) {
        SCOPED_TRACE(before ? "set to nothing" : "unset");
        setVariable("XDG_RUNTIME_DIR", before);
        std::string path;
        {
            const platform::RuntimeFolder folder;
            path = folder.privatePath();
            ASSERT_FALSE(path.empty());
            EXPECT_EQ(variable("XDG_RUNTIME_DIR"), path);
            EXPECT_EQ(fs::path(path).parent_path(), fs::path(tmp_));

            struct stat info {};
            ASSERT_EQ(::lstat(path.c_str(), &info), 0);
            EXPECT_TRUE(S_ISDIR(info.st_mode));
            EXPECT_EQ(info.st_mode & 07777, 0700u);
            EXPECT_EQ(info.st_uid, ::geteuid());

            std::ofstream(path + "/left-behind") << "x";
            fs::create_directory(path + "/sub");
            fs::create_directory_symlink(tmp_, path + "/link-out");  // removed, never followed
        }
        EXPECT_FALSE(fs::exists(path));
        EXPECT_TRUE(tmpIsEmpty());
        EXPECT_EQ(variable("XDG_RUNTIME_DIR"), before);
    }
}

// Two programs at once each get their own.
TEST_F(RuntimeFolderTest, EachRunGetsItsOwn)
{
    ::unsetenv("XDG_RUNTIME_DIR");
    const platform::RuntimeFolder first;
    ::unsetenv("XDG_RUNTIME_DIR");
    const platform::RuntimeFolder second;
    ASSERT_FALSE(first.privatePath().empty());
    ASSERT_FALSE(second.privatePath().empty());
    EXPECT_NE(first.privatePath(), second.privatePath());
}

// The session's own folder is used as it is, whatever it holds.
TEST_F(RuntimeFolderTest, SessionFolderKept)
{
    const std::string session = tmp_ + "/session";
    fs::create_directory(session);
    ::setenv("XDG_RUNTIME_DIR", session.c_str(), 1);
    {
        const platform::RuntimeFolder folder;
        EXPECT_TRUE(folder.privatePath().empty());
        EXPECT_EQ(variable("XDG_RUNTIME_DIR"), session);
    }
    EXPECT_EQ(variable("XDG_RUNTIME_DIR"), session);
    EXPECT_TRUE(fs::is_directory(session));
}

// No folder can be made (TMPDIR names a folder that is not there): nothing
// changes and nothing is thrown; Qt then speaks for itself.
TEST_F(RuntimeFolderTest, NoFolderPossibleChangesNothing)
{
    ::unsetenv("XDG_RUNTIME_DIR");
    const std::string missing = tmp_ + "/missing";
    ::setenv("TMPDIR", missing.c_str(), 1);
    {
        const platform::RuntimeFolder folder;
        EXPECT_TRUE(folder.privatePath().empty());
        EXPECT_EQ(variable("XDG_RUNTIME_DIR"), std::nullopt);
    }
    EXPECT_EQ(variable("XDG_RUNTIME_DIR"), std::nullopt);
    EXPECT_FALSE(fs::exists(missing));
}

// How a child process that has a private runtime folder ends.
enum class Ending { Term, Int, Hup, ExitFromAnotherThread, IgnoredHupThenTerm };

struct EndingCase {
    const char *name;
    Ending ending;
    bool signalled;  // else exited
    int number;      // the signal that ended it, or the exit status
};

class RuntimeFolderEndingTest : public RuntimeFolderTest, public testing::WithParamInterface<EndingCase> {};

// Runs in the child: makes the folder, fills it, says where it is on `out`
// and waits to be ended, or, once `go` is readable (the parent has seen the
// folder), ends itself as an X connection thread does.
[[noreturn]] void childWithFolder(Ending ending, int out, int go)
{
    if (ending == Ending::IgnoredHupThenTerm)
        std::signal(SIGHUP, SIG_IGN);
    ::unsetenv("XDG_RUNTIME_DIR");
    const platform::RuntimeFolder folder;
    const std::string &path = folder.privatePath();
    std::ofstream(path + "/socket-stand-in") << "x";
    ::mkdir((path + "/sub").c_str(), 0700);
    std::ofstream(path + "/sub/file") << "x";
    ::symlink("/", (path + "/link-out").c_str());
    const std::string line = path + "\n";
    if (path.empty() || ::write(out, line.data(), line.size()) != static_cast<ssize_t>(line.size()))
        ::_exit(100);
    if (ending == Ending::ExitFromAnotherThread) {
        char byte = 0;
        while (::read(go, &byte, 1) < 0 && errno == EINTR) {
        }
        std::thread([] { std::exit(1); }).join();
        ::_exit(101);
    }
    for (;;)
        ::pause();
}

// SIGTERM, SIGINT and SIGHUP (at their default action) and an exit() from
// another thread remove the folder with all it holds; each still ends the
// program the same way. A SIGHUP the program ignores stays ignored.
TEST_P(RuntimeFolderEndingTest, FolderGoesWhicheverWayTheProgramEnds)
{
    const EndingCase &c = GetParam();
    int pipeEnds[2];
    int goEnds[2];
    ASSERT_EQ(::pipe(pipeEnds), 0);
    ASSERT_EQ(::pipe(goEnds), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::close(pipeEnds[0]);
        ::close(goEnds[1]);
        childWithFolder(c.ending, pipeEnds[1], goEnds[0]);
    }
    ::close(pipeEnds[1]);
    ::close(goEnds[0]);
    std::string path;
    char byte = 0;
    while (::read(pipeEnds[0], &byte, 1) == 1 && byte != '\n')
        path += byte;
    ::close(pipeEnds[0]);
    EXPECT_TRUE(fs::is_directory(path)) << path;
    ::close(goEnds[1]);  // the child that ends itself may go on now
    switch (c.ending) {
    case Ending::Term: ::kill(child, SIGTERM); break;
    case Ending::Int: ::kill(child, SIGINT); break;
    case Ending::Hup: ::kill(child, SIGHUP); break;
    case Ending::IgnoredHupThenTerm:
        // Both pending at once, SIGHUP is taken first: were it not ignored,
        // it would end the child.
        ::kill(child, SIGHUP);
        ::kill(child, SIGTERM);
        break;
    case Ending::ExitFromAnotherThread: break;
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    if (c.signalled) {
        ASSERT_TRUE(WIFSIGNALED(status)) << "status " << status;
        EXPECT_EQ(WTERMSIG(status), c.number);
    } else {
        ASSERT_TRUE(WIFEXITED(status)) << "status " << status;
        EXPECT_EQ(WEXITSTATUS(status), c.number);
    }
    EXPECT_FALSE(fs::exists(fs::symlink_status(path))) << path;
    EXPECT_TRUE(tmpIsEmpty());
}

INSTANTIATE_TEST_SUITE_P(
    Endings, RuntimeFolderEndingTest,
    testing::Values(EndingCase{"Sigterm", Ending::Term, true, SIGTERM}, EndingCase{"Sigint", Ending::Int, true, SIGINT},
                    EndingCase{"Sighup", Ending::Hup, true, SIGHUP},
                    EndingCase{"ExitFromAnotherThread", Ending::ExitFromAnotherThread, false, 1},
                    EndingCase{"IgnoredSighupStaysIgnored", Ending::IgnoredHupThenTerm, true, SIGTERM}),
    [](const auto &info) { return std::string(info.param.name); });

// The program's own stop handlers are left alone, and given back as they
// were once the folder goes.
TEST_F(RuntimeFolderTest, ProgramsOwnSignalHandlingKept)
{
    ::unsetenv("XDG_RUNTIME_DIR");
    struct sigaction before{};
    ASSERT_EQ(::sigaction(SIGTERM, nullptr, &before), 0);
    ASSERT_EQ(before.sa_handler, SIG_DFL);
    std::signal(SIGINT, SIG_IGN);
    {
        const platform::RuntimeFolder folder;
        struct sigaction during{};
        ::sigaction(SIGINT, nullptr, &during);
        EXPECT_EQ(during.sa_handler, SIG_IGN);
        ::sigaction(SIGTERM, nullptr, &during);
        EXPECT_NE(during.sa_handler, SIG_DFL);
    }
    struct sigaction after{};
    ::sigaction(SIGTERM, nullptr, &after);
    EXPECT_EQ(after.sa_handler, SIG_DFL);
    ::sigaction(SIGINT, nullptr, &after);
    EXPECT_EQ(after.sa_handler, SIG_IGN);
    std::signal(SIGINT, SIG_DFL);
}

}  // namespace
