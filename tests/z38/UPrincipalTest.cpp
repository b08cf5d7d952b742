// Z38's main window against the scripted driver, headless.
#include "Pictures.h"
#include "ScriptedDriver.h"
#include "RecordingDialogs.h"
#include "UPrincipal.h"

#include <QAction>
#include <QApplication>
#include <QFile>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

using scripted::Entry;

namespace {

using testsupport::RecordingDialogs;

// Stands in for the desktop's notification area: it remembers what the window put there and lets a
// case double-click the icon without a desktop.
class FakeNotificationArea : public platform::NotificationArea {
public:
    bool available() const override { return availableAnswer; }
    void add(const QIcon &, const QString &tip, QMenu *menu) override
    {
        shown = true;
        shownTip = tip;
        shownMenu = menu;
    }
    // Clears the flag alone; tip and menu keep the last values handed to add.
    void remove() override { shown = false; }
    void doubleClick() { emit doubleClicked(); }

    // Set to false by a case that wants a desktop without a notification area; init sets it back.
    bool availableAnswer = true;
    bool shown = false;
    QString shownTip;
    QMenu *shownMenu = nullptr;
};

// Answers the folder dialog from a prepared value and records what the window asked for.
class FakeFolderChooser : public platform::FolderChooser {
public:
    std::optional<QString> choose(QWidget *, const QString &title, const QString &caption,
                                  const QString &preselected) override
    {
        titles.push_back(title);
        captions.push_back(caption);
        preselections.push_back(preselected);
        // An answer serves one opening and is then gone, so the next opening counts as cancelled
        // unless the case sets a new one.
        return std::exchange(answer, std::nullopt);
    }
    std::optional<QString> answer;  // nullopt: the operator cancels
    QStringList titles, captions, preselections;
};

QString caption(const QPushButton *button)
{
    return button->text();
}

// A button without the property gives 0, as an invalid QVariant converts to 0.
int tagOf(const QPushButton *button)
{
    return button->property("Tag").toInt();
}

// Searches from the end, so earlier calls of the same entry do not matter. With no such call the
// result is a default-constructed Call.
scripted::Call lastCall(const scripted::ScriptedDriver &driver, Entry entry)
{
    const std::vector<scripted::Call> calls = driver.calls();
    for (auto it = calls.rbegin(); it != calls.rend(); ++it) {
        if (it->entry == entry)
            return *it;
    }
    return {};
}

// One tick of the capture timer, through the same connection as a real one.
void tick(TfrPrincipal &window)
{
    // Emitting the signal by name works whether or not the timer is running, and its handler has
    // finished when this returns. Cases can therefore check results at once and tick a stopped
    // timer.
    QMetaObject::invokeMethod(window.tCapturar, "timeout");
}

}  // namespace

// Qt Test runs init before and cleanup after each case and each data row. The driver, dialogs and
// fakes are members that outlive the windows, because a window is local to its case and still
// calls the driver when destroyed.
class UPrincipalTest : public QObject {
    Q_OBJECT

private:
    scripted::ScriptedDriver driver;
    RecordingDialogs dialogs;
    FakeNotificationArea area;
    FakeFolderChooser chooser;
    platform::StartupShow startup = platform::StartupShow::Normal;
    // Each case's program folder: where its windows keep Z38.INI.
    std::unique_ptr<QTemporaryDir> programFolder;

    // The slash matters: the folder field is expected to show this very text when there is no
    // settings file.
    QString programFolderPath() const { return programFolder->path() + "/"; }

    // Builds a window on the shared fakes, so a case sets up answers on them before or after this
    // call and reads the records from them later.
    std::unique_ptr<TfrPrincipal> makeWindow()
    {
        TfrPrincipalServices services;
        services.notificationArea = &area;
        services.folderChooser = &chooser;
        // The service takes the path as 8-bit text, in the encoding Qt uses for file names.
        services.programFolder = QFile::encodeName(programFolderPath()).toStdString();
        return std::make_unique<TfrPrincipal>(driver, dialogs, startup, services);
    }

private slots:
    void init()
    {
        // Assigned over the old objects, not created anew: scripts, hooks and recorded calls of
        // the previous case vanish while the members stay in place.
        driver = scripted::ScriptedDriver();
        dialogs = RecordingDialogs();
        area.availableAnswer = true;
        area.shown = false;
        chooser.answer.reset();
        chooser.preselections.clear();
        startup = platform::StartupShow::Normal;
        // A new empty folder per case keeps settings stored by one window from reaching the next.
        // Replacing the pointer also deletes the previous folder from the disk.
        programFolder = std::make_unique<QTemporaryDir>();
        QVERIFY(programFolder->isValid());
    }

    void cleanup()
    {
        // Qt stacks override cursors, so restoring one may uncover another. Popping them all keeps
        // a case that failed under the hourglass from passing it on.
        while (QApplication::overrideCursor() != nullptr)
            QApplication::restoreOverrideCursor();
    }

