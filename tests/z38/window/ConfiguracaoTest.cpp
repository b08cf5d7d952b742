// Z38.INI and the main window: loading at creation into the controls (and
// resuming hidden and continuous reading), saving at destruction, against the
// scripted driver, headless. Each case works in a folder of its own, which
// the window takes as its program folder.
#include "platform/core/ProfileFile.h"
#include "tests/support/ScriptedDriver.h"
#include "tests/support/TestSupport.h"
#include "z38/window/UPrincipal.h"
#include "tests/z38/window/WindowControls.h"
#include "tests/z38/window/WindowFixture.h"

#include <QDir>
#include <QFile>
#include <QPushButton>
#include <QStringDecoder>
#include <QTest>
#include <QTimer>

#include <memory>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

using scripted::Entry;

namespace {

// "<prog>" in a table's texts stands for the case's program folder.
constexpr char programFolderMark[] = "<prog>";

// The text is taken by value, so the table's own copy keeps its mark. The folder put in ends with
// "/", which is why the expected lines need no separator after the mark.
QByteArray withProgramFolder(QByteArray text, const QByteArray &folder)
{
    return text.replace(programFolderMark, folder);
}

// A file that cannot be opened gives no value, while an empty file gives an empty array; the tests
// rely on telling the two apart.
std::optional<QByteArray> contentOf(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    return file.readAll();
}

// Replaces earlier content; a short write counts as failure, so a test does not go on with half a
// file.
bool putContent(const QString &path, const QByteArray &content)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(content) == content.size();
}

// A key of the CFG section in a saved text, as the reader sees it.
QByteArray savedValue(const QByteArray &text, const char *key)
{
    // Goes through the program's own profile reader, so case and quotes are treated as in loading.
    // A key that is absent gives a mark of its own and is not confused with an empty value.
    const auto value = platform::profile::findValue(text.toStdString(), "CFG", key);
    return value ? QByteArray::fromStdString(*value) : QByteArray("<missing>");
}

QList<int> argumentsOf(const scripted::Call &call)
{
    return QList<int>(call.arguments.begin(), call.arguments.end());
}

// The result holds copies in call order, so it stays usable while the driver goes on recording.
std::vector<scripted::Call> callsOf(const scripted::ScriptedDriver &driver, Entry entry)
{
    std::vector<scripted::Call> found;
    for (const scripted::Call &call : driver.calls())
        if (call.entry == entry)
            found.push_back(call);
    return found;
}

// Used in both directions: as input it makes putIni write nothing, and as a result it says that no
// file could be read. Only its difference from the tables' real contents matters.
const QByteArray noFile = "<no file>";

// A whole file in CR LF lines.
QByteArray crlf(const QList<QByteArray> &lines)
{
    QByteArray text;
    for (const QByteArray &line : lines)
        text += line + "\r\n";
    return text;
}

}  // namespace

// Qt Test runs each private slot as a test and repeats it for every row that the slot of the same
// name ending in _data supplies. Creating a window loads Z38.INI and destroying it saves, so a
// case writes the file and scripts the driver first, then makes the window, and looks at the saved
// file after the window is gone.
class ConfiguracaoTest : public QObject, private WindowFixture {
    Q_OBJECT

private:
    // The case's program folder, ending with "/", as bytes.
    QByteArray programFolder() const { return QByteArray::fromStdString(programFolderBytes()); }
    // The path starts as bytes and is decoded by Qt's file name rules, so that QFile turns it back
    // into the same name.
    QString iniPath() const { return QFile::decodeName(QByteArray::fromStdString(folder->file("Z38.INI"))); }

    // Must run before makeWindow, since the file is read at creation. A failed QVERIFY here
    // records the failure but returns only from this helper; the calling test goes on.
    void putIni(const QByteArray &text)
    {
        if (text != noFile)
            QVERIFY(putContent(iniPath(), withProgramFolder(text, programFolder())));
    }

    // The operator confirms `folder` in the folder chooser.
    void chooseFolder(const WindowControls &c, const QString &folder)
    {
        // The answer is set before the click because the chooser is asked during it.
        chooser.answer = folder;
        c.btnDir->click();
        QCOMPARE(c.edDir->text(), folder);
    }

    // The file after a window that was created on it has been destroyed.
    QByteArray savedAfter(std::unique_ptr<TfrPrincipal> &window)
    {
        // The save happens in the window's destructor, so the file is read only afterwards. The
        // caller's pointer is null from here on, and the control pointers taken from that window
        // must not be used again.
        window.reset();
        return contentOf(iniPath()).value_or(noFile);
    }

private slots:
    // Qt Test calls this before every test and every table row, so boxes, driver calls and files
    // of one row cannot show up in the next.
    void init() { resetFixture(); }

