// Z38's main window against the scripted driver, headless.
#include "z38/window/Pictures.h"
#include "tests/support/ScriptedDriver.h"
#include "z38/window/UPrincipal.h"
#include "tests/z38/window/WindowControls.h"
#include "tests/z38/window/WindowFixture.h"

#include <QAction>
#include <QApplication>
#include <QFile>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QSet>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QWindow>

#include <algorithm>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

using scripted::Entry;

namespace {

QString caption(const QPushButton *button)
{
    return button->text();
}

int tagOf(const QPushButton *button)
{
    return button->property("Tag").toInt();
}

// Stands for a desktop that is slow to show a window again: the window's
// exposures are held until released, and so is its painting, which waits
// for them.
class HeldExposures : public QObject {
public:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() != QEvent::Expose || releasing_)
            return false;
        held.emplace_back(event->clone());
        return true;
    }
    // Lets the held exposures reach `window`, in order.
    void release(QWindow *window)
    {
        window->removeEventFilter(this);
        releasing_ = true;
        for (const std::unique_ptr<QEvent> &expose : std::exchange(held, {}))
            QCoreApplication::sendEvent(window, expose.get());
    }
    std::vector<std::unique_ptr<QEvent>> held;

private:
    bool releasing_ = false;
};

// Notes "paint" in `order` whenever the watched widget paints.
class PaintNotes : public QObject {
public:
    explicit PaintNotes(std::vector<QString> &order) : order_(order) {}
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Paint)
            order_.push_back(QStringLiteral("paint"));
        return false;
    }

private:
    std::vector<QString> &order_;
};

scripted::Call lastCall(const scripted::ScriptedDriver &driver, Entry entry)
{
    const std::vector<scripted::Call> calls = driver.calls();
    for (auto it = calls.rbegin(); it != calls.rend(); ++it) {
        if (it->entry == entry)
            return *it;
    }
    return {};
}

}  // namespace

class UPrincipalTest : public QObject, private WindowFixture {
    Q_OBJECT

private:
    // Z38.INI in the case's program folder, read by the next window made:
    // what only the settings file can put into the controls (no option
    // selected, an empty folder), and the rest alike.
    void putSettings(const QByteArray &keys)
    {
        QFile file(programFolderPath() + QStringLiteral("Z38.INI"));
        QVERIFY(file.open(QIODevice::WriteOnly));
        QVERIFY(file.write("[CFG]\r\n" + keys) == 7 + keys.size());
    }

private slots:
    void init() { resetFixture(); }

    void cleanup()
    {
        while (QApplication::overrideCursor() != nullptr)
            QApplication::restoreOverrideCursor();
    }