    // The window as it is created: every control with its caption, items
    // and starting value.
    void createdWindow()
    {
        auto w = makeWindow();
        QCOMPARE(w->windowTitle(), QStringLiteral("Mardel Velbric - Z38_Z38A: Z38 - V. 1.13"));
        // Size, minimum and maximum are equal, which is what makes the window impossible to
        // resize.
        QCOMPARE(w->size(), QSize(394, 271));
        QCOMPARE(w->minimumSize(), QSize(394, 271));
        QCOMPARE(w->maximumSize(), QSize(394, 271));
        QVERIFY(!(w->windowFlags() & Qt::WindowMinimizeButtonHint));
        QVERIFY(!(w->windowFlags() & Qt::WindowMaximizeButtonHint));
        QVERIFY(w->windowFlags() & Qt::WindowCloseButtonHint);

        // The item order is a contract: the positions, not the texts, are what the driver is
        // given. The starting choices 0, 0, 0 and 2 (COM1, 2400, 7 bits, Par) are sent as 1, 0, 0,
        // 2 by the first row of driverArguments_data.
        QCOMPARE(w->rgPorta->items(), QStringList({"COM1", "COM2", "COM3", "COM4"}));
        QCOMPARE(w->rgPorta->itemIndex(), 0);
        QCOMPARE(w->rgParidade->items(), QStringList({"Nenhuma", "Ímpar", "Par", "Espaço"}));
        QCOMPARE(w->rgParidade->itemIndex(), 2);
        QCOMPARE(w->rgBaudRate->items(), QStringList({"2400", "4800", "9600"}));
        QCOMPARE(w->rgBaudRate->itemIndex(), 0);
        QCOMPARE(w->rgDataBits->items(), QStringList({"7 Bits de Dados", "8 Bits de Dados"}));
        QCOMPARE(w->rgDataBits->itemIndex(), 0);
        QCOMPARE(w->rgOpcoesDiponibilizar->items(), QStringList({"Arquivo Texto", "Área de Transferência"}));
        QCOMPARE(w->rgOpcoesDiponibilizar->itemIndex(), 0);
        QCOMPARE(w->rgPorta->title(), QStringLiteral("Porta:"));
        QCOMPARE(w->rgOpcoesDiponibilizar->title(), QStringLiteral("Disponibilizar peso:"));
        QCOMPARE(w->GroupBox1->title(), QStringLiteral("Peso Líquido:"));

        QCOMPARE(caption(w->btnAbrir), QStringLiteral("&Abre Porta"));
        QCOMPARE(caption(w->btnFechar), QStringLiteral("&Fecha Porta"));
        QCOMPARE(caption(w->btnCapturar), QStringLiteral("&Capturar"));
        // Without dots here, unlike the caption the button gets once continuous reading has been
        // stopped.
        QCOMPARE(caption(w->btnContinuo), QStringLiteral("Contínuo"));
        QCOMPARE(caption(w->btnMinimizar), QStringLiteral("Minimizar"));
        QCOMPARE(caption(w->btnSair), QStringLiteral("&Sair"));
        QCOMPARE(caption(w->btnDir), QStringLiteral("..."));
        QCOMPARE(tagOf(w->btnContinuo), 0);
        QCOMPARE(w->btnContinuo->geometry(), QRect(312, 104, 75, 25));
        QCOMPARE(w->edDir->geometry(), QRect(8, 240, 273, 21));
        QCOMPARE(w->lbLiq->geometry(), QRect(2, 15, 141, 48));

        QVERIFY(w->lbLiq->text().isEmpty());
        QVERIFY(!w->edDir->isEnabled());
        QCOMPARE(w->edDir->text(), programFolderPath());  // no settings file: the program's folder
        QCOMPARE(w->edDir->toolTip(), programFolderPath());
        QVERIFY(!w->tCapturar->isActive());
        // The type is checked along with the 1 ms interval because a QTimer is coarse unless told
        // otherwise.
        QCOMPARE(w->tCapturar->interval(), 1);
        QCOMPARE(w->tCapturar->timerType(), Qt::PreciseTimer);
        QVERIFY(!w->lmdTray->active());
        QCOMPARE(w->lmdTray->hint(), QStringLiteral("Velbric - Mardel do Brasil: Z38_Z38A - V 1.13"));
        QCOMPARE(w->lbLiq->palette().color(QPalette::WindowText), QColor(0, 0, 255));

        QCOMPARE(w->popTray->actions().size(), 3);
        QCOMPARE(w->popTray->actions()[0], w->Configurar1);
        QCOMPARE(w->Configurar1->text(), QStringLiteral("Configurar..."));
        QVERIFY(w->popTray->actions()[1]->isSeparator());
        QCOMPARE(w->Sair1->text(), QStringLiteral("Sair"));
        QCOMPARE(w->SelectDir.captionTitle, QStringLiteral("Diretório"));
        QCOMPARE(w->SelectDir.caption, QStringLiteral("Selecine o caminho onde será gravado o arquivo PESO.TXT:"));

        // QIcon never scales a picture up, so getting the full size back shows that the picture is
        // at least that large.
        QCOMPARE(w->btnCapturar->icon().pixmap(16, 16).size(), QSize(16, 16));
        QCOMPARE(w->btnSair->icon().pixmap(18, 18).size(), QSize(18, 18));
        QVERIFY(driver.calls().empty());  // creation calls no driver entry
    }