    // What each file puts into the controls; a missing or malformed value is
    // its default, silently, and nothing touches the driver.
    void loading_data()
    {
        QTest::addColumn<QByteArray>("ini");
        QTest::addColumn<QList<int>>("indices");  // rgPorta, rgBaudRate, rgParidade, rgDataBits, rgOpcoesDiponibilizar
        QTest::addColumn<bool>("hidden");
        QTest::addColumn<QByteArray>("dirPeso");  // edDir, its hint, and the folder each reading passes

        // Parity is the one group whose default is not the first item: index 2.
        const QList<int> defaults{0, 0, 2, 0, 0};
        auto cfg = [](const QByteArray &keys) { return "[CFG]\r\n" + keys; };

        QTest::newRow("no file") << noFile << defaults << false << QByteArray("<prog>");
        QTest::newRow("empty file") << QByteArray() << defaults << false << QByteArray("<prog>");
        QTest::newRow("all keys") << crlf({"[CFG]", "Serial=3", "BaudRate=2", "Paridade=1", "DataBits=1",
                                           "Diponibilizacao=1", "Minimizado=0", "DirPeso=/srv/pesos/", "Continuo=0"})
                                  << QList<int>{3, 2, 1, 1, 1} << false << QByteArray("/srv/pesos/");
        // The value is an item index counted from 0; 9 is brought down to the last of four items,
        // index 3.
        QTest::newRow("Serial=9 is COM4") << cfg("Serial=9\r\n") << QList<int>{3, 0, 2, 0, 0} << false
                                          << QByteArray("<prog>");
        // Anything below -1 is raised to -1, which means no item selected, and not to the first
        // item or the default.
        QTest::newRow("Serial=-5 selects no port") << cfg("Serial=-5\r\n") << QList<int>{-1, 0, 2, 0, 0} << false
                                                   << QByteArray("<prog>");
        // Each group has its own upper limit: 3 becomes 2 for the baud rate, and 2147483647
        // becomes 1 for the data bits. The smallest 32-bit number becomes -1.
        QTest::newRow("beyond the last items, -1 kept")
            << cfg("BaudRate=3\r\nParidade=-1\r\nDataBits=2147483647\r\nDiponibilizacao=-2147483648\r\n")
            << QList<int>{0, 2, -1, 1, -1} << false << QByteArray("<prog>");
        QTest::newRow("BaudRate=abc is 2400") << cfg("BaudRate=abc\r\n") << defaults << false << QByteArray("<prog>");
        QTest::newRow("missing Paridade is Par") << cfg("Serial=1\r\nBaudRate=1\r\nDataBits=1\r\n")
                                                 << QList<int>{1, 1, 2, 1, 0} << false << QByteArray("<prog>");
        QTest::newRow("empty Paridade is its default") << cfg("Paridade=\r\n") << defaults << false
                                                       << QByteArray("<prog>");
        // Hexadecimal is accepted after 0x, 0X, $ or a bare X, so X1 gives parity index 1.
        QTest::newRow("0x2 and $2 are COM3")
            << cfg("Serial=0x2\r\nBaudRate=$2\r\nParidade=X1\r\nDiponibilizacao=0X1\r\n")
            << QList<int>{2, 2, 1, 0, 1} << false << QByteArray("<prog>");
        // One flaw per key: a decimal point, a trailing letter, a prefix without digits (twice)
        // and a number too large for 32 bits. A malformed value gives the default and is not cut
        // at its last good digit.
        QTest::newRow("2.0 and other malformed numbers are defaults")
            << cfg("Serial=2.0\r\nBaudRate=1x\r\nParidade=0x\r\nDataBits=$\r\nDiponibilizacao=99999999999\r\n")
            << defaults << false << QByteArray("<prog>");
        // Blanks and a pair of either kind of quotes are taken off before conversion; '-7' is then
        // read as -7 and limited to -1.
        QTest::newRow("signs, blanks and quotes around numbers")
            << cfg("Serial = +2 \r\nBaudRate=\"1\"\r\nParidade='-7'\r\n") << QList<int>{2, 1, -1, 0, 0} << false
            << QByteArray("<prog>");
        // Hexadecimal digits fill all 32 bits, sign included: $FFFFFFFE is -2 and so ends at -1,
        // while 0x7FFFFFFF is 2147483647 and ends at the last baud rate, index 2.
        QTest::newRow("eight hex digits from 8 are negative") << cfg("Serial=$FFFFFFFE\r\nBaudRate=0x7FFFFFFF\r\n")
                                                              << QList<int>{-1, 2, 2, 0, 0} << false
                                                              << QByteArray("<prog>");
        // The flag is read as a number, so a word is malformed and falls back to 0; any non-zero
        // number, negative ones too, turns it on.
        QTest::newRow("Minimizado=true, the word, is false") << cfg("Minimizado=true\r\n") << defaults << false
                                                             << QByteArray("<prog>");
        QTest::newRow("Minimizado=5 is true") << cfg("Minimizado=5\r\n") << defaults << true << QByteArray("<prog>");
        QTest::newRow("Minimizado=-1 is true") << cfg("Minimizado=-1\r\n") << defaults << true
                                               << QByteArray("<prog>");
        // A key that is present but empty is kept as an empty folder; the program folder is the
        // default only when the key is missing.
        QTest::newRow("DirPeso empty: no folder, no hint") << cfg("DirPeso=\r\n") << defaults << false
                                                           << QByteArray("");
        QTest::newRow("DirPeso without a final separator stays so")
            << cfg("DirPeso=/srv/pesos\r\n") << defaults << false << QByteArray("/srv/pesos");
        QTest::newRow("DirPeso: blanks around dropped, inner kept")
            << cfg("DirPeso =  /srv/com espaço/  \r\n") << defaults << false << QByteArray("/srv/com espaço/");
        QTest::newRow("DirPeso: double quotes removed") << cfg("DirPeso=\"/srv/pesos/\"\r\n") << defaults << false
                                                        << QByteArray("/srv/pesos/");
        QTest::newRow("DirPeso: single quotes keep inner blanks") << cfg("DirPeso=' /srv/x '\r\n") << defaults
                                                                  << false << QByteArray(" /srv/x ");
        // The value opens with a double quote and ends with a single one. Quotes go only as a
        // matching pair, so both stay part of the folder.
        QTest::newRow("DirPeso: unmatched quote stays") << cfg("DirPeso=\"/srv/x/'\r\n") << defaults << false
                                                        << QByteArray("\"/srv/x/'");
        // The literal is split after \xa7 because the following letter a is a hexadecimal digit
        // and would otherwise be taken into the escape.
        QTest::newRow("DirPeso: accented UTF-8 bytes") << cfg("DirPeso=/dados/balan\xc3\xa7" "a/\r\n") << defaults
                                                       << false << QByteArray("/dados/balan\xc3\xa7" "a/");
        // These bytes are not valid UTF-8, so the window cannot show them exactly; they must still
        // reach the driver unchanged.
        QTest::newRow("DirPeso: Latin-1 bytes") << cfg("DirPeso=/dados/balan\xe7" "a/\xff\r\n") << defaults << false
                                                << QByteArray("/dados/balan\xe7" "a/\xff");
        // The file holds 3001 characters: the slash and 3000 letters. The slash and the first 2046
        // letters are kept, 2047 in all.
        QTest::newRow("DirPeso: at most 2047 characters")
            << cfg("DirPeso=/" + QByteArray(3000, 'd') + "\r\n") << defaults << false
            << QByteArray("/" + QByteArray(2046, 'd'));
        // The section's name is written in small letters as well, so its lookup is also checked
        // for ignoring case.
        QTest::newRow("names in any case")
            << cfg("SERIAL=1\r\nbaudrate=2\r\nparIDADE=0\r\nDATABITS=1\r\ndiponibilizacao=1\r\nMINIMIZADO=1\r\n"
                   "dirpeso=/srv/\r\n")
                   .replace("[CFG]", "[cfg]")
            << QList<int>{1, 2, 0, 1, 1} << true << QByteArray("/srv/");
        // The key is spelled Diponibilizacao, without the first s. Changing that spelling in the
        // program would lose the setting in files already saved.
        QTest::newRow("Disponibilizacao is another key") << cfg("Disponibilizacao=1\r\n") << defaults << false
                                                         << QByteArray("<prog>");
        QTest::newRow("missing section") << crlf({"[Outra]", "Serial=3", "Minimizado=1", "DirPeso=/srv/"})
                                         << defaults << false << QByteArray("<prog>");
        // Serial=3 before any section and Serial=2 in [Outra] are skipped; within [CFG] the first
        // Serial, 1, wins over the later 3. Parity keeps its default 2, since one Paridade line is
        // a comment and the other belongs to [Depois]. The lines end in LF alone.
        QTest::newRow("only the CFG section counts, the first key of a name")
            << QByteArray("Serial=3\n[Outra]\nSerial=2\n[CFG]\nSerial=1\nSerial=3\n; Paridade=0\n[Depois]\n"
                          "Paridade=0\n")
            << QList<int>{1, 0, 2, 0, 0} << false << QByteArray("<prog>");
    }