    // The window as it is created: every control with its caption, items
    // and starting value.
    void createdWindow()
    {
        auto w = makeWindow();
        const WindowControls c(*w);
        QCOMPARE(w->windowTitle(), QStringLiteral("Mardel Velbric - Z38_Z38A: Z38 - V. 1.13"));
        QCOMPARE(w->size(), QSize(394, 271));
        QCOMPARE(w->minimumSize(), QSize(394, 271));
        QCOMPARE(w->maximumSize(), QSize(394, 271));
        QVERIFY(!(w->windowFlags() & Qt::WindowMinimizeButtonHint));
        QVERIFY(!(w->windowFlags() & Qt::WindowMaximizeButtonHint));
        QVERIFY(w->windowFlags() & Qt::WindowCloseButtonHint);

        QCOMPARE(c.rgPorta->items(), QStringList({"COM1", "COM2", "COM3", "COM4"}));
        QCOMPARE(c.rgPorta->itemIndex(), 0);
        QCOMPARE(c.rgParidade->items(), QStringList({"Nenhuma", "Ímpar", "Par", "Espaço"}));
        QCOMPARE(c.rgParidade->itemIndex(), 2);
        QCOMPARE(c.rgBaudRate->items(), QStringList({"2400", "4800", "9600"}));
        QCOMPARE(c.rgBaudRate->itemIndex(), 0);
        QCOMPARE(c.rgDataBits->items(), QStringList({"7 Bits de Dados", "8 Bits de Dados"}));
        QCOMPARE(c.rgDataBits->itemIndex(), 0);
        QCOMPARE(c.rgOpcoesDiponibilizar->items(), QStringList({"Arquivo Texto", "Área de Transferência"}));
        QCOMPARE(c.rgOpcoesDiponibilizar->itemIndex(), 0);
        QCOMPARE(c.rgPorta->title(), QStringLiteral("Porta:"));
        QCOMPARE(c.rgOpcoesDiponibilizar->title(), QStringLiteral("Disponibilizar peso:"));
        QCOMPARE(c.GroupBox1->title(), QStringLiteral("Peso Líquido:"));

        QCOMPARE(caption(c.btnAbrir), QStringLiteral("&Abre Porta"));
        QCOMPARE(caption(c.btnFechar), QStringLiteral("&Fecha Porta"));
        QCOMPARE(caption(c.btnCapturar), QStringLiteral("&Capturar"));
        QCOMPARE(caption(c.btnContinuo), QStringLiteral("Contínuo"));
        QCOMPARE(caption(c.btnMinimizar), QStringLiteral("Minimizar"));
        QCOMPARE(caption(c.btnSair), QStringLiteral("&Sair"));
        QCOMPARE(caption(c.btnDir), QStringLiteral("..."));
        QCOMPARE(tagOf(c.btnContinuo), 0);
        QCOMPARE(c.btnContinuo->geometry(), QRect(312, 104, 75, 25));
        QCOMPARE(c.edDir->geometry(), QRect(8, 240, 273, 21));
        QCOMPARE(c.lbLiq->geometry(), QRect(2, 15, 141, 48));

        QVERIFY(c.lbLiq->text().isEmpty());
        QVERIFY(!c.edDir->isEnabled());
        QCOMPARE(c.edDir->text(), programFolderPath());  // no settings file: the program's folder
        QCOMPARE(c.edDir->toolTip(), programFolderPath());
        QVERIFY(!c.tCapturar->isActive());
        QCOMPARE(c.tCapturar->interval(), 1);
        QCOMPARE(c.tCapturar->timerType(), Qt::PreciseTimer);
        QVERIFY(!c.lmdTray->active());
        QCOMPARE(c.lmdTray->hint(), QStringLiteral("Velbric - Mardel do Brasil: Z38_Z38A - V 1.13"));
        QCOMPARE(c.lbLiq->palette().color(QPalette::WindowText), QColor(0, 0, 255));

        QCOMPARE(c.popTray->actions().size(), 3);
        QCOMPARE(c.popTray->actions()[0], c.Configurar1);
        QCOMPARE(c.Configurar1->text(), QStringLiteral("Configurar..."));
        QVERIFY(c.popTray->actions()[1]->isSeparator());
        QCOMPARE(c.Sair1->text(), QStringLiteral("Sair"));

        QCOMPARE(c.btnCapturar->icon().pixmap(16, 16).size(), QSize(16, 16));
        QCOMPARE(c.btnSair->icon().pixmap(18, 18).size(), QSize(18, 18));
        QVERIFY(driver.calls().empty());  // creation calls no driver entry
    }

    // The continuous switch: starting and stopping in turn.
    void continuousSwitch()
    {
        auto w = makeWindow();
        const WindowControls c(*w);
        driver.setPegaPesoDefault({1, scripted::weightText("00750"), {}});

        c.btnContinuo->click();
        QCOMPARE(caption(c.btnContinuo), QStringLiteral("Parar"));
        QCOMPARE(tagOf(c.btnContinuo), 1);
        QVERIFY(c.tCapturar->isActive());
        QVERIFY(!c.btnCapturar->isEnabled());
        QCOMPARE(driver.countCalls(Entry::PegaPeso), size_t(0));  // the first reading comes with a tick

        c.tick();
        QCOMPARE(c.lbLiq->text(), QStringLiteral("00750"));

        c.btnContinuo->click();
        QCOMPARE(caption(c.btnContinuo), QStringLiteral("Contínuo..."));
        QCOMPARE(tagOf(c.btnContinuo), 0);
        QVERIFY(!c.tCapturar->isActive());
        QVERIFY(c.btnCapturar->isEnabled());
        QCOMPARE(c.lbLiq->text(), QStringLiteral("00750"));  // the last result stays

        c.btnContinuo->click();
        QCOMPARE(caption(c.btnContinuo), QStringLiteral("Parar"));
        c.btnContinuo->click();
        QCOMPARE(caption(c.btnContinuo), QStringLiteral("Contínuo..."));
        QVERIFY(driver.calls().size() == 1);  // the switch itself never calls the driver
    }