    // The continuous switch: starting and stopping in turn.
    void continuousSwitch()
    {
        auto w = makeWindow();
        // The default answer serves every reading for which nothing is queued. Its parts are the
        // result, the buffer's bytes and an error text; a non-empty error text makes the call
        // raise instead of return.
        driver.setPegaPesoDefault({1, scripted::weightText("00750"), {}});

        w->btnContinuo->click();
        QCOMPARE(caption(w->btnContinuo), QStringLiteral("Parar"));
        QCOMPARE(tagOf(w->btnContinuo), 1);
        QVERIFY(w->tCapturar->isActive());
        QVERIFY(!w->btnCapturar->isEnabled());
        QCOMPARE(driver.countCalls(Entry::PegaPeso), size_t(0));  // the first reading comes with a tick

        // Nothing in this case runs the event loop, so the armed timer cannot fire by itself. This
        // is the one reading that the count at the end allows.
        tick(*w);
        QCOMPARE(w->lbLiq->text(), QStringLiteral("00750"));

        w->btnContinuo->click();
        // Stopping does not bring back the first caption: it now ends in dots, and the tag, not
        // the caption, is back at its starting value.
        QCOMPARE(caption(w->btnContinuo), QStringLiteral("Contínuo..."));
        QCOMPARE(tagOf(w->btnContinuo), 0);
        QVERIFY(!w->tCapturar->isActive());
        QVERIFY(w->btnCapturar->isEnabled());
        QCOMPARE(w->lbLiq->text(), QStringLiteral("00750"));  // the last result stays

        // A second round starts from the dotted caption and must behave like the first.
        w->btnContinuo->click();
        QCOMPARE(caption(w->btnContinuo), QStringLiteral("Parar"));
        w->btnContinuo->click();
        QCOMPARE(caption(w->btnContinuo), QStringLiteral("Contínuo..."));
        QVERIFY(driver.calls().size() == 1);  // the switch itself never calls the driver
    }

    // The end of a tick by the continuous flag and the exit request, both
    // looked at after the reading (here changed while it is in progress).
    void tickEnd_data()
    {
        // The first two columns say what happens while the driver is reading, the others what must
        // hold once the tick has ended. The rows cover all four combinations.
        QTest::addColumn<bool>("stopDuringReading");
        QTest::addColumn<bool>("exitDuringReading");
        QTest::addColumn<QString>("label");
        QTest::addColumn<bool>("timerArmed");
        QTest::addColumn<int>("closes");
        QTest::addColumn<QString>("continuoCaption");
        QTest::addColumn<bool>("capturarEnabled");

        QTest::newRow("flag set, no exit: re-armed") << false << false << "01234" << true << 0 << "Parar" << false;
        // Leaving does not clear the continuous flag, so the caption stays "Parar" and the weight
        // stays on the label. Only the timer is left off.
        QTest::newRow("flag set, exit: closed again") << false << true << "01234" << false << 1 << "Parar" << false;
        QTest::newRow("flag clear, no exit: label emptied")
            << true << false << "" << false << 0 << "Contínuo..." << true;
        QTest::newRow("flag clear, exit: label emptied")
            << true << true << "" << false << 1 << "Contínuo..." << true;
    }

    void tickEnd()
    {
        QFETCH(bool, stopDuringReading);
        QFETCH(bool, exitDuringReading);
        QFETCH(QString, label);
        QFETCH(bool, timerArmed);
        QFETCH(int, closes);
        QFETCH(QString, continuoCaption);
        QFETCH(bool, capturarEnabled);

        auto w = makeWindow();
        // The window must be visible for the close to be observable, both in isVisible and in the
        // closed signal.
        w->show();
        // Has to exist before the tick, since the exit press happens inside it. In the exit rows
        // one signal is expected, however often the window is asked to close.
        QSignalSpy closed(w.get(), &TfrPrincipal::closed);
        w->btnContinuo->click();
        driver.setPegaPesoDefault({1, scripted::weightText("01234"), {}});
        // Runs inside the driver call, which is the moment between the timer being switched off
        // and the tick's end looking at the flags.
        driver.duringPegaPeso = [&] {
            // A failing QVERIFY leaves only this lambda, but Qt Test still marks the case as
            // failed.
            QVERIFY(!w->tCapturar->isActive());  // off for the whole reading
            if (stopDuringReading)
                w->btnContinuo->click();
            if (exitDuringReading)
                w->btnSair->click();
        };

        // Returns after the reading and everything the window does at its end.
        tick(*w);

        QCOMPARE(w->lbLiq->text(), label);
        QCOMPARE(w->tCapturar->isActive(), timerArmed);
        QCOMPARE(closed.count(), closes);
        QCOMPARE(w->isVisible(), !exitDuringReading);
        QCOMPARE(caption(w->btnContinuo), continuoCaption);
        QCOMPARE(w->btnCapturar->isEnabled(), capturarEnabled);
    }

    // The weight label after one reading, single or in a tick.
    void reading_data()
    {
        // The bytes are the raw six-byte buffer. QByteArray("01250", 6) takes in the literal's
        // closing NUL, while "ABCDEF" with 6 has none, so the label must stop at the buffer's
        // size.
        QTest::addColumn<int>("result");
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("label");

        QTest::newRow("weight") << 1 << QByteArray("01250", 6) << "01250";
        QTest::newRow("five characters fill the buffer") << 1 << QByteArray("12345", 6) << "12345";
        // Three characters, a NUL and two leftover bytes make six; what follows the NUL must not
        // show.
        QTest::newRow("shorter text") << 1 << QByteArray("-12\0" "99", 6) << "-12";
        QTest::newRow("no NUL: six bytes at most") << 1 << QByteArray("ABCDEF", 6) << "ABCDEF";
        // The buffer holds a good weight on purpose: any result but 1 must show "Erro!" and ignore
        // it.
        QTest::newRow("failure 0") << 0 << QByteArray("01250", 6) << "Erro!";
        QTest::newRow("failure 2") << 2 << QByteArray("01250", 6) << "Erro!";
        QTest::newRow("failure -1") << -1 << QByteArray() << "Erro!";
    }

