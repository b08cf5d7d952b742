// The port map ports.conf: its lines, what a rewrite keeps, reading the
// file, and where it stands among the ways to name a port's device.
#include "driver/PortMap.h"
#include "driver/os/posix/PortMapRefusal.h"
#include "driver/PortTarget.h"
#include "driver/PortDevicePath.h"
#include "tests/support/TestSupport.h"

#include <fstream>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace z38driver;
using testsupport::TempDir;

namespace {

// One text for the parser and what must come of it: the devices by port number, and the lines it
// must report as problems. A line can appear in neither, as blank and comment lines do.
struct ParseCase {
    const char *name;
    std::string text;
    std::map<int32_t, std::string> devices;
    // Line numbers count from 1 and include blank and comment lines. A repeated port is listed
    // here too, although its first mapping stands.
    std::vector<std::size_t> badLines;
};

class ParsePortMapTest : public ::testing::TestWithParam<ParseCase> {};

TEST_P(ParsePortMapTest, ReadsTheLines)
{
    const ParseCase &c = GetParam();
    const PortMap map = parsePortMap(c.text);
    EXPECT_EQ(map.devices, c.devices);
    std::vector<std::size_t> bad;
    // Only the numbers and their order are compared here. The wording of a problem is pinned by
    // ProblemsNeverRepeatTheLine and ProtocolsOfTheMappedPorts.
    for (const PortMapProblem &problem : map.problems)
        bad.push_back(problem.line);
    EXPECT_EQ(bad, c.badLines);
}

const std::string byId = "/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A10K3XYZ-if00-port0";

// A '#' opens a comment only after a blank or at the start of the value: "/dev/a#b" stays whole,
// while "COM3=# nothing" leaves an empty device. The comment goes before the sign is looked for,
// so "COM2 /dev/x # a=b" has no '='. Port numbers run from 1 to 9999 without leading zeros.
// NulBytes passes its length because a plain C string would end at the NUL: 14 characters for the
// first line and 11 for the second, which is left without its line end.
INSTANTIATE_TEST_SUITE_P(
    Lines, ParsePortMapTest,
    ::testing::Values(
        ParseCase{"Empty", "", {}, {}},
        ParseCase{"CommentsAndBlankLines", "# Balança do caixa 1\n\n   \t\n  # indented\nCOM1=" + byId + "\n",
                  {{1, byId}}, {}},
        ParseCase{"BlanksAroundTheSignAndTrailingComment", "  COM2 = /dev/ttyUSB1   # caixa 2\r\nCOM3=/dev/a#b\n",
                  {{2, "/dev/ttyUSB1"}, {3, "/dev/a#b"}}, {}},
        ParseCase{"AnyCaseAndLastLineWithoutEnd", "com4=/dev/ttyS9\nCoM12=/dev/ttyACM0", {{4, "/dev/ttyS9"}, {12, "/dev/ttyACM0"}}, {}},
        ParseCase{"NotAPortName", "LPT1=/dev/lp0\nCOM=/dev/x\nCOM0=/dev/x\nCOM01=/dev/x\nCOM10000=/dev/x\nCOM1x=/dev/x\n"
                  "=/dev/x\nCOM9999=/dev/ok\n",
                  {{9999, "/dev/ok"}}, {1, 2, 3, 4, 5, 6, 7}},
        ParseCase{"NoSign", "COM1 /dev/ttyS0\nCOM2 /dev/x # a=b\n", {}, {1, 2}},
        ParseCase{"BadDevice", "COM1=\nCOM2=ttyUSB0\nCOM3=# nothing\nCOM4=/dev/tty\x01x\nCOM5=/dev/ok\n",
                  {{5, "/dev/ok"}}, {1, 2, 3, 4}},
        ParseCase{"FirstMappingHolds", "COM1=/dev/first\nCOM2=/dev/two\ncom1=/dev/second\n",
                  {{1, "/dev/first"}, {2, "/dev/two"}}, {3}},
        ParseCase{"BadLineDoesNotTakeThePort", "COM1=relative\nCOM1=/dev/good\n", {{1, "/dev/good"}}, {1}},
        ParseCase{"CrEndsTheFile", "COM2=/dev/b\r", {{2, "/dev/b"}}, {}},
        ParseCase{"NulBytes", std::string("COM1=/dev/a\0b\nCOM2=/dev/c\n", 25), {{2, "/dev/c"}}, {1}}),
    [](const auto &info) { return std::string(info.param.name); });

// The file may be one its reader was never meant to show: a problem says
// where and why, never what the line holds.
TEST(PortMapTest, ProblemsNeverRepeatTheLine)
{
    // The three bad lines fail for different reasons: no '=', something other than a port name
    // before it, and a long run without a sign. An escape sequence is among them because a message
    // that copied it would send it to the terminal.
    const PortMap map = parsePortMap("\n\nroot:$6$secret:19000 /dev/\x1b[31mred\nsecret=/dev/x\n" +
                                     std::string(200, 'x') + "\n");
    // An assertion that stops the test, since the lines below index into the problems.
    ASSERT_EQ(map.problems.size(), 3u);
    // The two empty lines at the top are counted, which makes the first bad line number 3.
    EXPECT_EQ(describe(map.problems[0]), "line 3 ignored: no '=' between the port and the device");
    EXPECT_EQ(describe(map.problems[1]), "line 4 ignored: no port name (COM1, COM2, ...) before '='");
    // The whole list is searched, so the third problem, whose wording is not pinned above, is
    // covered as well.
    for (const PortMapProblem &problem : map.problems) {
        EXPECT_EQ(describe(problem).find("secret"), std::string::npos) << describe(problem);
        EXPECT_EQ(describe(problem).find("xxx"), std::string::npos) << describe(problem);
    }
}

// A rewrite of the whole file text: the mapping of one port goes in, and the result is compared
// byte for byte. A refusal can be told by an empty result because a rewrite that succeeds holds at
// least the port's own line.
struct RewriteCase {
    const char *name;
    std::string before;
    int32_t port;
    std::string device;
    std::string after;  // empty: refused
};

class WithPortMappedTest : public ::testing::TestWithParam<RewriteCase> {};

TEST_P(WithPortMappedTest, KeepsEveryOtherLine)
{
    const RewriteCase &c = GetParam();
    // No protocol is passed, and none is written: the line is then the device alone, which reads
    // back as enq-stx5.
    EXPECT_EQ(withPortMapped(c.before, c.port, c.device), c.after);
}

// The port's first line is replaced where it stands, and its later ones go, bad ones included: of
// COM1, COM2, COM1, COM1 only the new COM1 and the old COM2 remain. Blanks before the name and
// around '=' are not kept, but the comment and the blanks before it are. A new line takes the
// file's line end, so "COM2=/dev/b\r" is completed to "\r\n" and the added line ends the same way.
// A device is refused when reading the line back would give another one: cut at " #", trimmed of
// its last blank, or split into a second mapping.
INSTANTIATE_TEST_SUITE_P(
    Rewrites, WithPortMappedTest,
    ::testing::Values(
        RewriteCase{"NewFile", "", 1, byId, "COM1=" + byId + "\n"},
        RewriteCase{"Appended", "# caixa\nCOM2=/dev/ttyUSB1\n", 1, "/dev/x", "# caixa\nCOM2=/dev/ttyUSB1\nCOM1=/dev/x\n"},
        RewriteCase{"AppendedAfterALastLineWithoutEnd", "COM2=/dev/b", 1, "/dev/x", "COM2=/dev/b\nCOM1=/dev/x\n"},
        RewriteCase{"ReplacedInPlaceWithItsComment", "# top\n com1 = /dev/old   # caixa 1\r\nCOM2=/dev/b\n", 1,
                    "/dev/new", "# top\nCOM1=/dev/new   # caixa 1\r\nCOM2=/dev/b\n"},
        RewriteCase{"LaterLinesOfThePortDropped", "COM1=/dev/a\nCOM2=/dev/b\nCOM1=/dev/c\nCOM1 = bad\n", 1, "/dev/x",
                    "COM1=/dev/x\nCOM2=/dev/b\n"},
        RewriteCase{"BadLineOfThePortReplaced", "COM3=relative\n", 3, "/dev/x", "COM3=/dev/x\n"},
        RewriteCase{"OtherBadLinesKept", "junk line\nCOM0=/dev/z\n", 2, "/dev/x", "junk line\nCOM0=/dev/z\nCOM2=/dev/x\n"},
        RewriteCase{"LastLineEndedByCr", "COM2=/dev/b\r", 1, "/dev/x", "COM2=/dev/b\r\nCOM1=/dev/x\r\n"},
        RewriteCase{"CrLfFileGetsCrLf", "# a\r\nCOM2=/dev/b\r\n", 1, "/dev/x", "# a\r\nCOM2=/dev/b\r\nCOM1=/dev/x\r\n"},
        RewriteCase{"RelativeDeviceRefused", "COM1=/dev/a\n", 1, "ttyUSB0", ""},
        RewriteCase{"DeviceThatWouldReadAsCommentRefused", "", 1, "/dev/a #b", ""},
        RewriteCase{"DeviceWithTrailingBlankRefused", "", 1, "/dev/a ", ""},
        RewriteCase{"DeviceWithLineEndRefused", "", 1, "/dev/a\nCOM2=/dev/b", ""},
        RewriteCase{"PortOutOfRangeRefused", "", 0, "/dev/a", ""}),
    [](const auto &info) { return std::string(info.param.name); });

// What follows "COMn=" (and the value of Z38_COM<n>): the device, then the
// protocol and its unit.
struct TargetCase {
    const char *name;
    std::string text;
    std::string device;       // empty: refused
    // The default is the protocol a text without protocol= must get, so a case names one only when
    // its text does.
    const char *protocol = "enq-stx5";
    std::optional<WeightUnit> unit = std::nullopt;
    // Nothing means that the text has no settle=. That is not the same as settle=0, which must
    // come back as zero milliseconds.
    std::optional<std::chrono::milliseconds> settle = std::nullopt;
};

class PortTargetTest : public ::testing::TestWithParam<TargetCase> {};

TEST_P(PortTargetTest, ReadsDeviceAndProtocol)
{
    const TargetCase &c = GetParam();
    const PortTarget target = parsePortTarget(c.text);
    // A refused text needs only some problem. Its protocol is not looked at, and which problem it
    // was is not compared.
    if (c.device.empty()) {
        EXPECT_NE(target.problem, "") << target.device;
        return;
    }
    EXPECT_EQ(target.problem, "");
    EXPECT_EQ(target.device, c.device);
    EXPECT_EQ(target.protocol.wire->name, c.protocol);
    EXPECT_EQ(target.protocol.options.unit, c.unit);
    EXPECT_EQ(target.protocol.options.settle, c.settle);
    // What --map writes reads back the same.
    const PortTarget again = parsePortTarget(portTargetText(target.device, target.protocol));
    EXPECT_EQ(again.device, target.device);
    EXPECT_TRUE(again.protocol == target.protocol);
}

// A word after the device counts as a setting when it has the form key=value: "/dev/odd name" is
// all device, while "speed=9600" is an unknown setting and refuses the line. Settings come in
// either order, parted by blanks or tabs, each at most once and in exact case. A unit is accepted
// with w-poll but not with s-si or the default protocol, and settle with stream but not with those
// two. Settle is a bare number of milliseconds: 0 and 1000 pass, while 1001, -5 and "50ms" do not.
INSTANTIATE_TEST_SUITE_P(
    Targets, PortTargetTest,
    ::testing::Values(
        TargetCase{"DeviceAlone", "/dev/ttyUSB0", "/dev/ttyUSB0"},
        TargetCase{"DeviceWithBlanksKept", "/dev/odd name", "/dev/odd name"},
        TargetCase{"EqualsInsideTheDevice", "/dev/a=b", "/dev/a=b"},
        TargetCase{"Protocol", "/dev/ttyUSB0 protocol=s-si", "/dev/ttyUSB0", "s-si"},
        TargetCase{"EachProtocol", "/dev/x  protocol=enq-ack-dc1  ", "/dev/x", "enq-ack-dc1"},
        TargetCase{"UnitForWPoll", "/dev/x protocol=w-poll unit=g", "/dev/x", "w-poll", WeightUnit::Grams},
        TargetCase{"UnitFirst", "/dev/x unit=kg\tprotocol=w-poll", "/dev/x", "w-poll", WeightUnit::Kilograms},
        TargetCase{"UnknownProtocol", "/dev/x protocol=toledo", ""},
        TargetCase{"ProtocolInWrongCase", "/dev/x protocol=S-SI", ""},
        TargetCase{"EmptyProtocol", "/dev/x protocol=", ""},
        TargetCase{"ProtocolTwice", "/dev/x protocol=s-si protocol=stream", ""},
        TargetCase{"UnknownSetting", "/dev/x speed=9600", ""},
        TargetCase{"UnitOtherThanGOrKg", "/dev/x protocol=w-poll unit=lb", ""},
        TargetCase{"UnitForAProtocolThatSendsIt", "/dev/x protocol=s-si unit=g", ""},
        TargetCase{"UnitWithoutProtocol", "/dev/x unit=g", ""},
        TargetCase{"SettleForStream", "/dev/x settle=120 protocol=stream", "/dev/x", "stream", std::nullopt,
                   std::chrono::milliseconds(120)},
        TargetCase{"NoSettleForStream", "/dev/x protocol=stream settle=0", "/dev/x", "stream", std::nullopt,
                   std::chrono::milliseconds(0)},
        TargetCase{"LongestSettle", "/dev/x protocol=stream settle=1000", "/dev/x", "stream", std::nullopt,
                   std::chrono::milliseconds(1000)},
        TargetCase{"SettleTooLong", "/dev/x protocol=stream settle=1001", ""},
        TargetCase{"SettleNegative", "/dev/x protocol=stream settle=-5", ""},
        TargetCase{"SettleWithUnit", "/dev/x protocol=stream settle=50ms", ""},
        TargetCase{"SettleEmpty", "/dev/x protocol=stream settle=", ""},
        TargetCase{"SettleTwice", "/dev/x protocol=stream settle=50 settle=60", ""},
        TargetCase{"SettleForAProtocolThatIsAsked", "/dev/x protocol=s-si settle=50", ""},
        TargetCase{"SettleWithoutProtocol", "/dev/x settle=50", ""}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(PortMapTest, ProtocolsOfTheMappedPorts)
{
    // COM3 names an unknown protocol, which costs it the device as well: the port is not opened
    // with the default protocol instead.
    const PortMap map = parsePortMap("COM1=/dev/a protocol=stream # caixa\nCOM2=/dev/b\nCOM3=/dev/c protocol=nope\n"
                                     "COM4 = /dev/d protocol=w-poll unit=g\n");
    EXPECT_EQ(map.devices, (std::map<int32_t, std::string>{{1, "/dev/a"}, {2, "/dev/b"}, {4, "/dev/d"}}));
    // Each mapped port has an entry here, even one whose line names no protocol: COM2 gets
    // enq-stx5.
    ASSERT_EQ(map.protocols.size(), 3u);
    EXPECT_EQ(map.protocols.at(1).wire->name, "stream");
    EXPECT_EQ(map.protocols.at(2).wire->name, "enq-stx5");
    EXPECT_EQ(map.protocols.at(4).options.unit, WeightUnit::Grams);
    ASSERT_EQ(map.problems.size(), 1u);
    EXPECT_EQ(map.problems[0].line, 3u);
    EXPECT_EQ(map.problems[0].why, "unknown protocol after protocol=");
}

TEST(PortMapTest, MappingWithAProtocolWritesItAndKeepsTheComment)
{
    // The empty braces leave unit and settle unset, so the line written below has protocol= and no
    // further setting.
    const ProtocolChoice sSi{findProtocol("s-si"), {}};
    // The protocol goes between the device and the comment. After the '#' it would be read as part
    // of the comment and lost.
    EXPECT_EQ(withPortMapped("COM1=/dev/old   # caixa 1\nCOM2=/dev/b\n", 1, "/dev/new", sSi),
              "COM1=/dev/new protocol=s-si   # caixa 1\nCOM2=/dev/b\n");
    const ProtocolChoice grams{findProtocol("w-poll"), {WeightUnit::Grams}};
    // The unit has to be written along with the protocol, or the line would read back as a w-poll
    // port without one.
    EXPECT_EQ(withPortMapped("", 2, "/dev/x", grams), "COM2=/dev/x protocol=w-poll unit=g\n");
    // A device that would read back as a setting is refused.
    EXPECT_EQ(withPortMapped("", 1, "/dev/x unit=g", sSi), "");
}

TEST(PortMapFileTest, MissingFileIsAnEmptyMapWithoutProblem)
{
    const TempDir dir;
    const PortMapFile file = readPortMapFile(dir.file("ports.conf"));
    // A missing file is told from a refused one by this flag together with the problem: here false
    // and empty, for a refused file true with a reason.
    EXPECT_FALSE(file.found);
    EXPECT_EQ(file.problem, "");
    EXPECT_TRUE(file.map.devices.empty());
}

TEST(PortMapFileTest, ReadsTheFile)
{
    const TempDir dir;
    // The stream is a temporary, so it is flushed and closed at the end of this statement and the
    // file is complete before it is read.
    std::ofstream(dir.file("ports.conf")) << "# caixa\nCOM2=/dev/ttyUSB7\nbad\n";
    const PortMapFile file = readPortMapFile(dir.file("ports.conf"));
    EXPECT_TRUE(file.found);
    EXPECT_EQ(file.problem, "");
    EXPECT_EQ(file.map.devices, (std::map<int32_t, std::string>{{2, "/dev/ttyUSB7"}}));
    // A bad line is a problem of the map, not of the file: the file's own problem stays empty and
    // the good lines still count.
    EXPECT_EQ(file.map.problems.size(), 1u);
}

// What is not a port map a person wrote is not read, and never makes the
// open wait: a FIFO, a folder, a file beyond the size bound.
TEST(PortMapFileTest, RefusesWhatIsNoPortMap)
{
    const TempDir dir;
    // Opening a FIFO for reading normally blocks until a writer comes, and none does here. A
    // reader that waited would hang this test, not fail it.
    ASSERT_EQ(mkfifo(dir.file("fifo").c_str(), 0600), 0);
    ASSERT_EQ(mkdir(dir.file("folder").c_str(), 0700), 0);
    // The text starts with a valid mapping and is 12 bytes over the bound. A reader that took only
    // the first part would map COM1, which the check for empty devices would show.
    std::ofstream(dir.file("large")) << "COM1=/dev/x\n" << std::string(portMapMaxSize, '#');
    for (const char *name : {"fifo", "folder", "large"}) {
        const PortMapFile file = readPortMapFile(dir.file(name));
        EXPECT_NE(file.problem, "") << name;
        EXPECT_TRUE(file.map.devices.empty()) << name;
    }
}

// The mode holds the file type as well as the permission bits. The owner is the file's and the
// user is the one who would read it.
struct RefusalCase {
    const char *name;
    mode_t mode;
    uid_t owner;
    uid_t user;
    bool refused;
};

class PortMapRefusalTest : public ::testing::TestWithParam<RefusalCase> {};

TEST_P(PortMapRefusalTest, TrustsOnlyAFileNoOneElseControls)
{
    const RefusalCase &c = GetParam();
    // The structure is filled by hand, so owners and types can be tried without being root or
    // making such files. The fields not set here stay zero.
    struct stat info{};
    info.st_mode = c.mode;
    info.st_uid = c.owner;
    // An empty refusal means that the file may be read.
    EXPECT_EQ(!portMapRefusal(info, c.user).empty(), c.refused) << portMapRefusal(info, c.user);
}

// The owner must be the reader or root. That does not work the other way: a user's file is refused
// when root reads it. Write permission for the group or for others refuses the file whoever owns
// it, so 0644 passes where 0664 and 0646 do not. Anything but a regular file is refused, even one
// of the reader's own.
INSTANTIATE_TEST_SUITE_P(
    Owners, PortMapRefusalTest,
    ::testing::Values(RefusalCase{"Own", S_IFREG | 0644, 1000, 1000, false},
                      RefusalCase{"OwnPrivate", S_IFREG | 0600, 1000, 1000, false},
                      RefusalCase{"RootsForAUser", S_IFREG | 0644, 0, 1000, false},
                      RefusalCase{"RootsForRoot", S_IFREG | 0600, 0, 0, false},
                      RefusalCase{"AnotherUsersForAUser", S_IFREG | 0644, 1001, 1000, true},
                      RefusalCase{"AUsersForRoot", S_IFREG | 0644, 1000, 0, true},
                      RefusalCase{"WorldWritable", S_IFREG | 0666, 1000, 1000, true},
                      RefusalCase{"WorldWritableRoots", S_IFREG | 0646, 0, 0, true},
                      RefusalCase{"GroupWritable", S_IFREG | 0664, 1000, 1000, true},
                      RefusalCase{"Link", S_IFLNK | 0777, 1000, 1000, true},
                      RefusalCase{"Fifo", S_IFIFO | 0644, 1000, 1000, true},
                      RefusalCase{"Folder", S_IFDIR | 0755, 1000, 1000, true},
                      RefusalCase{"Device", S_IFCHR | 0644, 0, 0, true}),
    [](const auto &info) { return std::string(info.param.name); });

// Files placed for whoever reads them next, root included: none is read,
// each refusal says why, and no line of what it leads to is kept.
TEST(PortMapFileTest, RefusesWhatSomeoneElseControls)
{
    const TempDir dir;
    // The first line is a valid mapping, so a file that was read after all would show as a device.
    // The second gives the messages a word that must not turn up in them.
    const std::string secret = "COM1=/dev/ttyS0\nroot:$6$secret\n";
    std::ofstream(dir.file("root-only")) << secret;
    ASSERT_EQ(chmod(dir.file("root-only").c_str(), 0600), 0);
    ASSERT_EQ(symlink(dir.file("root-only").c_str(), dir.file("link").c_str()), 0);
    // A link may be made before its target exists, which is how the two can point at each other.
    ASSERT_EQ(symlink(dir.file("loop-a").c_str(), dir.file("loop-b").c_str()), 0);
    ASSERT_EQ(symlink(dir.file("loop-b").c_str(), dir.file("loop-a").c_str()), 0);
    // The link exists although its target does not, so this must be reported as a refusal and not
    // pass for a missing file.
    ASSERT_EQ(symlink(dir.file("nowhere").c_str(), dir.file("dangling").c_str()), 0);
    std::ofstream(dir.file("world-writable")) << secret;
    // The mode is set after the file is made because the umask would usually take the write bits
    // away on creation.
    ASSERT_EQ(chmod(dir.file("world-writable").c_str(), 0666), 0);
    std::ofstream(dir.file("group-writable")) << secret;
    ASSERT_EQ(chmod(dir.file("group-writable").c_str(), 0664), 0);
    // The file "root-only" is left out: it is the target of "link" and also the one that must be
    // readable at the end.
    std::vector<std::string> names = {"link", "loop-a", "dangling", "world-writable", "group-writable"};
    // Another user's file, as root sees one (only root may give a file away).
    if (geteuid() == 0) {
        std::ofstream(dir.file("nobodys")) << secret;
        ASSERT_EQ(chown(dir.file("nobodys").c_str(), 65534, 65534), 0);
        names.push_back("nobodys");
    }
    for (const std::string &name : names) {
        const PortMapText text = readPortMapText(dir.file(name));
        EXPECT_TRUE(text.found) << name;
        EXPECT_NE(text.problem, "") << name;
        EXPECT_NE(text.problem.find("not read"), std::string::npos) << name << ": " << text.problem;
        EXPECT_EQ(text.text, "") << name;
        EXPECT_EQ(text.problem.find("secret"), std::string::npos) << name;
        // The same refusal has to hold through the reader that also parses, which must end with no
        // device.
        EXPECT_TRUE(readPortMapFile(dir.file(name)).map.devices.empty()) << name;
    }
    // The same content, the user's own and private, is read.
    EXPECT_EQ(readPortMapFile(dir.file("root-only")).map.devices.size(), 1u);
}

TEST(PortMapTest, VariableThenMapThenDefault)
{
    const std::map<int32_t, std::string> mapped = {{1, "/dev/serial/by-id/a"}, {3, "/dev/ttyACM0"}};
    // A value in the variable wins over the map, even for a port the map names.
    EXPECT_EQ(devicePathForPort(1, "/dev/ttyUSB0", mapped), "/dev/ttyUSB0");
    // An empty variable counts as one that is not set, so the map decides as it does for a null
    // pointer below.
    EXPECT_EQ(devicePathForPort(1, "", mapped), "/dev/serial/by-id/a");
    EXPECT_EQ(devicePathForPort(1, nullptr, mapped), "/dev/serial/by-id/a");
    // The default numbers from zero where the ports number from one: COM2 is /dev/ttyS1.
    EXPECT_EQ(devicePathForPort(2, nullptr, mapped), "/dev/ttyS1");
    EXPECT_EQ(devicePathForPort(3, nullptr, mapped), "/dev/ttyACM0");
    // Port 0 has no device even when the map holds an entry for it: the range is checked first.
    EXPECT_EQ(devicePathForPort(0, nullptr, {{0, "/dev/x"}}), std::nullopt);
}

// The board's port only for a port no port map names: a line meant for
// the port that was ignored, or a map that could not be used, refuses it.
TEST(PortMapTest, BoardsPortOnlyWhenNoMapNamesThePort)
{
    // Each bad line fails in its own way: a relative device, no '=', a port already mapped, an
    // unknown protocol. The line for COM3 has no sign and must still be taken as meant for COM3.
    const PortMap map = parsePortMap("COM1=/dev/ttyUSB0\n"
                                     "COM2=relative\n"
                                     "COM3 /dev/ttyUSB3\n"
                                     "COM1=/dev/ttyUSB1\n"
                                     "COM6=/dev/ttyUSB6 protocol=none-such\n");
    EXPECT_EQ(deviceOfPort(1, nullptr, map).device, "/dev/ttyUSB0");  // its later duplicate is no refusal
    for (const int32_t port : {2, 3, 6}) {
        const PortDevice refused = deviceOfPort(port, nullptr, map);
        EXPECT_EQ(refused.device, std::nullopt) << port;
        // The reason for the ignored line may follow this text, so only the part that names the
        // port and the file is looked for.
        EXPECT_NE(refused.refusal.find("COM" + std::to_string(port) + " has no device: its line in ports.conf is ignored"),
                  std::string::npos)
            << refused.refusal;
        // The variable is the way out of a refusal: with a device named there, the ignored line no
        // longer matters.
        EXPECT_EQ(deviceOfPort(port, "/dev/ttyUSB9", map).device, "/dev/ttyUSB9") << port;
    }
    // No line of the map is meant for COM4, good or bad, so it falls back to the board's fourth
    // port.
    EXPECT_EQ(deviceOfPort(4, nullptr, map).device, "/dev/ttyS3");
    EXPECT_EQ(deviceOfPort(4, nullptr, map).refusal, "");

    PortMap unusable;
    // A text here marks the whole map as unusable. What it would have said about a port is
    // unknown, so even COM4, which got the board's port above, is refused.
    unusable.unusable = "/opt/z38/ports.conf is a symbolic link: not read";
    EXPECT_EQ(deviceOfPort(4, nullptr, unusable).device, std::nullopt);
    EXPECT_EQ(deviceOfPort(4, nullptr, unusable).refusal,
              "COM4 has no device: /opt/z38/ports.conf is a symbolic link: not read; correct it, or name the device "
              "in Z38_COM4");
    // The variable does not depend on the map, so it still gives a device when the map is
    // unusable.
    EXPECT_EQ(deviceOfPort(4, "/dev/ttyUSB4", unusable).device, "/dev/ttyUSB4");
    EXPECT_EQ(deviceOfPort(0, nullptr, unusable).device, std::nullopt);
}

}  // namespace