    // The end of a tick by the continuous flag and the exit request, both
    // looked at after the reading (here changed while it is in progress).
    void tickEnd_data()
    {
        QTest::addColumn<bool>("stopDuringReading");
        QTest::addColumn<bool>("exitDuringReading");
        QTest::addColumn<QString>("label");
        QTest::addColumn<bool>("timerArmed");
        QTest::addColumn<int>("closes");
        QTest::addColumn<QString>("continuoCaption");
        QTest::addColumn<bool>("capturarEnabled");

        QTest::newRow("flag set, no exit: re-armed") << false << false << "01234" << true << 0 << "Parar" << false;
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
        const WindowControls c(*w);
        w->show();
        QSignalSpy closed(w.get(), &TfrPrincipal::closed);
        c.btnContinuo->click();
        driver.setPegaPesoDefault({1, scripted::weightText("01234"), {}});
        driver.duringPegaPeso = [&] {
            QVERIFY(!c.tCapturar->isActive());  // off for the whole reading
            if (stopDuringReading)
                c.btnContinuo->click();
            if (exitDuringReading)
                c.btnSair->click();
        };

        c.tick();

        QCOMPARE(c.lbLiq->text(), label);
        QCOMPARE(c.tCapturar->isActive(), timerArmed);
        QCOMPARE(closed.count(), closes);
        QCOMPARE(w->isVisible(), !exitDuringReading);
        QCOMPARE(caption(c.btnContinuo), continuoCaption);
        QCOMPARE(c.btnCapturar->isEnabled(), capturarEnabled);
    }

    // The weight label after one reading, single or in a tick.
    void reading_data()
    {
        QTest::addColumn<int>("result");
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("label");

        QTest::newRow("weight") << 1 << QByteArray("01250", 6) << "01250";
        QTest::newRow("five characters fill the buffer") << 1 << QByteArray("12345", 6) << "12345";
        QTest::newRow("shorter text") << 1 << QByteArray("-12\0" "99", 6) << "-12";
        QTest::newRow("no NUL: six bytes at most") << 1 << QByteArray("ABCDEF", 6) << "ABCDEF";
        QTest::newRow("failure 0") << 0 << QByteArray("01250", 6) << "Erro!";
        QTest::newRow("failure 2") << 2 << QByteArray("01250", 6) << "Erro!";
        QTest::newRow("failure -1") << -1 << QByteArray() << "Erro!";
    }

    void reading()
    {
        QFETCH(int, result);
        QFETCH(QByteArray, bytes);
        QFETCH(QString, label);

        for (const bool continuous : {false, true}) {
            driver = scripted::ScriptedDriver();
            auto w = makeWindow();
            const WindowControls c(*w);
            driver.queuePegaPeso({1, scripted::weightText("antes"), {}});
            c.btnCapturar->click();
            QString shownDuringReading;
            driver.duringPegaPeso = [&] { shownDuringReading = c.lbLiq->text(); };
            driver.setPegaPesoDefault({result, bytes.toStdString(), {}});
            if (continuous) {
                c.btnContinuo->click();
                c.tick();
                QVERIFY(c.tCapturar->isActive());  // a failed reading does not stop continuous reading
            } else {
                c.btnCapturar->click();
            }
            QCOMPARE(shownDuringReading, QStringLiteral("antes"));  // not cleared before the call
            QCOMPARE(c.lbLiq->text(), label);
            QVERIFY(dialogs.boxes.empty());
        }
    }