    void reading()
    {
        QFETCH(int, result);
        QFETCH(QByteArray, bytes);
        QFETCH(QString, label);

        // Each row goes through both ways of reading, the single capture and a tick, which must
        // leave the same label.
        for (const bool continuous : {false, true}) {
            // The window of the first pass is local to the loop body and already destroyed, so the
            // new driver starts with no calls and no hook.
            driver = scripted::ScriptedDriver();
                auto w = makeWindow();
            // A marker that no reading produces, to catch a label emptied before the driver
            // answers.
            w->lbLiq->setText(QStringLiteral("antes"));
            QString shownDuringReading;
            driver.duringPegaPeso = [&] { shownDuringReading = w->lbLiq->text(); };
            // The error text is empty, so the call returns its result even when that is a failure.
            driver.setPegaPesoDefault({result, bytes.toStdString(), {}});
            if (continuous) {
                w->btnContinuo->click();
                tick(*w);
                QVERIFY(w->tCapturar->isActive());  // a failed reading does not stop continuous reading
            } else {
                w->btnCapturar->click();
            }
            QCOMPARE(shownDuringReading, QStringLiteral("antes"));  // not cleared before the call
            QCOMPARE(w->lbLiq->text(), label);
            // A failing result is told on the label alone; boxes are for readings that raise.
            QVERIFY(dialogs.boxes.empty());
        }
    }

    // What the driver receives: indices as the groups hold them (-1 when
    // nothing is selected) and the folder as 8-bit text, empty when empty.
    void driverArguments_data()
    {
        // The first six columns go into the controls, the last three are what the driver must get.
        // Port numbers count from 1, so the port's index is sent plus one, while the other indices
        // go unchanged.
        QTest::addColumn<int>("porta");
        QTest::addColumn<int>("baud");
        QTest::addColumn<int>("dataBits");
        QTest::addColumn<int>("paridade");
        QTest::addColumn<int>("modo");
        QTest::addColumn<QString>("folder");
        QTest::addColumn<QList<int>>("abreArgs");
        QTest::addColumn<int>("modoArg");
        QTest::addColumn<QByteArray>("folderArg");

        // The empty folder replaces the program folder the field starts with and must reach the
        // driver as an empty string.
        QTest::newRow("as created, empty folder")
            << 0 << 0 << 0 << 2 << 0 << "" << QList<int>{1, 0, 0, 2} << 0 << QByteArray("");
        QTest::newRow("COM4, 9600, 8 bits, space, clipboard")
            << 3 << 2 << 1 << 3 << 1 << "/srv/peso" << QList<int>{4, 2, 1, 3} << 1 << QByteArray("/srv/peso");
        // The group holds any negative index as -1: port -5 becomes -1 and is sent as 0, while the
        // others are sent as -1.
        QTest::newRow("nothing selected")
            << -5 << -1 << -1 << -1 << -1 << "/srv/" << QList<int>{0, -1, -1, -1} << -1 << QByteArray("/srv/");
        // Indices past the end are held at the last item: port 9 becomes 3 and is sent as 4, speed
        // 7 becomes 2, data bits 5 become 1, parity 4 becomes 3 and mode 3 becomes 1.
        QTest::newRow("beyond the last item") << 9 << 7 << 5 << 4 << 3 << "" << QList<int>{4, 2, 1, 3} << 1
                                              << QByteArray("");
        // The folder is passed even when the weight goes to the clipboard, so the argument is
        // checked in this mode too.
        QTest::newRow("clipboard with empty folder")
            << 0 << 0 << 0 << 0 << 1 << "" << QList<int>{1, 0, 0, 0} << 1 << QByteArray("");
        // The expected bytes are worked out at run time, as they depend on the locale the test
        // runs under.
        QTest::newRow("accented folder") << 1 << 1 << 0 << 1 << 0 << "/dados/balança"
                                         << QList<int>{2, 1, 0, 1} << 0 << QString("/dados/balança").toLocal8Bit();
    }

    void driverArguments()
    {
        QFETCH(int, porta);
        QFETCH(int, baud);
        QFETCH(int, dataBits);
        QFETCH(int, paridade);
        QFETCH(int, modo);
        QFETCH(QString, folder);
        QFETCH(QList<int>, abreArgs);
        QFETCH(int, modoArg);
        QFETCH(QByteArray, folderArg);

        auto w = makeWindow();
        w->rgPorta->setItemIndex(porta);
        w->rgBaudRate->setItemIndex(baud);
        w->rgDataBits->setItemIndex(dataBits);
        w->rgParidade->setItemIndex(paridade);
        w->rgOpcoesDiponibilizar->setItemIndex(modo);
        // The field is disabled for the operator, but setting its text from code still works.
        w->edDir->setText(folder);

        // The port is opened once and the weight read twice, by button and by tick, so both ways
        // of reading are held to the same arguments.
        w->btnAbrir->click();
        w->btnCapturar->click();
        w->btnContinuo->click();
        tick(*w);

        const scripted::Call abre = lastCall(driver, Entry::AbrePorta);
        QCOMPARE(QList<int>(abre.arguments.begin(), abre.arguments.end()), abreArgs);
        const std::vector<scripted::Call> calls = driver.calls();
        int readings = 0;
        for (const scripted::Call &call : calls) {
            if (call.entry != Entry::PegaPeso)
                continue;
            ++readings;
            QCOMPARE(call.arguments.at(0), modoArg);
            QCOMPARE(QByteArray::fromStdString(call.folder), folderArg);
        }
        // Without this count the loop above would also pass if no reading had been made.
        QCOMPARE(readings, 2);
    }