    void loading()
    {
        QFETCH(QByteArray, ini);
        QFETCH(QList<int>, indices);
        QFETCH(bool, hidden);
        QFETCH(QByteArray, dirPeso);
        putIni(ini);
        const QByteArray expectedFolder = withProgramFolder(dirPeso, programFolder());

        auto w = makeWindow();
        const WindowControls c(*w);
        QCOMPARE(QList<int>({c.rgPorta->itemIndex(), c.rgBaudRate->itemIndex(), c.rgParidade->itemIndex(),
                             c.rgDataBits->itemIndex(), c.rgOpcoesDiponibilizar->itemIndex()}),
                 indices);
        // The hidden flag has to reach three places together: the tray component, the notification
        // area and the way the program shows its window at start.
        QCOMPARE(c.lmdTray->active(), hidden);
        QCOMPARE(area.shown, hidden);
        QCOMPARE(startup, hidden ? platform::StartupShow::Hidden : platform::StartupShow::Normal);
        QCOMPARE(c.edDir->toolTip(), c.edDir->text());
        // Checked for every row, because the exact text is compared only when the bytes are valid
        // UTF-8.
        QCOMPARE(c.edDir->text().isEmpty(), expectedFolder.isEmpty());
        // hasError can be asked only after the conversion has run. For a Latin-1 folder the exact
        // check is left to the driver's bytes at the end of the test.
        QStringDecoder utf8(QStringDecoder::Utf8);
        const QString shown = utf8(expectedFolder);
        if (!utf8.hasError())
            QCOMPARE(c.edDir->text(), shown);
        QVERIFY(c.btnCapturar->isEnabled());
        QVERIFY(!c.tCapturar->isActive());
        // Must come before the click below, which makes the first driver calls of this test.
        QVERIFY(driver.calls().empty());
        QVERIFY(dialogs.boxes.empty());

        // The folder reaches the driver as the file's bytes.
        c.btnCapturar->click();
        const auto readings = callsOf(driver, Entry::PegaPeso);
        QCOMPARE(readings.size(), size_t(1));
        QCOMPARE(QByteArray::fromStdString(readings[0].folder), expectedFolder);
        // The delivery mode is the group's index as it stands, so a row that loaded -1 passes -1
        // to the driver.
        QCOMPARE(readings[0].arguments.at(0), indices.at(4));
    }