    // What the driver receives: indices as the groups hold them after the
    // settings file (-1 when nothing is selected) and the folder as 8-bit
    // text, empty when empty.
    void driverArguments_data()
    {
        QTest::addColumn<int>("porta");
        QTest::addColumn<int>("baud");
        QTest::addColumn<int>("dataBits");
        QTest::addColumn<int>("paridade");
        QTest::addColumn<int>("modo");
        QTest::addColumn<QString>("folder");
        QTest::addColumn<QList<int>>("abreArgs");
        QTest::addColumn<int>("modoArg");
        QTest::addColumn<QByteArray>("folderArg");

        QTest::newRow("as created, empty folder")
            << 0 << 0 << 0 << 2 << 0 << "" << QList<int>{1, 0, 0, 2} << 0 << QByteArray("");
        QTest::newRow("COM4, 9600, 8 bits, space, clipboard")
            << 3 << 2 << 1 << 3 << 1 << "/srv/peso" << QList<int>{4, 2, 1, 3} << 1 << QByteArray("/srv/peso");
        QTest::newRow("nothing selected")
            << -5 << -1 << -1 << -1 << -1 << "/srv/" << QList<int>{0, -1, -1, -1} << -1 << QByteArray("/srv/");
        QTest::newRow("beyond the last item") << 9 << 7 << 5 << 4 << 3 << "" << QList<int>{4, 2, 1, 3} << 1
                                              << QByteArray("");
        QTest::newRow("clipboard with empty folder")
            << 0 << 0 << 0 << 0 << 1 << "" << QList<int>{1, 0, 0, 0} << 1 << QByteArray("");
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

        putSettings(QStringLiteral("Serial=%1\r\nBaudRate=%2\r\nDataBits=%3\r\nParidade=%4\r\n"
                                   "Diponibilizacao=%5\r\nDirPeso=%6\r\n")
                        .arg(porta)
                        .arg(baud)
                        .arg(dataBits)
                        .arg(paridade)
                        .arg(modo)
                        .arg(folder)
                        .toUtf8());
        auto w = makeWindow();
        const WindowControls c(*w);

        c.btnAbrir->click();
        c.btnCapturar->click();
        c.btnContinuo->click();
        c.tick();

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
        QCOMPARE(readings, 2);
    }

    // The four messages of opening and closing, in the simple box.
    void portMessages_data()
    {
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
        const WindowControls c(*w);
        driver.setAbrePortaResult(result);
        driver.setFechaPortaResult(result);
        for (int press = 1; press <= 2; ++press) {  // each press calls again and shows its own box
            (opening ? c.btnAbrir : c.btnFechar)->click();
            QCOMPARE(driver.countCalls(opening ? Entry::AbrePorta : Entry::FechaPorta), size_t(press));
            QCOMPARE(dialogs.boxes.size(), size_t(press));
            QCOMPARE(dialogs.boxes.back().icon, platform::BoxIcon::None);
            QCOMPARE(dialogs.boxes.back().caption, platform::programTitleText());
            QCOMPARE(dialogs.boxes.back().text, message);
        }
        QCOMPARE(tagOf(c.btnContinuo), 0);
        QVERIFY(c.lbLiq->text().isEmpty());
    }

    // "Fecha Porta" during continuous reading: its box is shown, the
    // readings go on behind it and the label keeps changing.
    void readingsGoOnBehindTheBox()
    {
        auto w = makeWindow();
        const WindowControls c(*w);
        w->show();
        driver.queuePegaPeso({1, scripted::weightText("00001"), {}});
        driver.setPegaPesoDefault({1, scripted::weightText("00002"), {}});
        c.btnContinuo->click();
        QTRY_COMPARE(c.lbLiq->text(), QStringLiteral("00002"));
        const size_t before = driver.countCalls(Entry::PegaPeso);
        dialogs.whileOpen = [&] {
            driver.queuePegaPeso({1, scripted::weightText("00003"), {}});
            QTRY_COMPARE(c.lbLiq->text(), QStringLiteral("00003"));
            QTRY_COMPARE(c.lbLiq->text(), QStringLiteral("00002"));
        };
        c.btnFechar->click();
        QVERIFY(driver.countCalls(Entry::PegaPeso) >= before + 2);
        QCOMPARE(dialogs.boxes.back().text, QStringLiteral("Porta Fechada com Sucesso!!!"));
        QVERIFY(c.tCapturar->isActive());
        QCOMPARE(caption(c.btnContinuo), QStringLiteral("Parar"));
    }