    // The four messages of opening and closing, in the simple box.
    void portMessages_data()
    {
        // Success is the result 1 and nothing else: 2 and -1 must give the failure text just as 0
        // does.
        QTest::addColumn<bool>("opening");
        QTest::addColumn<int>("result");
        QTest::addColumn<QString>("message");

        QTest::newRow("open 1") << true << 1 << "Porta Aberta com Sucesso!!!";
        QTest::newRow("open 0") << true << 0 << "Falha na Abertura da Porta!!!";
        QTest::newRow("open 2") << true << 2 << "Falha na Abertura da Porta!!!";
        QTest::newRow("close 1") << false << 1 << "Porta Fechada com Sucesso!!!";
        QTest::newRow("close 0") << false << 0 << "Falha no Fechamento da Porta!!!";
        QTest::newRow("close -1") << false << -1 << "Falha no Fechamento da Porta!!!";
    }

    void portMessages()
    {
        QFETCH(bool, opening);
        QFETCH(int, result);
        QFETCH(QString, message);

        auto w = makeWindow();
        // Both results are set for simplicity; the pressed button calls just one of the two
        // entries.
        driver.setAbrePortaResult(result);
        driver.setFechaPortaResult(result);
        for (int press = 1; press <= 2; ++press) {  // each press calls again and shows its own box
            (opening ? w->btnAbrir : w->btnFechar)->click();
            // The count has to equal the press number, so a button that skipped the driver on the
            // second press would fail here.
            QCOMPARE(driver.countCalls(opening ? Entry::AbrePorta : Entry::FechaPorta), size_t(press));
            QCOMPARE(dialogs.boxes.size(), size_t(press));
            QCOMPARE(dialogs.boxes.back().icon, platform::BoxIcon::None);
            QCOMPARE(dialogs.boxes.back().caption, platform::programTitleText());
            QCOMPARE(dialogs.boxes.back().text, message);
        }
        // Opening and closing the port leave continuous reading and the weight label alone.
        QCOMPARE(tagOf(w->btnContinuo), 0);
        QVERIFY(w->lbLiq->text().isEmpty());
    }

    // "Fecha Porta" during continuous reading: its box is shown, the
    // readings go on behind it and the label keeps changing.
    void readingsGoOnBehindTheBox()
    {
        auto w = makeWindow();
        w->show();
        // A queued answer is served once and before the default. The label therefore goes from
        // 00001 to 00002 and stays there.
        driver.queuePegaPeso({1, scripted::weightText("00001"), {}});
        driver.setPegaPesoDefault({1, scripted::weightText("00002"), {}});
        w->btnContinuo->click();
        // Unlike tick, this waits with the event loop running, so the readings come from the real
        // timer.
        QTRY_COMPARE(w->lbLiq->text(), QStringLiteral("00002"));
        const size_t before = driver.countCalls(Entry::PegaPeso);
        // Called while the box is open. The queued 00003 is served once and the default follows,
        // so the label has to change twice, which takes at least the two readings counted after
        // the click.
        dialogs.whileOpen = [&] {
            driver.queuePegaPeso({1, scripted::weightText("00003"), {}});
            QTRY_COMPARE(w->lbLiq->text(), QStringLiteral("00003"));
            QTRY_COMPARE(w->lbLiq->text(), QStringLiteral("00002"));
        };
        // Returns when the box has been closed, after the hook above has run.
        w->btnFechar->click();
        QVERIFY(driver.countCalls(Entry::PegaPeso) >= before + 2);
        QCOMPARE(dialogs.boxes.back().text, QStringLiteral("Porta Fechada com Sucesso!!!"));
        QVERIFY(w->tCapturar->isActive());
        QCOMPARE(caption(w->btnContinuo), QStringLiteral("Parar"));
    }

    // A single capture under the hourglass; the cursor is back before an
    // error box shows.
    void singleCaptureCursor()
    {
        auto w = makeWindow();
        bool hourglassDuringReading = false;
        // The cursor must be looked at from inside the driver call, because it is already restored
        // when click returns.
        driver.duringPegaPeso = [&] {
            hourglassDuringReading =
                QApplication::overrideCursor() && QApplication::overrideCursor()->shape() == Qt::WaitCursor;
        };
        w->btnCapturar->click();
        QVERIFY(hourglassDuringReading);
        // Checked after a reading that returned; the second half checks one that raises.
        QVERIFY(QApplication::overrideCursor() == nullptr);

        // With an error text the reading raises. The box shows that text with a full stop added:
        // "leitura interrompida" becomes "leitura interrompida.".
        driver.setPegaPesoDefault({1, {}, "leitura interrompida"});
        w->lbLiq->setText(QStringLiteral("00100"));
        bool cursorRestoredBeforeBox = false;
        // Starts as false, so the test also fails if no box opens at all.
        dialogs.whileOpen = [&] { cursorRestoredBeforeBox = QApplication::overrideCursor() == nullptr; };
        w->btnCapturar->click();
        QCOMPARE(dialogs.boxes.size(), size_t(1));
        QCOMPARE(dialogs.boxes[0].icon, platform::BoxIcon::Stop);
        QCOMPARE(dialogs.boxes[0].caption, platform::programTitleText());
        QCOMPARE(dialogs.boxes[0].text, QStringLiteral("leitura interrompida."));
        QVERIFY(cursorRestoredBeforeBox);
        QCOMPARE(w->lbLiq->text(), QStringLiteral("00100"));  // the label keeps what it had
        // A failed single capture must not start continuous reading.
        QVERIFY(!w->tCapturar->isActive());
    }