    // Continuous reading and the tray icon as the file left them: the port
    // is opened with the loaded (clamped) settings and continuous reading
    // resumes only on 1; what the window then holds is what the next save
    // writes.
    void resuming_data()
    {
        QTest::addColumn<QByteArray>("keys");
        QTest::addColumn<int>("abreResult");
        // The order differs from the file's: port number, baud rate, data bits, parity. The port
        // number is the index plus one.
        QTest::addColumn<QList<int>>("abreArgs");  // empty: the port is not touched
        QTest::addColumn<bool>("continuous");
        QTest::addColumn<bool>("hidden");

        const QList<int> none;
        // Index 1 gives port 2, then come baud rate 2, data bits 1 and parity 3, hence 2, 2, 1, 3.
        QTest::newRow("Continuo=1, the port opens")
            << QByteArray("Serial=1\r\nBaudRate=2\r\nParidade=3\r\nDataBits=1\r\nContinuo=1\r\n") << 1
            << QList<int>{2, 2, 1, 3} << true << false;
        QTest::newRow("Continuo=1, the port does not open")
            << QByteArray("Serial=1\r\nContinuo=1\r\n") << 0 << QList<int>{2, 0, 0, 2} << false << false;
        // Only the answer 1 means that the port is open; 2 is treated like 0 and continuous
        // reading stays off.
        QTest::newRow("Continuo=1, the driver answers 2") << QByteArray("Continuo=1\r\n") << 2
                                                          << QList<int>{1, 0, 0, 2} << false << false;
        // Serial=-5 is limited to index -1, and adding one makes port 0. The open is still tried,
        // and an answer of 1 is enough to resume.
        QTest::newRow("Continuo=1, no port selected: port 0")
            << QByteArray("Serial=-5\r\nContinuo=1\r\n") << 1 << QList<int>{0, 0, 0, 2} << true << false;
        // Serial 9 becomes index 3 and port 4, 7 becomes 2, data bits 5 become 1 and parity -3
        // becomes -1, giving 4, 2, 1, -1.
        QTest::newRow("Continuo=1, clamped settings")
            << QByteArray("Serial=9\r\nBaudRate=7\r\nParidade=-3\r\nDataBits=5\r\nContinuo=1\r\n") << 1
            << QList<int>{4, 2, 1, -1} << true << false;
        QTest::newRow("Continuo=-1 is on too") << QByteArray("Continuo=-1\r\n") << 1 << QList<int>{1, 0, 0, 2}
                                               << true << false;
        QTest::newRow("Continuo=yes is off") << QByteArray("Continuo=yes\r\n") << 1 << none << false << false;
        QTest::newRow("Continuo=0") << QByteArray("Continuo=0\r\n") << 1 << none << false << false;
        QTest::newRow("Minimizado=1") << QByteArray("Minimizado=1\r\n") << 1 << none << false << true;
        // The two settings are independent: a window that starts hidden resumes reading, and in
        // the next row a failed open does not bring it out of hiding.
        QTest::newRow("Continuo=1 and Minimizado=1") << QByteArray("Minimizado=1\r\nContinuo=1\r\n") << 1
                                                     << QList<int>{1, 0, 0, 2} << true << true;
        QTest::newRow("Continuo=1 and Minimizado=1, the port does not open")
            << QByteArray("Minimizado=1\r\nContinuo=1\r\n") << 0 << QList<int>{1, 0, 0, 2} << false << true;
    }