    // A single capture under the hourglass; the cursor is back before an
    // error box shows.
    void singleCaptureCursor()
    {
        auto w = makeWindow();
        const WindowControls c(*w);
        bool hourglassDuringReading = false;
        driver.duringPegaPeso = [&] {
            hourglassDuringReading =
                QApplication::overrideCursor() && QApplication::overrideCursor()->shape() == Qt::WaitCursor;
        };
        c.btnCapturar->click();
        QVERIFY(hourglassDuringReading);
        QVERIFY(QApplication::overrideCursor() == nullptr);

        driver.queuePegaPeso({1, scripted::weightText("00100"), {}});
        c.btnCapturar->click();
        driver.setPegaPesoDefault({1, {}, "leitura interrompida"});
        bool cursorRestoredBeforeBox = false;
        dialogs.whileOpen = [&] { cursorRestoredBeforeBox = QApplication::overrideCursor() == nullptr; };
        c.btnCapturar->click();
        QCOMPARE(dialogs.boxes.size(), size_t(1));
        QCOMPARE(dialogs.boxes[0].icon, platform::BoxIcon::Stop);
        QCOMPARE(dialogs.boxes[0].caption, platform::programTitleText());
        QCOMPARE(dialogs.boxes[0].text, QStringLiteral("leitura interrompida."));
        QVERIFY(cursorRestoredBeforeBox);
        QCOMPARE(c.lbLiq->text(), QStringLiteral("00100"));  // the label keeps what it had
        QVERIFY(!c.tCapturar->isActive());
    }

    // A tick whose reading raises: the timer is armed again before the box;
    // a lasting failure shows one box, not one per tick; a good reading in
    // between lets the next failure show again.
    void tickErrors()
    {
        auto w = makeWindow();
        const WindowControls c(*w);
        w->show();
        c.btnContinuo->click();
        driver.queuePegaPeso({1, scripted::weightText("00100"), {}});
        c.tick();
        driver.setPegaPesoDefault({1, {}, "falha no driver"});
        bool armedBeforeBox = false;
        dialogs.whileOpen = [&] {
            armedBeforeBox = c.tCapturar->isActive();
            c.tick();  // ticks go on behind the box and fail again
            c.tick();
        };
        c.tick();
        QVERIFY(armedBeforeBox);
        QCOMPARE(dialogs.boxes.size(), size_t(1));
        QCOMPARE(dialogs.boxes[0].text, QStringLiteral("falha no driver."));
        QCOMPARE(c.lbLiq->text(), QStringLiteral("00100"));
        dialogs.whileOpen = nullptr;

        c.tick();
        c.tick();
        QCOMPARE(dialogs.boxes.size(), size_t(1));  // the failure lasts: no new box
        QVERIFY(c.tCapturar->isActive());
        c.btnSair->click();  // and the operator can still leave
        QVERIFY(!w->isVisible());

        auto again = makeWindow();
        const WindowControls againControls(*again);
        againControls.btnContinuo->click();
        againControls.tick();
        QCOMPARE(dialogs.boxes.size(), size_t(2));
        driver.queuePegaPeso({1, scripted::weightText("00200"), {}});
        againControls.tick();
        QCOMPARE(againControls.lbLiq->text(), QStringLiteral("00200"));
        againControls.tick();
        QCOMPARE(dialogs.boxes.size(), size_t(3));
    }

    // "Sair", Esc and the tray menu's "Sair" end the program the same way,
    // also during continuous reading; Esc with a modifier does nothing.
    void leaving_data()
    {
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
        const WindowControls c(*w);
        w->show();
        QVERIFY(QTest::qWaitForWindowActive(w.get()));
        QSignalSpy closed(w.get(), &TfrPrincipal::closed);
        c.btnContinuo->click();
        if (how == "button")
            c.btnSair->click();
        else if (how == "alt-s")
            QTest::keyClick(w.get(), Qt::Key_S, Qt::AltModifier);
        else if (how == "esc")
            QTest::keyClick(w.get(), Qt::Key_Escape);
        else if (how == "shift-esc")
            QTest::keyClick(w.get(), Qt::Key_Escape, Qt::ShiftModifier);
        else if (how == "hidden-tray") {
            c.btnMinimizar->click();
            c.Sair1->trigger();
        } else
            c.Sair1->trigger();

        // An accelerator clicks the button a moment later, as a press would.
        QTRY_COMPARE(closed.count(), closes ? 1 : 0);
        QCOMPARE(w->isVisible(), !closes);
        if (!closes)
            return;
        // The exit request is remembered: the tick in progress (or the next
        // one) closes again instead of re-arming the timer.
        c.tick();
        QVERIFY(!c.tCapturar->isActive());
        QVERIFY(!w->isVisible());
    }