    // A tick whose reading raises: the timer is armed again before the box;
    // a lasting failure shows one box, not one per tick; a good reading in
    // between lets the next failure show again.
    void tickErrors()
    {
        auto w = makeWindow();
        w->show();
        w->btnContinuo->click();
        // A known weight, to show that a raising tick leaves the label as it was.
        w->lbLiq->setText(QStringLiteral("00100"));
        driver.setPegaPesoDefault({1, {}, "falha no driver"});
        bool armedBeforeBox = false;
        // Ticks made from inside the open box fail in their turn. If the window opened a box for
        // them, this hook would run again inside itself.
        dialogs.whileOpen = [&] {
            armedBeforeBox = w->tCapturar->isActive();
            tick(*w);  // ticks go on behind the box and fail again
            tick(*w);
        };
        tick(*w);
        QVERIFY(armedBeforeBox);
        // Three readings have failed by now, the outer one and two behind the box, and one box has
        // been shown.
        QCOMPARE(dialogs.boxes.size(), size_t(1));
        QCOMPARE(dialogs.boxes[0].text, QStringLiteral("falha no driver."));
        QCOMPARE(w->lbLiq->text(), QStringLiteral("00100"));
        // Later boxes must not run the hook, which would tick this first window.
        dialogs.whileOpen = nullptr;

        tick(*w);
        tick(*w);
        QCOMPARE(dialogs.boxes.size(), size_t(1));  // the failure lasts: no new box
        QVERIFY(w->tCapturar->isActive());
        w->btnSair->click();  // and the operator can still leave
        QVERIFY(!w->isVisible());

        // Whether a failure has been shown is remembered per window: with the driver still
        // failing, a new window shows its own box, the second in all.
        auto again = makeWindow();
        again->btnContinuo->click();
        tick(*again);
        QCOMPARE(dialogs.boxes.size(), size_t(2));
        // One good reading is queued ahead of the failing default. It ends the lasting failure, so
        // the tick after it opens the third box.
        driver.queuePegaPeso({1, scripted::weightText("00200"), {}});
        tick(*again);
        QCOMPARE(again->lbLiq->text(), QStringLiteral("00200"));
        tick(*again);
        QCOMPARE(dialogs.boxes.size(), size_t(3));
    }

    // "Sair", Esc and the tray menu's "Sair" end the program the same way,
    // also during continuous reading; Esc with a modifier does nothing.
    void leaving_data()
    {
        // The first column names the way out and is matched by the if chain in leaving; a name
        // missing there would fall through to the tray menu.
        QTest::addColumn<QString>("how");
        QTest::addColumn<bool>("closes");

        QTest::newRow("button") << "button" << true;
        QTest::newRow("Alt+S") << "alt-s" << true;
        QTest::newRow("Esc") << "esc" << true;
        QTest::newRow("Shift+Esc") << "shift-esc" << false;
        QTest::newRow("tray menu") << "tray" << true;
        QTest::newRow("tray menu, window hidden") << "hidden-tray" << true;
    }

    void leaving()
    {
        QFETCH(QString, how);
        QFETCH(bool, closes);

        auto w = makeWindow();
        w->show();
        // Keyboard shortcuts work only in the active window, so the key rows need this wait.
        QVERIFY(QTest::qWaitForWindowActive(w.get()));
        QSignalSpy closed(w.get(), &TfrPrincipal::closed);
        // Leaving is tried with continuous reading on, the harder case, as the timer could
        // otherwise bring the next reading.
        w->btnContinuo->click();
        if (how == "button")
            w->btnSair->click();
        else if (how == "alt-s")
            QTest::keyClick(w.get(), Qt::Key_S, Qt::AltModifier);
        else if (how == "esc")
            QTest::keyClick(w.get(), Qt::Key_Escape);
        else if (how == "shift-esc")
            QTest::keyClick(w.get(), Qt::Key_Escape, Qt::ShiftModifier);
        else if (how == "hidden-tray") {
            // The window is already hidden when the menu entry is chosen, yet closed must still be
            // signalled.
            w->btnMinimizar->click();
            w->Sair1->trigger();
        } else
            w->Sair1->trigger();

        // An accelerator clicks the button a moment later, as a press would.
        QTRY_COMPARE(closed.count(), closes ? 1 : 0);
        QCOMPARE(w->isVisible(), !closes);
        // After Shift+Esc the window goes on as before, so the checks on the exit request do not
        // apply.
        if (!closes)
            return;
        // The exit request is remembered: the tick in progress (or the next
        // one) closes again instead of re-arming the timer.
        tick(*w);
        // The timer staying off is what tells this way out from the close box, after which a tick
        // arms it again.
        QVERIFY(!w->tCapturar->isActive());
        QVERIFY(!w->isVisible());
    }

    // The close box leaves Saindo false: a later tick re-arms the timer.
    void closeBoxLeavesSaindoFalse()
    {
        auto w = makeWindow();
        w->show();
        QSignalSpy closed(w.get(), &TfrPrincipal::closed);
        w->btnContinuo->click();
        // Signals closed like "Sair" does, but without recording an exit request.
        w->close();
        QCOMPARE(closed.count(), 1);
        // The window is hidden by now, and the tick still reads and re-arms.
        tick(*w);
        QVERIFY(w->tCapturar->isActive());
    }

