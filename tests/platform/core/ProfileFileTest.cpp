// ProfileFile on disk: reading, the atomic replace, write errors on
// read-only files and folders, and writers killed in the middle of a save.

#include "platform/core/ProfileFile.h"
#include "tests/support/TestSupport.h"
#include "tests/platform/core/ProfileWriterRounds.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <iomanip>
#include <fstream>
#include <random>
#include <sched.h>
#include <spawn.h>
#include <sstream>
#include <string>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

// Runs ProfileFile against real files in scratch folders and compares bytes, modes and folder
// listings with what is expected. contentOf, putContent, namesIn and modeOf do the raw file work,
// and expectWriteFails adds FileState snapshots around a write that has to be refused. inOwnMounts
// forks a child with private mounts, so a read-only or full file system can be staged and the
// outcome comes back as an exit code. The crash test starts a separate writer program through
// WriterChild, kills it after a random number of writes and judges the file left behind with
// isWholeSave.
extern char **environ;

namespace {

using platform::ProfileFile;
using platform::ProfileWriteError;

using Scratch = testsupport::TempDir;

std::string contentOf(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw std::runtime_error("cannot read " + path);
    std::ostringstream out;
    // For an empty file this insertion sets failbit on out, which does no harm here: str() still
    // returns the empty string.
    out << in.rdbuf();
    return out.str();
}

// Writes the bytes first and sets the mode last, so that a file can get a mode such as 0444 or
// 0000 that would keep an ordinary user from opening it for writing. chmod ignores the umask, so
// the mode is exactly the one asked for.
void putContent(const std::string &path, const std::string &content, mode_t mode = 0644)
{
    {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out << content;
        if (!out)
            throw std::runtime_error("cannot write " + path);
    }
    if (::chmod(path.c_str(), mode) != 0)
        throw std::runtime_error("chmod " + path);
}

std::vector<std::string> namesIn(const std::string &folder)
{
    std::vector<std::string> names;
    for (const auto &entry : std::filesystem::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    // directory_iterator gives no fixed order, so the names are sorted to compare with literal
    // lists. The order is by bytes: dot files come first, and capitals before small letters.
    std::sort(names.begin(), names.end());
    return names;
}

mode_t modeOf(const std::string &path)
{
    struct stat st {};
    // lstat does not follow links, so for a symbolic link this is the mode of the link itself;
    // tests that care about the target pass the target's path.
    if (::lstat(path.c_str(), &st) != 0)
        throw std::runtime_error("stat " + path);
    return st.st_mode & 07777;
}

mode_t currentUmask()
{
    // The umask can only be read by setting it, so it is zero until the next line puts it back. It
    // belongs to the whole process: a file created by another thread in between would miss the
    // mask.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return mask;
}

// A file as a failed write must leave it: the same inode, mode, size and
// modification time, and, when this user may read it, the same bytes.
struct FileState {
    bool exists = false;
    ino_t inode = 0;
    // The whole st_mode with the file type bits, unlike modeOf, so a file replaced by a folder or
    // a link also counts as a change.
    mode_t mode = 0;
    off_t size = 0;
    timespec modified{};
    std::string content;

    static FileState of(const std::string &path)
    {
        FileState state;
        struct stat st {};
        // A missing path yields the default state, so two snapshots of a file that was never
        // created compare equal.
        if (::lstat(path.c_str(), &st) != 0)
            return state;
        state = {true, st.st_ino, st.st_mode, st.st_size, st.st_mtim, {}};
        // Without the access check contentOf would throw for an ordinary user on a mode such as
        // 0200, and the S_ISREG test keeps folders, fifos and links from being read. In those
        // cases content stays empty and the comparison rests on the lstat fields.
        if (::access(path.c_str(), R_OK) == 0 && S_ISREG(st.st_mode))
            state.content = contentOf(path);
        return state;
    }
    bool operator==(const FileState &o) const
    {
        return exists == o.exists && inode == o.inode && mode == o.mode && size == o.size &&
               modified.tv_sec == o.modified.tv_sec && modified.tv_nsec == o.modified.tv_nsec && content == o.content;
    }
};

// What a failed write must look like: the error with the path, and the
// folder exactly as before.
template <typename Write>
void expectWriteFails(const Scratch &dir, const std::string &path, Write write)
{
    // Both snapshots have to be taken before the write runs. The listing covers the scratch folder
    // itself, not its subfolders.
    const auto namesBefore = namesIn(dir.path());
    const FileState before = FileState::of(path);
    // An exception of another type is not caught here; it leaves the helper and fails the test.
    try {
        write();
        ADD_FAILURE() << "the write to " << path << " succeeded";
    } catch (const ProfileWriteError &e) {
        EXPECT_STREQ(e.what(), ("Unable to write to " + path).c_str());
        EXPECT_EQ(e.path(), path);
    }
    EXPECT_EQ(namesIn(dir.path()), namesBefore) << "a temporary file was left or the file was created";
    EXPECT_TRUE(FileState::of(path) == before) << path << " changed";
}

// Section and key are spelled [cfg] and serial while the tests write CFG and Serial, so finding
// them has to ignore case. The spaces around one "=", the trailing space, the comments and the
// blank lines are there to show that a save keeps them.
const std::string existingText = "; Z38\r\n[Outra]\r\nChave = valor \r\n\r\n[cfg]\r\nserial=1\r\n; fim\r\n\r\n[Depois]\r\nB=2\r\n";

// ---------------------------------------------------------------- reading

TEST(ProfileFile, ReadsDefaultsWithoutAFile)
{
    Scratch dir;
    const ProfileFile file(dir.file("Z38.INI"));
    EXPECT_EQ(file.readString("CFG", "DirPeso", "/opt/z38/"), "/opt/z38/");
    EXPECT_EQ(file.readInteger("CFG", "Paridade", 2), 2);
    EXPECT_FALSE(file.readBool("CFG", "Continuo", false));
    // Reading must not create the file as a side effect.
    EXPECT_TRUE(namesIn(dir.path()).empty());
}

TEST(ProfileFile, ReadsEachValueFreshFromTheFile)
{
    Scratch dir;
    const ProfileFile file(dir.file("Z38.INI"));
    // "$2" has to read as 2, so the dollar prefix is accepted in a number instead of leading to
    // the default 0.
    putContent(file.path(), "[CFG]\r\nSerial=$2\r\n");
    EXPECT_EQ(file.readInteger("CFG", "Serial", 0), 2);
    // The same ProfileFile object is used again: had it kept the text of the first read, the next
    // line would still see 2.
    putContent(file.path(), "[CFG]\r\nSerial=3\r\n");
    EXPECT_EQ(file.readInteger("CFG", "Serial", 0), 3);
}

TEST(ProfileFile, ReadsWhatIsNoFileAsDefaults)
{
    Scratch dir;
    ASSERT_EQ(::mkdir(dir.file("folder").c_str(), 0755), 0);
    // A plain blocking open of a fifo for reading waits for a writer, and none ever comes here, so
    // such an open would hang the test.
    ASSERT_EQ(::mkfifo(dir.file("fifo").c_str(), 0644), 0);
    EXPECT_EQ(ProfileFile(dir.file("folder")).readInteger("CFG", "Serial", 7), 7);
    EXPECT_EQ(ProfileFile(dir.file("fifo")).readInteger("CFG", "Serial", 7), 7);  // and does not wait for a writer
}

// ---------------------------------------------------------------- writing

TEST(ProfileFile, FirstWriteCreatesTheFileWithCrLf)
{
    Scratch dir;
    ProfileFile file(dir.file("Z38.INI"));
    file.writeInteger("CFG", "Serial", -1);
    file.writeBool("CFG", "Minimizado", true);
    file.writeString("CFG", "DirPeso", "/opt/z38/");
    // Keys stand in the order they were written, each new one after the last key of its section,
    // and true is stored as 1.
    EXPECT_EQ(contentOf(file.path()), "[CFG]\r\nSerial=-1\r\nMinimizado=1\r\nDirPeso=/opt/z38/\r\n");
    // A new file gets what an ordinary create with 0666 would give, for example 0644 under a umask
    // of 022.
    EXPECT_EQ(modeOf(file.path()), 0666 & ~currentUmask());
    EXPECT_EQ(namesIn(dir.path()), std::vector<std::string>{"Z38.INI"});
}

TEST(ProfileFile, WriteUpdatesInPlaceAndKeepsEverythingElse)
{
    Scratch dir;
    ProfileFile file(dir.file("Z38.INI"));
    putContent(file.path(), existingText, 0640);
    file.writeInteger("CFG", "Serial", 3);
    file.writeBool("CFG", "Continuo", false);
    // Only the value after "serial=" changes, so the key keeps its old spelling. Continuo is new
    // and goes directly after the last key of [cfg], ahead of the "; fim" comment and the blank
    // line, not at the end of the section.
    EXPECT_EQ(contentOf(file.path()),
              "; Z38\r\n[Outra]\r\nChave = valor \r\n\r\n[cfg]\r\nserial=3\r\nContinuo=0\r\n; fim\r\n\r\n[Depois]\r\nB=2\r\n");
    // Under a umask of 022 a fresh file would be 0644, so 0640 shows that the mode was carried
    // over from the old file.
    EXPECT_EQ(modeOf(file.path()), 0640u);
    EXPECT_EQ(namesIn(dir.path()), std::vector<std::string>{"Z38.INI"});
}

TEST(ProfileFile, FolderNamesRoundTripAsBytes)
{
    Scratch dir;
    ProfileFile file(dir.file("Z38.INI"));
    // The first value holds single bytes that are not valid UTF-8, so any conversion on the way
    // would show. Its literal is split because a hex escape takes in every hex digit that follows,
    // and the "a" would otherwise become part of \xE7.
    for (const std::string value : {"/srv/Balan\xE7" "a/Pesagem\xE3o", "/srv/balança/pesagem ção/", ""}) {
        file.writeString("CFG", "DirPeso", value);
        EXPECT_EQ(file.readString("CFG", "DirPeso", "default"), value);
    }
}

TEST(ProfileFile, WritesThroughASymbolicLinkToItsFile)
{
    Scratch dir;
    ASSERT_EQ(::mkdir(dir.file("real").c_str(), 0755), 0);
    putContent(dir.file("real/settings.ini"), "[CFG]\r\nSerial=0\r\n", 0600);
    // The target is relative and is resolved from the folder of the link, not from the working
    // directory of the test.
    ASSERT_EQ(::symlink("real/settings.ini", dir.file("Z38.INI").c_str()), 0);
    ProfileFile file(dir.file("Z38.INI"));
    file.writeInteger("CFG", "Serial", 2);
    struct stat st {};
    ASSERT_EQ(::lstat(dir.file("Z38.INI").c_str(), &st), 0);
    // Renaming a temporary onto the link's own path would turn the link into a regular file; the
    // replace has to happen at the target.
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    EXPECT_EQ(contentOf(dir.file("real/settings.ini")), "[CFG]\r\nSerial=2\r\n");
    EXPECT_EQ(modeOf(dir.file("real/settings.ini")), 0600u);
    EXPECT_EQ(namesIn(dir.file("real")), std::vector<std::string>{"settings.ini"});
}

TEST(ProfileFile, RemovesOnlyTemporariesThatNoWriterHolds)
{
    Scratch dir;
    ProfileFile file(dir.file("Z38.INI"));
    putContent(file.path(), "[CFG]\r\nSerial=0\r\n");
    putContent(dir.file(".Z38.INI.AbC123"), "[CFG]\r\nSer");  // left by a killed writer
    // Only a suffix of six characters, as in AbC123, marks a temporary. "bak" has three and
    // "toolong" seven, so both files stay, as does the one that belongs to OUTRO.INI.
    putContent(dir.file(".Z38.INI.bak"), "keep");
    putContent(dir.file(".Z38.INI.toolong"), "keep");
    putContent(dir.file(".OUTRO.INI.AbC123"), "keep");
    putContent(dir.file(".Z38.INI.LiVe12"), "[CFG]\r\n");  // a writer at work
    const int held = ::open(dir.file(".Z38.INI.LiVe12").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(held, 0);
    // An flock belongs to the open file description, so it also conflicts with a second open in
    // this same process. The write below therefore meets it as it would meet the lock of another
    // process, and held must stay open until that write is done.
    ASSERT_EQ(::flock(held, LOCK_EX), 0);

    file.writeInteger("CFG", "Serial", 1);
    ::close(held);

    EXPECT_EQ(namesIn(dir.path()), (std::vector<std::string>{".OUTRO.INI.AbC123", ".Z38.INI.LiVe12", ".Z38.INI.bak",
                                                             ".Z38.INI.toolong", "Z38.INI"}));
    EXPECT_EQ(contentOf(file.path()), "[CFG]\r\nSerial=1\r\n");
}

TEST(ProfileFile, WritesThatCannotBeDoneChangeNothing)
{
    Scratch dir;
    const std::string path = dir.file("Z38.INI");
    putContent(path, existingText);
    // A line break inside a value would split the entry into two lines of the file, so both \n and
    // \r are refused before anything changes.
    expectWriteFails(dir, path, [&] { ProfileFile(path).writeString("CFG", "DirPeso", "/a\nb/"); });
    expectWriteFails(dir, path, [&] { ProfileFile(path).writeString("CFG", "DirPeso", "/a\rb/"); });

    const std::string inMissingFolder = dir.file("nada/Z38.INI");
    // The listing of the scratch folder also shows that the missing folder "nada" was not created
    // along the way.
    expectWriteFails(dir, inMissingFolder, [&] { ProfileFile(inMissingFolder).writeInteger("CFG", "Serial", 1); });

    ASSERT_EQ(::mkdir(dir.file("pasta.INI").c_str(), 0755), 0);
    const std::string folderPath = dir.file("pasta.INI");
    expectWriteFails(dir, folderPath, [&] { ProfileFile(folderPath).writeInteger("CFG", "Serial", 1); });

    // Written out, this key would read back as key "Se" with the value "rial=1". It is refused
    // with std::invalid_argument and not with ProfileWriteError, so expectWriteFails does not fit
    // here.
    EXPECT_THROW(ProfileFile(path).writeInteger("CFG", "Se=rial", 1), std::invalid_argument);
    EXPECT_EQ(contentOf(path), existingText);
}

// ------------------------------------------------- read-only, as a plain user

// Root writes through folder modes and reads through file modes, so these
// cases mean something only for an ordinary user; as root they are run again
// under "nobody" by a test of their own (platform.ProfileFileReadOnlyAsNobody).
struct ReadOnlyCase {
    const char *name;
    int fileMode;  // -1: no file
    mode_t folderMode;
};

// gtest prints the parameter of a case through this operator; without it the struct would show up
// as raw bytes.
std::ostream &operator<<(std::ostream &out, const ReadOnlyCase &c) { return out << c.name; }

class ProfileFileReadOnlyUser : public ::testing::TestWithParam<ReadOnlyCase> {};

TEST_P(ProfileFileReadOnlyUser, WriteFailsAndTheFileStaysByteIdentical)
{
    if (::geteuid() == 0)
        GTEST_SKIP() << "root writes through read-only folders; ProfileFileReadOnlyAsNobody runs this as nobody";
    const ReadOnlyCase &c = GetParam();
    Scratch dir;
    const std::string path = dir.file("Z38.INI");
    if (c.fileMode >= 0)
        putContent(path, existingText, static_cast<mode_t>(c.fileMode));
    // The folder is closed only after the file is in place, because mode 0555 would stop
    // putContent from creating it.
    ASSERT_EQ(::chmod(dir.path().c_str(), c.folderMode), 0);

    expectWriteFails(dir, path, [&] { ProfileFile(path).writeInteger("CFG", "Serial", 2); });
    // existingText has no BaudRate, so this covers adding a key, where the line above covers
    // changing one.
    expectWriteFails(dir, path, [&] { ProfileFile(path).writeInteger("CFG", "BaudRate", 2); });
    if (c.fileMode >= 0) {
        EXPECT_EQ(modeOf(path), static_cast<mode_t>(c.fileMode));
    }
    // The test created the file and so owns it, which makes the owner bit 0400 the one that
    // counts. Modes 0200 and 0000 give the default 0, the readable ones the 1 from existingText.
    const bool readable = c.fileMode >= 0 && (c.fileMode & 0400);
    EXPECT_EQ(ProfileFile(path).readInteger("CFG", "Serial", 0), readable ? 1 : 0);  // unreadable: the default
}

// A writable file in a read-only folder still fails, since the atomic replace needs a new name in
// that folder. Mode 0200 fails although writing is allowed: the other lines cannot be read, so
// they could not be kept.
INSTANTIATE_TEST_SUITE_P(Cases, ProfileFileReadOnlyUser,
                         ::testing::Values(ReadOnlyCase{"ReadOnlyFileInWritableFolder", 0444, 0755},
                                           ReadOnlyCase{"WritableFileInReadOnlyFolder", 0644, 0555},
                                           ReadOnlyCase{"NoFileInReadOnlyFolder", -1, 0555},
                                           ReadOnlyCase{"UnreadableFile", 0200, 0755},
                                           ReadOnlyCase{"NoAccessAtAll", 0000, 0755}),
                         [](const auto &info) { return std::string(info.param.name); });

// ------------------------------------- read-only modes, for every user

std::string octal(mode_t mode)
{
    std::ostringstream out;
    // Padding to four digits turns 0 into "0000" and 0444 into "0444", which keeps the generated
    // test names even in length.
    out << std::setfill('0') << std::setw(4) << std::oct << mode;
    return out.str();
}

// A mode that lets nobody write makes the file read-only for everyone, root
// included. As root this runs as root; CTest runs it again as nobody.
class ProfileFileReadOnlyMode : public ::testing::TestWithParam<mode_t> {};

TEST_P(ProfileFileReadOnlyMode, WriteFailsForEveryUserAndTheFileStaysByteIdentical)
{
    const mode_t mode = GetParam();
    Scratch dir;
    const std::string path = dir.file("Z38.INI");
    putContent(path, existingText, mode);

    expectWriteFails(dir, path, [&] { ProfileFile(path).writeInteger("CFG", "Serial", 2); });     // present key
    expectWriteFails(dir, path, [&] { ProfileFile(path).writeBool("CFG", "Continuo", true); });   // absent key
    expectWriteFails(dir, path, [&] { ProfileFile(path).writeString("Nova", "DirPeso", "/p/"); });  // new section
    EXPECT_EQ(modeOf(path), mode);
}

// None of these modes has a bit of 0222 set. The execute bits in 0555 must not make a difference.
INSTANTIATE_TEST_SUITE_P(Modes, ProfileFileReadOnlyMode, ::testing::Values(0444, 0400, 0555, 0440, 0000),
                         [](const auto &info) { return "Mode" + octal(info.param); });

TEST(ProfileFileReadOnlyModeLink, ASymbolicLinkToAReadOnlyFileIsReadOnly)
{
    Scratch dir;
    putContent(dir.file("real.ini"), existingText, 0444);
    ASSERT_EQ(::symlink("real.ini", dir.file("Z38.INI").c_str()), 0);
    const std::string path = dir.file("Z38.INI");
    expectWriteFails(dir, path, [&] { ProfileFile(path).writeInteger("CFG", "Serial", 2); });
    // The snapshots in expectWriteFails looked at the link, not through it, so the bytes of the
    // target need a check of their own.
    EXPECT_EQ(contentOf(dir.file("real.ini")), existingText);
}

// Root still writes a file that some user may write: only a mode that lets
// nobody write counts as read-only.
TEST(ProfileFileAsRoot, WritesAFileThatSomeUserMayWrite)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "only root may write through another class's write bit";
    // Each mode has exactly one write bit: owner, group, others, and in 0464 the group again, this
    // time among read bits.
    for (const mode_t mode : {0200, 0020, 0002, 0464}) {
        SCOPED_TRACE("mode " + octal(mode));
        Scratch dir;
        ProfileFile file(dir.file("Z38.INI"));
        putContent(file.path(), existingText, mode);
        file.writeInteger("CFG", "Serial", 3);
        EXPECT_EQ(file.readInteger("CFG", "Serial", 0), 3);
        EXPECT_EQ(modeOf(file.path()), mode);
        EXPECT_EQ(namesIn(dir.path()), std::vector<std::string>{"Z38.INI"});
    }
}

// ------------------------------------ mounts of our own, hold for root

constexpr int notPermitted = 77;

// Runs `body` in a child process with a mount namespace of its own, where
// `mountFolder(folder)` changes what the folder is; returns the body's
// result (0 for success), or notPermitted when such mounts are not allowed.
template <typename Mount, typename Body>
int inOwnMounts(const std::string &folder, Mount mountFolder, Body body)
{
    const pid_t pid = ::fork();
    if (pid < 0)
        return -1;
    if (pid == 0) {
        // The new namespace starts as a copy whose mounts may still be shared with the parent's.
        // Making everything under "/" private first keeps the mount made by mountFolder from
        // spreading back, and it vanishes when the child ends.
        if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            !mountFolder(folder))
            ::_exit(notPermitted);
        // The child may leave only through _exit. Returning or throwing would carry on with the
        // rest of the test in a second process, destructors of its locals and gtest's report
        // included. For the same reason gtest checks inside body would be lost, so it reports by
        // number, and must not use 77 or 100 for its own results.
        try {
            ::_exit(body());
        } catch (...) {
            ::_exit(100);
        }
    }
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0)
        if (errno != EINTR)
            return -1;
    // A child that was ended by a signal has no exit code and counts as -1, which no caller takes
    // for success.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool readOnlyBind(const std::string &folder)
{
    // The first bind mount ignores MS_RDONLY, so the folder is bound onto itself and that mount is
    // then remounted read-only.
    return ::mount(folder.c_str(), folder.c_str(), nullptr, MS_BIND, nullptr) == 0 &&
           ::mount(nullptr, folder.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) == 0;
}

bool smallTmpfs(const std::string &folder)
{
    // The new file system covers whatever the folder held, and only the child sees it, so files
    // for the test have to be created inside the body.
    return ::mount("tmpfs", folder.c_str(), "tmpfs", 0, "size=64k,mode=0755") == 0;
}

// 0 when `write` fails with the path and `cause`; 1: no error, 2: another
// message or cause.
template <typename Write>
int failsWith(const std::string &path, std::errc cause, Write write)
{
    // Any other exception passes through and turns into exit code 100 in inOwnMounts.
    try {
        write();
        return 1;
    } catch (const ProfileWriteError &e) {
        return e.what() == "Unable to write to " + path && e.cause() == cause ? 0 : 2;
    }
}

TEST(ProfileFileMounted, ReadOnlyMountFailsEvenForRoot)
{
    Scratch dir, empty;
    const std::string path = dir.file("Z38.INI");
    const std::string newPath = empty.file("Z38.INI");
    putContent(path, existingText);
    const auto names = namesIn(dir.path());

    const int existing = inOwnMounts(dir.path(), readOnlyBind, [&] {
        return failsWith(path, std::errc::read_only_file_system,
                         [&] { ProfileFile(path).writeInteger("CFG", "Serial", 2); });
    });
    if (existing == notPermitted)
        GTEST_SKIP() << "a read-only bind mount is not permitted here (needs CAP_SYS_ADMIN)";
    EXPECT_EQ(existing, 0) << "1: no error, 2: another message or cause";
    // These checks run in the parent, where the folder is not mounted read-only, and see the same
    // files underneath.
    EXPECT_EQ(contentOf(path), existingText);
    EXPECT_EQ(namesIn(dir.path()), names);

    const int created = inOwnMounts(empty.path(), readOnlyBind, [&] {
        return failsWith(newPath, std::errc::read_only_file_system,
                         [&] { ProfileFile(newPath).writeInteger("CFG", "Serial", 2); });
    });
    EXPECT_EQ(created, 0);
    EXPECT_TRUE(namesIn(empty.path()).empty());
}

// The failure comes after the temporary file was made: it must go again.
TEST(ProfileFileMounted, FullDiskLeavesTheFileAndNoTemporary)
{
    Scratch dir;
    const std::string path = dir.file("Z38.INI");
    const int result = inOwnMounts(dir.path(), smallTmpfs, [&] {
        putContent(path, existingText);
        const int filler = ::open(dir.file("filler").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
        const std::string block(4096, 'f');
        // Whole blocks first, then single bytes, so that space too small for another 4096 bytes is
        // used up as well before the save is tried.
        while (::write(filler, block.data(), block.size()) > 0) {
        }
        while (::write(filler, block.data(), 1) > 0) {
        }
        ::close(filler);
        const int failed = failsWith(path, std::errc::no_space_on_device, [&] {
            ProfileFile(path).writeString("CFG", "DirPeso", std::string(3000, 'd'));
        });
        if (failed != 0)
            return failed;
        if (contentOf(path) != existingText)
            return 3;
        // The listing has to be taken in here, since the tmpfs is gone once the child exits.
        // "Z38.INI" sorts before "filler" because capitals come first.
        return namesIn(dir.path()) == std::vector<std::string>{"Z38.INI", "filler"} ? 0 : 4;
    });
    if (result == notPermitted)
        GTEST_SKIP() << "mounting a small tmpfs is not permitted here (needs CAP_SYS_ADMIN)";
    EXPECT_EQ(result, 0) << "1: no error, 2: another message or cause, 3: file changed, 4: a file left behind";
}

// ---------------------------------------------------- killed in mid-save

std::string renderSave(const std::vector<std::pair<std::string, std::string>> &values)
{
    std::string text = "; balança\r\n[Outra]\r\nChave=valor\r\n\r\n[CFG]\r\n";
    for (const auto &[key, value] : values)
        text += key + "=" + value + "\r\n";
    return text + "; fim\r\n\r\n[Depois]\r\nB=2\r\n";
}

// A file that some sequence of whole key writes produced: round n's first j
// keys over round n - 1's values (or round n complete).
bool isWholeSave(const std::string &content)
{
    // Serial names the round to try; a file without it reads as -1 and is not a whole save. With
    // Serial=5 the candidates are round 5 complete, then its first 1, 2 and more keys over the
    // values of round 4.
    const int round = platform::profile::readInteger(content, profilecrash::section, "Serial", -1);
    if (round < 0)
        return false;
    const auto current = profilecrash::roundValues(round);
    if (content == renderSave(current))
        return true;
    if (round == 0)
        return false;
    const auto previous = profilecrash::roundValues(round - 1);
    // Zero written keys would be the previous round complete, and the full count is the case
    // already compared above, so both ends are left out. Copying by position relies on both rounds
    // listing the same keys in the same order.
    for (std::size_t written = 1; written < current.size(); ++written) {
        auto mixed = previous;
        std::copy(current.begin(), current.begin() + static_cast<std::ptrdiff_t>(written), mixed.begin());
        if (content == renderSave(mixed))
            return true;
    }
    return false;
}

std::size_t temporariesIn(const std::string &folder)
{
    const auto names = namesIn(folder);
    return static_cast<std::size_t>(
        std::count_if(names.begin(), names.end(), [](const std::string &n) { return n.starts_with(".Z38.INI."); }));
}

// Runs the writer program with its standard output on a pipe, where each byte counts as one
// finished key write. The object owns the process and the read end of the pipe.
class WriterChild {
public:
    explicit WriterChild(const std::string &file)
    {
        int fds[2];
        // O_CLOEXEC closes both pipe ends when the child starts its program. The dup2 below makes
        // a copy without that flag, so the child keeps the write end as its standard output only.
        if (::pipe2(fds, O_CLOEXEC) != 0)
            throw std::runtime_error("pipe2");
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
        const std::string program = PROFILE_WRITER_CHILD;
        char *argv[] = {const_cast<char *>(program.c_str()), const_cast<char *>(file.c_str()), nullptr};
        const int error = ::posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv, environ);
        posix_spawn_file_actions_destroy(&actions);
        ::close(fds[1]);
        // The parent's write end is closed by now. Were it still open, read would never report the
        // end of the pipe and awaitWrites would hang on a child that had died.
        progress_ = fds[0];
        if (error != 0)
            throw std::runtime_error("cannot start " + program + ": " + std::strerror(error));
    }
    ~WriterChild()
    {
        // Does nothing if the child was already reaped; after a failed assertion it stops a writer
        // that is still running.
        kill();
        ::close(progress_);
    }

    // Waits until the child has finished `count` more key writes; false when
    // it ended first.
    bool awaitWrites(int count)
    {
        char buffer[64];
        while (count > 0) {
            // Asks for no more than count bytes, so progress beyond the request stays in the pipe
            // for the next call. A count of 0 skips the loop, and the kill may then come before
            // the first write.
            const ssize_t n = ::read(progress_, buffer, std::min<std::size_t>(sizeof buffer, static_cast<std::size_t>(count)));
            if (n > 0)
                count -= static_cast<int>(n);
            else if (n == 0 || errno != EINTR)
                return false;
        }
        return true;
    }

    // SIGKILL, reaped; true when the signal is what ended it.
    bool kill()
    {
        if (pid_ <= 0)
            return false;
        ::kill(pid_, SIGKILL);
        int status = 0;
        while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
        }
        // Forgetting the pid keeps a second call from signalling an unrelated process that has
        // since been given the same number.
        pid_ = -1;
        // A child that ended by itself before the signal still shows its own exit status, so the
        // result is false.
        return WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
    }

private:
    pid_t pid_ = -1;
    int progress_ = -1;
};