    void resuming()
    {
        QFETCH(QByteArray, keys);
        QFETCH(int, abreResult);
        QFETCH(QList<int>, abreArgs);
        QFETCH(bool, continuous);
        QFETCH(bool, hidden);
        putIni("[CFG]\r\nDirPeso=/srv/pesos/\r\n" + keys);
        // The driver has to be scripted before the window exists, because creating it already
        // opens the port.
        driver.setAbrePortaResult(abreResult);
        driver.setPegaPesoDefault({1, scripted::weightText("00750"), {}});

        auto w = makeWindow();
        const WindowControls c(*w);
        const auto opened = callsOf(driver, Entry::AbrePorta);
        QCOMPARE(opened.size(), size_t(abreArgs.isEmpty() ? 0 : 1));
        // The index into the opened list relies on the size check above, which leaves the test
        // when the call is missing.
        if (!abreArgs.isEmpty())
            QCOMPARE(argumentsOf(opened[0]), abreArgs);
        QCOMPARE(driver.calls().size(), opened.size());  // no reading yet: it comes with the first tick
        QVERIFY(dialogs.boxes.empty());  // loading reports nothing, whatever the driver answers

        QCOMPARE(c.tCapturar->isActive(), continuous);
        QCOMPARE(c.btnCapturar->isEnabled(), !continuous);
        QCOMPARE(c.btnContinuo->text(), continuous ? QStringLiteral("Parar") : QStringLiteral("Contínuo"));
        // The button's caption and its Tag change together: Parar with 1 while reading runs,
        // Contínuo with 0 otherwise.
        QCOMPARE(c.btnContinuo->property("Tag").toInt(), continuous ? 1 : 0);
        QCOMPARE(c.lmdTray->active(), hidden);
        QCOMPARE(area.shown, hidden);
        QCOMPARE(startup, hidden ? platform::StartupShow::Hidden : platform::StartupShow::Normal);
        if (continuous) {  // the readings go to the loaded folder, hidden or not
            // Runs the event loop until the label changes, which lets the timer tick; a plain
            // comparison would look before the first reading.
            QTRY_COMPARE(c.lbLiq->text(), QStringLiteral("00750"));
            QCOMPARE(callsOf(driver, Entry::PegaPeso).front().folder, std::string("/srv/pesos/"));
        }

        const QByteArray saved = savedAfter(w);
        // Expected in rows that never opened the port too, so destruction closes without looking
        // at whether an open succeeded.
        QCOMPARE(driver.calls().back().entry, Entry::FechaPorta);
        // The saved flag is the window's state and not the file's old value: Continuo=1 with a
        // port that did not open is saved as 0, and -1 that took effect is saved as 1.
        QCOMPARE(savedValue(saved, "Continuo"), QByteArray(continuous ? "1" : "0"));
        QCOMPARE(savedValue(saved, "Minimizado"), QByteArray(hidden ? "1" : "0"));
        QVERIFY(dialogs.boxes.empty());
    }