    // Alt with the underlined letter clicks the button, unless it is
    // disabled; Enter clicks the focused button.
    void keyboard()
    {
        auto w = makeWindow();
        w->show();
        QVERIFY(QTest::qWaitForWindowActive(w.get()));
        // The first button has the focus as soon as the window is shown; the tab order starts
        // there as well.
        QCOMPARE(QApplication::focusWidget(), w->btnAbrir);

        // An accelerator clicks its button a moment later, as a press would.
        QTest::keyClick(w.get(), Qt::Key_A, Qt::AltModifier);
        QTRY_COMPARE(driver.countCalls(Entry::AbrePorta), size_t(1));
        QTest::keyClick(w.get(), Qt::Key_F, Qt::AltModifier);
        QTRY_COMPARE(driver.countCalls(Entry::FechaPorta), size_t(1));
        QTest::keyClick(w.get(), Qt::Key_C, Qt::AltModifier);
        QTRY_COMPARE(driver.countCalls(Entry::PegaPeso), size_t(1));

        w->btnContinuo->click();
        // Stopping the timer directly leaves the flag and the disabled "Capturar" as they are;
        // just the readings stop.
        w->tCapturar->stop();  // no ticks: count only what Alt+C would read
        QTest::keyClick(w.get(), Qt::Key_C, Qt::AltModifier);  // "Capturar" is disabled now
        QTest::keyClick(w.get(), Qt::Key_A, Qt::AltModifier);  // a later accelerator, as a marker
        // The marker's press comes after Alt+C, so once it has taken effect a click by Alt+C would
        // have been counted too. That makes the unchanged reading count below meaningful without a
        // fixed wait.
        QTRY_COMPARE(driver.countCalls(Entry::AbrePorta), size_t(2));
        QCOMPARE(driver.countCalls(Entry::PegaPeso), size_t(1));
        // The disabled picture is compared pixel by pixel with the program's own greyed version,
        // so the style's automatic greying would not pass.
        QCOMPARE(w->btnCapturar->icon().pixmap(16, 16, QIcon::Disabled).toImage().convertToFormat(QImage::Format_ARGB32),
                 z38::greyedTwin(z38::scalePicture()));

        w->btnFechar->setFocus();
        // The focused button handles the key at once, so the count can be compared without
        // waiting.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        QCOMPARE(driver.countCalls(Entry::FechaPorta), size_t(2));
        w->btnAbrir->setFocus();
        // The keypad's Enter is a key of its own in Qt, apart from Return, and has to click as
        // well. It is the third opening, after Alt+A and the marker.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Enter, Qt::KeypadModifier);
        QCOMPARE(driver.countCalls(Entry::AbrePorta), size_t(3));
    }

    // Tab walks the buttons, then each option group's selected item, then
    // "..."; the disabled folder field is skipped.
    void tabOrder_data()
    {
        // The last two columns give the button on which Tab stops in each group. With nothing
        // selected that is the first one: parity -1 stops at button 0.
        QTest::addColumn<int>("porta");
        QTest::addColumn<int>("paridade");
        QTest::addColumn<int>("portaStop");
        QTest::addColumn<int>("paridadeStop");
        QTest::newRow("as created") << 0 << 2 << 0 << 2;
        QTest::newRow("COM3, nothing selected") << 2 << -1 << 2 << 0;
    }

    void tabOrder()
    {
        QFETCH(int, porta);
        QFETCH(int, paridade);
        QFETCH(int, portaStop);
        QFETCH(int, paridadeStop);

        auto w = makeWindow();
        // Set before the window is shown, since the selection decides which button of a group
        // takes the focus.
        w->rgPorta->setItemIndex(porta);
        w->rgParidade->setItemIndex(paridade);
        w->show();
        QVERIFY(QTest::qWaitForWindowActive(w.get()));
        QCOMPARE(QApplication::focusWidget(), w->btnAbrir);
        // Eleven stops and then the first button again, which proves that the walk closes its
        // circle. The folder field would stand out as an extra stop.
        const QList<QWidget *> expected = {
            w->btnFechar, w->btnCapturar, w->btnContinuo, w->btnMinimizar, w->btnSair,
            w->rgPorta->button(portaStop), w->rgParidade->button(paridadeStop), w->rgBaudRate->button(0),
            w->rgDataBits->button(0), w->rgOpcoesDiponibilizar->button(0), w->btnDir, w->btnAbrir,
        };
        for (QWidget *next : expected) {
            // The key goes to whatever has the focus, so each step continues from where the last
            // one really ended.
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            QCOMPARE(QApplication::focusWidget(), next);
        }
    }

    // "Minimizar" hides the window to the icon; a double-click on the icon
    // or "Configurar..." brings it back at the same place.
    void trayRoundTrip_data()
    {
        QTest::addColumn<bool>("byMenu");
        QTest::newRow("double-click") << false;
        QTest::newRow("Configurar...") << true;
    }

    void trayRoundTrip()
    {
        QFETCH(bool, byMenu);

        auto w = makeWindow();
        w->show();
        QVERIFY(QTest::qWaitForWindowExposed(w.get()));
        // Moves the window away from where it was first placed; otherwise a window merely placed
        // anew on return could pass for one that kept its position.
        w->move(w->pos() + QPoint(30, 20));
        const QPoint place = w->pos();

        w->btnMinimizar->click();
        // The tray component's own state and the fake's record are checked separately: with no
        // notification area the first is true and the second false.
        QVERIFY(w->lmdTray->active());
        QVERIFY(area.shown);
        QCOMPARE(area.shownTip, QStringLiteral("Velbric - Mardel do Brasil: Z38_Z38A - V 1.13"));
        QCOMPARE(area.shownMenu, w->popTray);
        QVERIFY(!w->isVisible());

        if (byMenu)
            w->Configurar1->trigger();
        else
            area.doubleClick();
        // Both ways back must remove the icon as well as show the window.
        QVERIFY(!w->lmdTray->active());
        QVERIFY(!area.shown);
        QVERIFY(w->isVisible());
        QCOMPARE(w->pos(), place);
    }

    // Continuous reading goes on while the window is hidden.
    void readingWhileHidden()
    {
        auto w = makeWindow();
        w->show();
        w->btnContinuo->click();
        w->btnMinimizar->click();
        // Set after the window is hidden and before the event loop has run, so 00042 can come only
        // from a reading made while hidden.
        driver.setPegaPesoDefault({1, scripted::weightText("00042"), {}});
        QTRY_COMPARE(w->lbLiq->text(), QStringLiteral("00042"));
        QVERIFY(!w->isVisible());
    }