    // The close box leaves Saindo false: a later tick re-arms the timer.
    void closeBoxLeavesSaindoFalse()
    {
        auto w = makeWindow();
        const WindowControls c(*w);
        w->show();
        QSignalSpy closed(w.get(), &TfrPrincipal::closed);
        c.btnContinuo->click();
        w->close();
        QCOMPARE(closed.count(), 1);
        c.tick();
        QVERIFY(c.tCapturar->isActive());
    }

    // Alt with the underlined letter clicks the button, unless it is
    // disabled; Enter clicks the focused button.
    void keyboard()
    {
        auto w = makeWindow();
        const WindowControls c(*w);
        w->show();
        QVERIFY(QTest::qWaitForWindowActive(w.get()));
        QCOMPARE(QApplication::focusWidget(), c.btnAbrir);

        // An accelerator clicks its button a moment later, as a press would.
        QTest::keyClick(w.get(), Qt::Key_A, Qt::AltModifier);
        QTRY_COMPARE(driver.countCalls(Entry::AbrePorta), size_t(1));
        QTest::keyClick(w.get(), Qt::Key_F, Qt::AltModifier);
        QTRY_COMPARE(driver.countCalls(Entry::FechaPorta), size_t(1));
        QTest::keyClick(w.get(), Qt::Key_C, Qt::AltModifier);
        QTRY_COMPARE(driver.countCalls(Entry::PegaPeso), size_t(1));

        c.btnContinuo->click();
        c.tCapturar->stop();  // no ticks: count only what Alt+C would read
        QTest::keyClick(w.get(), Qt::Key_C, Qt::AltModifier);  // "Capturar" is disabled now
        QTest::keyClick(w.get(), Qt::Key_A, Qt::AltModifier);  // a later accelerator, as a marker
        QTRY_COMPARE(driver.countCalls(Entry::AbrePorta), size_t(2));
        QCOMPARE(driver.countCalls(Entry::PegaPeso), size_t(1));
        QCOMPARE(c.btnCapturar->icon().pixmap(16, 16, QIcon::Disabled).toImage(),
                 z38::buttonIcon("scale").pixmap(16, 16, QIcon::Disabled).toImage());

        c.btnFechar->setFocus();
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        QCOMPARE(driver.countCalls(Entry::FechaPorta), size_t(2));
        c.btnAbrir->setFocus();
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Enter, Qt::KeypadModifier);
        QCOMPARE(driver.countCalls(Entry::AbrePorta), size_t(3));
    }

    // Tab walks the buttons, then each option group's selected item, then
    // "..."; the disabled folder field is skipped.
    void tabOrder_data()
    {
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

        putSettings(QStringLiteral("Serial=%1\r\nParidade=%2\r\n").arg(porta).arg(paridade).toUtf8());
        auto w = makeWindow();
        const WindowControls c(*w);
        w->show();
        QVERIFY(QTest::qWaitForWindowActive(w.get()));
        QCOMPARE(QApplication::focusWidget(), c.btnAbrir);
        const QList<QWidget *> expected = {
            c.btnFechar, c.btnCapturar, c.btnContinuo, c.btnMinimizar, c.btnSair,
            c.rgPorta->button(portaStop), c.rgParidade->button(paridadeStop), c.rgBaudRate->button(0),
            c.rgDataBits->button(0), c.rgOpcoesDiponibilizar->button(0), c.btnDir, c.btnAbrir,
        };
        for (QWidget *next : expected) {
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
        const WindowControls c(*w);
        w->show();
        QVERIFY(QTest::qWaitForWindowExposed(w.get()));
        w->move(w->pos() + QPoint(30, 20));
        const QPoint place = w->pos();

        c.btnMinimizar->click();
        QVERIFY(c.lmdTray->active());
        QVERIFY(area.shown);
        QCOMPARE(area.shownTip, QStringLiteral("Velbric - Mardel do Brasil: Z38_Z38A - V 1.13"));
        QCOMPARE(area.shownMenu, c.popTray);
        QVERIFY(!w->isVisible());

        if (byMenu)
            c.Configurar1->trigger();
        else
            area.doubleClick();
        QVERIFY(!c.lmdTray->active());
        QVERIFY(!area.shown);
        QVERIFY(w->isVisible());
        QCOMPARE(w->pos(), place);
    }

    // A window brought back from the icon during continuous reading paints
    // before the next reading holds the thread: the ticks that come before
    // the desktop has shown it make no reading.
    void restoredWindowPaintsBeforeTheNextReading()
    {
        auto w = makeWindow();
        const WindowControls c(*w);
        w->show();
        QVERIFY(QTest::qWaitForWindowExposed(w.get()));
        c.btnContinuo->click();
        c.btnMinimizar->click();
        QTRY_VERIFY(driver.countCalls(Entry::PegaPeso) >= 2);  // reading while hidden

        HeldExposures desktop;
        w->windowHandle()->installEventFilter(&desktop);
        std::vector<QString> order;
        PaintNotes paints(order);
        w->installEventFilter(&paints);
        driver.duringPegaPeso = [&] { order.push_back(QStringLiteral("reading")); };
        area.doubleClick();
        QVERIFY(w->isVisible());

        QSignalSpy ticks(c.tCapturar, &QTimer::timeout);
        QTRY_VERIFY(!desktop.held.empty() && ticks.count() >= 3);
        QCOMPARE(order, std::vector<QString>{});

        desktop.release(w->windowHandle());
        QTRY_VERIFY(std::count(order.begin(), order.end(), QStringLiteral("reading")) >= 2);
        QCOMPARE(order.front(), QStringLiteral("paint"));
        QCOMPARE(c.btnContinuo->text(), QStringLiteral("Parar"));
    }

    // Continuous reading goes on while the window is hidden.
    void readingWhileHidden()
    {
        auto w = makeWindow();
        const WindowControls c(*w);
        w->show();
        c.btnContinuo->click();
        c.btnMinimizar->click();
        driver.setPegaPesoDefault({1, scripted::weightText("00042"), {}});
        QTRY_COMPARE(c.lbLiq->text(), QStringLiteral("00042"));
        QVERIFY(!w->isVisible());
    }

    // Without a notification area "Minimizar" minimizes the window to the
    // taskbar; bringing it back from there counts as restoring from the icon.
    void noNotificationArea()
    {
        area.availableAnswer = false;
        auto w = makeWindow();
        const WindowControls c(*w);
        w->show();
        QVERIFY(QTest::qWaitForWindowExposed(w.get()));

        c.btnMinimizar->click();
        QVERIFY(c.lmdTray->active());
        QVERIFY(!area.shown);
        QVERIFY(w->isVisible());
        QVERIFY(w->windowState() & Qt::WindowMinimized);

        w->setWindowState(w->windowState() & ~Qt::WindowMinimized);
        QVERIFY(!c.lmdTray->active());
        QVERIFY(w->isVisible());
        QVERIFY(!(w->windowState() & Qt::WindowMinimized));
    }

    // The folder chooser: the confirmed folder goes to the field and its
    // hint; the next opening preselects it, whatever the field shows;
    // cancelling changes nothing.
    void folderChooser()
    {
        putSettings("DirPeso=/opt/z38/\r\n");
        auto w = makeWindow();
        const WindowControls c(*w);

        c.btnDir->click();  // cancelled; it opened on the field's folder
        QCOMPARE(chooser.preselections, QStringList({"/opt/z38/"}));
        QCOMPARE(chooser.titles, QStringList({"Diretório"}));
        QCOMPARE(chooser.captions, QStringList({"Selecine o caminho onde será gravado o arquivo PESO.TXT:"}));
        QCOMPARE(c.edDir->text(), QStringLiteral("/opt/z38/"));
        QCOMPARE(c.edDir->toolTip(), QStringLiteral("/opt/z38/"));

        chooser.answer = QStringLiteral("/srv/pesos");
        c.btnDir->click();
        QCOMPARE(c.edDir->text(), QStringLiteral("/srv/pesos"));
        QCOMPARE(c.edDir->toolTip(), QStringLiteral("/srv/pesos"));

        c.btnDir->click();  // cancelled: opened on the folder chosen last
        QCOMPARE(chooser.preselections.back(), QStringLiteral("/srv/pesos"));

        c.edDir->setText(QStringLiteral("/elsewhere"));  // as no operator can: the field is disabled
        c.btnDir->click();  // cancelled again: the field, not the last choice
        QCOMPARE(chooser.preselections.back(), QStringLiteral("/elsewhere"));
        QCOMPARE(c.edDir->text(), QStringLiteral("/elsewhere"));

        chooser.answer = QStringLiteral("/");
        c.btnDir->click();
        QCOMPARE(c.edDir->text(), QStringLiteral("/"));
        QCOMPARE(c.edDir->toolTip(), QStringLiteral("/"));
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
            auto w = makeWindow();
            const WindowControls c(*w);
            w->show();
            c.btnContinuo->click();
            c.btnSair->click();
        }
        QCOMPARE(driver.countCalls(Entry::FechaPorta), size_t(1));
        QCOMPARE(driver.calls().back().entry, Entry::FechaPorta);
        QVERIFY(dialogs.boxes.empty());
    }

    // Centred on the screen the first time it is shown; later showings keep
    // the place.
    void placement()
    {
        auto w = makeWindow();
        const WindowControls c(*w);
        w->show();
        QVERIFY(QTest::qWaitForWindowExposed(w.get()));
        const QRect screen = w->screen()->geometry();
        const QPoint expected((screen.width() - w->frameGeometry().width()) / 2,
                              (screen.height() - w->frameGeometry().height()) / 2);
        QVERIFY((w->frameGeometry().topLeft() - expected).manhattanLength() <= 2);
        w->hide();
        w->move(10, 20);
        w->show();
        QCOMPARE(w->pos(), QPoint(10, 20));
    }

    // Each picture at its size, its bottom-left pixel transparent, in
    // sixteen colours at most; a button's greyed twin is another picture of
    // the same size.
    void pictures_data()
    {
        QTest::addColumn<QIcon>("icon");
        QTest::addColumn<QSize>("size");
        QTest::addColumn<bool>("hasTwin");
        QTest::newRow("program icon") << z38::programIcon() << QSize(32, 32) << false;
        QTest::newRow("scale") << z38::buttonIcon("scale") << QSize(16, 16) << true;
        QTest::newRow("cross") << z38::buttonIcon("cross") << QSize(18, 18) << true;
    }

    void pictures()
    {
        QFETCH(QIcon, icon);
        QFETCH(QSize, size);
        QFETCH(bool, hasTwin);
        QCOMPARE(icon.availableSizes(), QList<QSize>{size});
        const QImage picture = icon.pixmap(size).toImage().convertToFormat(QImage::Format_ARGB32);
        QCOMPARE(picture.size(), size);
        QCOMPARE(qAlpha(picture.pixel(0, size.height() - 1)), 0);
        QSet<QRgb> colours;
        for (int y = 0; y < picture.height(); ++y) {
            for (int x = 0; x < picture.width(); ++x)
                colours.insert(picture.pixel(x, y));
        }
        QVERIFY(colours.size() <= 16);
        if (!hasTwin)
            return;
        QCOMPARE(icon.availableSizes(QIcon::Disabled), QList<QSize>{size});
        const QImage twin = icon.pixmap(size, QIcon::Disabled).toImage().convertToFormat(QImage::Format_ARGB32);
        QCOMPARE(twin.size(), size);
        QVERIFY(twin != picture);
        QCOMPARE(qAlpha(twin.pixel(0, size.height() - 1)), 0);
    }
};

QTEST_MAIN(UPrincipalTest)
#include "UPrincipalTest.moc"