    // The file each ending leaves: a new one holds the section line and the
    // eight keys in write order; an existing one is updated in place, its
    // line endings, other sections, comments and blank lines untouched.
    void saving_data()
    {
        QTest::addColumn<QByteArray>("before");
        // Names a branch in saving(): "changed" works every control, "tray-sair" leaves by the
        // icon's menu, and empty text means the window is destroyed as it was loaded.
        QTest::addColumn<QString>("change");
        QTest::addColumn<QByteArray>("after");

        // DirPeso is written last. The order shows only for keys the file lacks, as existing lines
        // keep their places.
        const QByteArray defaultsSaved = crlf({"[CFG]", "Serial=0", "BaudRate=0", "Paridade=2", "DataBits=0",
                                               "Diponibilizacao=0", "Minimizado=0", "Continuo=0", "DirPeso=<prog>"});
        QTest::newRow("no file: created with the defaults") << noFile << "" << defaultsSaved;
        QTest::newRow("the defaults read back: byte-identical") << defaultsSaved << "" << defaultsSaved;
        QTest::newRow("no file: every control changed")
            << noFile << "changed"
            << crlf({"[CFG]", "Serial=-1", "BaudRate=2", "Paridade=0", "DataBits=1", "Diponibilizacao=1",
                     "Minimizado=1", "Continuo=1", "DirPeso=/srv/pesos"});
        // Leaving from the menu while the window is hidden saves Minimizado=1, so the next start
        // is hidden too.
        QTest::newRow("hidden, then Sair from the icon's menu")
            << noFile << "tray-sair"
            << crlf({"[CFG]", "Serial=0", "BaudRate=0", "Paridade=2", "DataBits=0", "Diponibilizacao=0",
                     "Minimizado=1", "Continuo=0", "DirPeso=<prog>"});

        // Gathers what an update must cope with: a same-named key in another section, names in
        // other cases, blanks around a key, a quoted value, a commented key, an unusable number,
        // an empty value and missing keys.
        const QByteArray existing = crlf({"; Z38 - balança", "[Outra]", "Serial=7", "", "[cfg]",
                                          "  serial = 3", "DIRPESO=\"/srv/pesos/\"", "; Paridade=9",
                                          "BaudRate=abc", "Continuo=", "", "; fim da seção", "",
                                          "[Depois]", "Chave=valor"});
        // Everything up to the equals sign is kept and the rest replaced, so "  serial = 3"
        // becomes "  serial =-1". Missing keys go in after the section's last key, in write order
        // and ahead of the blank line and closing comment. The commented Paridade line is not
        // taken for the key.
        QTest::newRow("existing CR LF file updated in place")
            << existing << "changed"
            << crlf({"; Z38 - balança", "[Outra]", "Serial=7", "", "[cfg]", "  serial =-1",
                     "DIRPESO=/srv/pesos", "; Paridade=9", "BaudRate=2", "Continuo=1", "Paridade=0", "DataBits=1",
                     "Diponibilizacao=1", "Minimizado=1", "", "; fim da seção", "", "[Depois]", "Chave=valor"});
        // Even without a change the values are written in their plain form: the quotes around the
        // folder go, abc becomes the 0 it was read as, and the empty Continuo becomes 0.
        QTest::newRow("existing file, values as loaded")
            << existing << ""
            << crlf({"; Z38 - balança", "[Outra]", "Serial=7", "", "[cfg]", "  serial =3",
                     "DIRPESO=/srv/pesos/", "; Paridade=9", "BaudRate=0", "Continuo=0", "Paridade=2", "DataBits=0",
                     "Diponibilizacao=0", "Minimizado=0", "", "; fim da seção", "", "[Depois]", "Chave=valor"});
        // Added lines take the line ending the file already uses, not CR LF.
        QTest::newRow("LF file keeps LF") << QByteArray("[Outra]\nA=1\n[CFG]\nSerial=1\n") << ""
                                          << QByteArray("[Outra]\nA=1\n[CFG]\nSerial=1\nBaudRate=0\nParidade=2\n"
                                                        "DataBits=0\nDiponibilizacao=0\nMinimizado=0\nContinuo=0\n"
                                                        "DirPeso=<prog>\n");
        // The last line has no line ending, so one is added before the new section; otherwise
        // [CFG] would be joined to A=1.
        QTest::newRow("no CFG section: added at the end")
            << QByteArray("[Outra]\r\nA=1") << ""
            << "[Outra]\r\nA=1\r\n" + defaultsSaved;
        // One folder holding both a valid UTF-8 sequence and single Latin-1 bytes. Passing it
        // through the edit box's text and back must not lose a byte.
        const QByteArray bytes = crlf({"[CFG]", "Serial=0", "BaudRate=0", "Paridade=2", "DataBits=0",
                                       "Diponibilizacao=0", "Minimizado=0", "Continuo=0",
                                       "DirPeso=/dados/balan\xc3\xa7" "a/p\xe7\xe3o\xff/"});
        QTest::newRow("folder bytes, UTF-8 and Latin-1, byte-identical") << bytes << "" << bytes;
    }