    // Without a notification area "Minimizar" minimizes the window to the
    // taskbar; bringing it back from there counts as restoring from the icon.
    void noNotificationArea()
    {
        // Set before the window exists, so it gets the same answer whenever it asks.
        area.availableAnswer = false;
        auto w = makeWindow();
        w->show();
        QVERIFY(QTest::qWaitForWindowExposed(w.get()));

        w->btnMinimizar->click();
        QVERIFY(w->lmdTray->active());
        QVERIFY(!area.shown);
        // Qt counts a minimized window as visible, which tells this state from the hidden one of
        // the usual case.
        QVERIFY(w->isVisible());
        QVERIFY(w->windowState() & Qt::WindowMinimized);

        // Clears the minimized bit alone, as a click in the taskbar would, and leaves other state
        // bits as they are.
        w->setWindowState(w->windowState() & ~Qt::WindowMinimized);
        QVERIFY(!w->lmdTray->active());
        QVERIFY(w->isVisible());
        QVERIFY(!(w->windowState() & Qt::WindowMinimized));
    }

    // The folder chooser: the confirmed folder goes to the field and its
    // hint; the next opening preselects it, whatever the field shows;
    // cancelling changes nothing.
    void folderChooser()
    {
        auto w = makeWindow();
        // Set by hand and not through the chooser, so the empty preselection below shows that the
        // field is not where the chooser starts from.
        w->edDir->setText(QStringLiteral("/opt/z38/"));
        w->edDir->setToolTip(QStringLiteral("/opt/z38/"));

        // No answer is prepared, so the fake cancels. Text and hint must both survive that.
        w->btnDir->click();  // cancelled
        QCOMPARE(chooser.preselections, QStringList({""}));
        QCOMPARE(chooser.titles, QStringList({"Diretório"}));
        QCOMPARE(chooser.captions, QStringList({"Selecine o caminho onde será gravado o arquivo PESO.TXT:"}));
        QCOMPARE(w->edDir->text(), QStringLiteral("/opt/z38/"));
        QCOMPARE(w->edDir->toolTip(), QStringLiteral("/opt/z38/"));

        // Serves the next click; the two openings after it are cancelled again.
        chooser.answer = QStringLiteral("/srv/pesos");
        w->btnDir->click();
        QCOMPARE(w->edDir->text(), QStringLiteral("/srv/pesos"));
        QCOMPARE(w->edDir->toolTip(), QStringLiteral("/srv/pesos"));

        w->edDir->setText(QStringLiteral("/elsewhere"));
        w->btnDir->click();  // cancelled again
        QCOMPARE(chooser.preselections.back(), QStringLiteral("/srv/pesos"));
        QCOMPARE(w->edDir->text(), QStringLiteral("/elsewhere"));
        // Opened once more to show that a cancelled opening does not forget the last confirmed
        // folder.
        w->btnDir->click();
        QCOMPARE(chooser.preselections.back(), QStringLiteral("/srv/pesos"));

        // The root folder, whose name is itself a slash, must arrive unaltered.
        chooser.answer = QStringLiteral("/");
        w->btnDir->click();
        QCOMPARE(w->edDir->text(), QStringLiteral("/"));
        QCOMPARE(w->edDir->toolTip(), QStringLiteral("/"));
    }

    // The destruction closes the port, ignoring the result.
    void destructionClosesThePort_data()
    {
        QTest::addColumn<int>("result");
        QTest::newRow("closed") << 1;
        QTest::newRow("refused") << 0;
    }

    void destructionClosesThePort()
    {
        QFETCH(int, result);
        driver.setFechaPortaResult(result);
        {
            // The inner block destroys the window before the driver's record is read.
            auto w = makeWindow();
            w->show();
            w->btnContinuo->click();
            // Leaving does not close the port by itself: the count of one below allows a single
            // call for the exit and the destruction together.
            w->btnSair->click();
        }
        QCOMPARE(driver.countCalls(Entry::FechaPorta), size_t(1));
        // Being the last call shows that no reading follows the closing of the port.
        QCOMPARE(driver.calls().back().entry, Entry::FechaPorta);
        // A refused closing stays silent here, while the "Fecha Porta" button would show its
        // failure box.
        QVERIFY(dialogs.boxes.empty());
    }

    // Centred on the screen the first time it is shown; later showings keep
    // the place.
    void placement()
    {
        auto w = makeWindow();
        w->show();
        QVERIFY(QTest::qWaitForWindowExposed(w.get()));
        const QRect screen = w->screen()->geometry();
        // Half of the space left over, frame included: on an 800 by 600 screen a borderless 394 by
        // 271 window would go to (203, 164).
        const QPoint expected((screen.width() - w->frameGeometry().width()) / 2,
                              (screen.height() - w->frameGeometry().height()) / 2);
        // Two pixels of slack, counted over both directions together, absorb rounding.
        QVERIFY((w->frameGeometry().topLeft() - expected).manhattanLength() <= 2);
        w->hide();
        // Moved while hidden to a spot that is not the centre, so a second centring would show.
        w->move(10, 20);
        w->show();
        QCOMPARE(w->pos(), QPoint(10, 20));
    }
};

// Supplies a main that creates the QApplication the widgets need and runs the private slots. The
// .moc file has to be included because the Q_OBJECT class is defined in a source file and not in a
// header.
QTEST_MAIN(UPrincipalTest)
#include "UPrincipalTest.moc"