TEST(ProfileFileCrash, AKilledWriterLeavesAWholeFile)
{
    Scratch dir;
    const std::string path = dir.file("Z38.INI");
    putContent(path, renderSave(profilecrash::roundValues(0)), 0640);

    // The seed repeats the chosen counts, but not the exact instant at which a kill lands.
    const unsigned seed = std::random_device{}();
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> writesBeforeKill(0, 24);
    int leftovers = 0;
    // The file is not reset between kills, so each writer starts from what the last one left.
    for (int kill = 0; kill < 200; ++kill) {
        WriterChild child(path);
        ASSERT_TRUE(child.awaitWrites(writesBeforeKill(random))) << "the writer ended by itself";
        ASSERT_TRUE(child.kill());

        const std::string content = contentOf(path);
        ASSERT_TRUE(isWholeSave(content)) << "after kill " << kill << ":\n" << content;
        const std::size_t temporaries = temporariesIn(dir.path());
        // A save removes temporaries that no writer holds, so leftovers of killed writers must not
        // pile up.
        ASSERT_LE(temporaries, 1u) << "after kill " << kill;
        leftovers += static_cast<int>(temporaries);
    }
    // Only recorded, not checked, since it depends on where the kills happened to land.
    RecordProperty("kills_that_left_a_temporary", leftovers);

    ProfileFile file(path);
    const std::string before = contentOf(path);
    // Writes back the value that is already there: the bytes must stay the same, yet a temporary
    // left by the last kill still has to go.
    file.writeString("CFG", "Serial", file.readString("CFG", "Serial", ""));
    EXPECT_EQ(contentOf(path), before);
    EXPECT_EQ(namesIn(dir.path()), std::vector<std::string>{"Z38.INI"});
    EXPECT_EQ(modeOf(path), 0640u);
}

}  // namespace