    void saving()
    {
        QFETCH(QByteArray, before);
        QFETCH(QString, change);
        QFETCH(QByteArray, after);
        putIni(before);

        // For the rows that change nothing, creating and destroying the window is the whole test.
        auto w = makeWindow();
        const WindowControls c(*w);
        if (change == "changed") {
            c.rgPorta->setItemIndex(-5);  // no port, as only a settings file can leave it
            c.rgBaudRate->button(2)->click();
            c.rgParidade->button(0)->click();
            c.rgDataBits->button(1)->click();
            c.rgOpcoesDiponibilizar->button(1)->click();
            chooseFolder(c, QStringLiteral("/srv/pesos"));
            c.btnContinuo->click();
            c.btnMinimizar->click();
        } else if (change == "tray-sair") {
            // Without showing the window first, the check that it is not visible would pass
            // whatever the minimize button did.
            w->show();
            c.btnMinimizar->click();
            c.Sair1->trigger();
            QVERIFY(!w->isVisible());
        }
        // savedAfter destroys the window inside this comparison, so the check for boxes below
        // covers the save as well.
        QCOMPARE(savedAfter(w), withProgramFolder(after, programFolder()));
        QVERIFY(dialogs.boxes.empty());
    }

    // What one window saves, the next one loads, continuous reading resumed.
    void roundTrip()
    {
        auto w = makeWindow();
        const WindowControls c(*w);
        c.rgPorta->button(3)->click();
        c.rgBaudRate->button(1)->click();
        c.rgParidade->button(3)->click();
        c.rgDataBits->button(1)->click();
        c.rgOpcoesDiponibilizar->button(1)->click();
        chooseFolder(c, QStringLiteral("/dados/balança/"));
        c.btnContinuo->click();
        // Destroying the first window writes the file that the second one loads from the same
        // folder.
        w.reset();

        // Drops the first window's calls, so that the first open found below is the one made by
        // the second window.
        driver = scripted::ScriptedDriver();
        auto next = makeWindow();
        const WindowControls nextControls(*next);
        QCOMPARE(nextControls.rgPorta->itemIndex(), 3);
        QCOMPARE(nextControls.rgBaudRate->itemIndex(), 1);
        QCOMPARE(nextControls.rgParidade->itemIndex(), 3);
        QCOMPARE(nextControls.rgDataBits->itemIndex(), 1);
        QCOMPARE(nextControls.rgOpcoesDiponibilizar->itemIndex(), 1);
        QCOMPARE(nextControls.edDir->text(), QStringLiteral("/dados/balança/"));
        QCOMPARE(nextControls.edDir->toolTip(), QStringLiteral("/dados/balança/"));
        QVERIFY(!nextControls.lmdTray->active());
        QCOMPARE(nextControls.btnContinuo->text(), QStringLiteral("Parar"));
        // Index 3 gives port 4, followed by baud rate 1, data bits 1 and parity 3.
        QCOMPARE(argumentsOf(callsOf(driver, Entry::AbrePorta).at(0)), QList<int>({4, 1, 1, 3}));
        // Read while the second window is still alive, so this is what the first one saved: ç as
        // its two UTF-8 bytes.
        QCOMPARE(savedValue(contentOf(iniPath()).value_or(""), "DirPeso"), QByteArray("/dados/balan\xc3\xa7" "a/"));
    }

    // A write that fails stops the save at its key: the keys before it have
    // their new values, it and the rest their old ones; one error box tells
    // the full path. (A folder name with a line break cannot be stored.)
    void saveStopsAtTheFailingKey()
    {
        // DirPeso stands between two keys that will be written, which shows that the stop follows
        // the write order and not the order of lines in the file.
        putIni(crlf({"[CFG]", "Serial=1", "DirPeso=/antes/", "Continuo=0"}));
        auto w = makeWindow();
        const WindowControls c(*w);
        c.rgPorta->button(2)->click();
        c.btnContinuo->click();
        // The line break is what makes the folder impossible to store, and it comes through the
        // chooser like any other name.
        chooseFolder(c, QStringLiteral("/srv/a\nb/"));
        const QByteArray saved = savedAfter(w);

        // DirPeso is the last key written, so the other seven are already saved when it fails:
        // Serial and Continuo changed in place, five added after Continuo. The old folder /antes/
        // remains.
        QCOMPARE(saved, crlf({"[CFG]", "Serial=2", "DirPeso=/antes/", "Continuo=1", "BaudRate=0", "Paridade=2",
                              "DataBits=0", "Diponibilizacao=0", "Minimizado=0"}));
        QCOMPARE(dialogs.boxes.size(), size_t(1));
        QCOMPARE(dialogs.boxes[0].icon, platform::BoxIcon::Stop);
        QCOMPARE(dialogs.boxes[0].caption, platform::programTitleText());
        QCOMPARE(dialogs.boxes[0].text, "Unable to write to " + iniPath() + ".");
        QCOMPARE(driver.calls().back().entry, Entry::FechaPorta);  // the port was closed first
    }

    // A file or folder that may not be written: one error box with the full
    // path, and the file as it was, byte for byte. A file whose mode lets
    // nobody write is read-only for root too; root writes through the other
    // cases, which therefore run as an ordinary user (as root, CTest runs
    // them again as nobody).
    void readOnly_data()
    {
        QTest::addColumn<int>("fileMode");  // -1: no file
        QTest::addColumn<int>("folderMode");
        QTest::newRow("read-only file") << 0444 << 0755;
        // The file itself could be written here and the save is still expected to fail, so saving
        // needs the right to write in the folder as well as in the file.
        QTest::newRow("file in a read-only folder") << 0644 << 0555;
        QTest::newRow("no file, read-only folder") << -1 << 0555;
    }

    void readOnly()
    {
        QFETCH(int, fileMode);
        QFETCH(int, folderMode);
        // 0222 holds the three write bits: 0444 has none of them, while 0644 keeps the owner's. A
        // missing file, -1, does not count as read-only.
        const bool nobodyMayWrite = fileMode >= 0 && (fileMode & 0222) == 0;
        // Skips before a file is written or a mode changed, so nothing has to be put back.
        if (::geteuid() == 0 && !nobodyMayWrite)
            QSKIP("root writes through a read-only folder; run as an ordinary user (CTest does, as nobody)");

        const QByteArray before = crlf({"; não mexer", "[CFG]", "Serial=1", "Minimizado=0", "", "[Outra]", "A=1"});
        // The file is created and given its mode while the folder can still be written; after the
        // folder's chmod a new file could not be made there.
        if (fileMode >= 0) {
            putIni(before);
            QVERIFY(::chmod(QFile::encodeName(iniPath()).constData(), static_cast<mode_t>(fileMode)) == 0);
        }
        const QByteArray folderPath = QByteArray::fromStdString(folder->path());
        QVERIFY(::chmod(folderPath.constData(), static_cast<mode_t>(folderMode)) == 0);

        auto w = makeWindow();
        const WindowControls c(*w);
        // The changes make the new values differ from the file, so finding the old bytes
        // afterwards proves that no write took place.
        c.rgPorta->button(3)->click();
        c.btnContinuo->click();
        const QByteArray saved = savedAfter(w);
        // Done before the comparisons, because a failing one returns at once and would leave the
        // folder read-only, with contents that cannot be removed.
        QVERIFY(::chmod(folderPath.constData(), 0755) == 0);  // so that the folder can go

        // Several keys are due for writing, but the save ends at the first failure, so there is
        // one box and not one per key.
        QCOMPARE(dialogs.boxes.size(), size_t(1));
        QCOMPARE(dialogs.boxes[0].icon, platform::BoxIcon::Stop);
        QCOMPARE(dialogs.boxes[0].caption, platform::programTitleText());
        QCOMPARE(dialogs.boxes[0].text, "Unable to write to " + iniPath() + ".");
        QCOMPARE(saved, fileMode >= 0 ? before : noFile);
        // Hidden entries are listed too, so a temporary file left behind by the failed save would
        // be noticed.
        QCOMPARE(QDir(QFile::decodeName(folderPath)).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                 fileMode >= 0 ? QStringList{"Z38.INI"} : QStringList{});
    }
};

// Supplies main with the application object that the widgets need. The include after it brings in
// the meta-object code, which is needed here because the class with Q_OBJECT is defined in this
// source file and not in a header.
QTEST_MAIN(ConfiguracaoTest)
#include "ConfiguracaoTest.moc"
