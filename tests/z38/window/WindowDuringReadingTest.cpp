// Z38's main window with the driver called on a thread of its own, against
// a scripted driver whose readings the test holds: the window answers while
// a reading is held, and every order of effects is kept once it ends.
#include "tests/support/ScriptedDriver.h"
#include "z38/window/UPrincipal.h"
#include "tests/z38/window/WindowControls.h"
#include "tests/z38/window/WindowFixture.h"

#include <QApplication>
#include <QSignalSpy>
#include <QTest>
#include <QThread>
#include <QWindow>

#include <thread>
#include <vector>

using scripted::Entry;

namespace {

// Counts the paint events of a widget.
class PaintCount : public QObject {
public:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Paint)
            ++paints;
        return false;
    }
    int paints = 0;
};

std::vector<Entry> entries(const scripted::ScriptedDriver &driver)
{
    std::vector<Entry> made;
    for (const scripted::Call &call : driver.calls())
        made.push_back(call.entry);
    return made;
}

bool hourglassShown()
{
    return QApplication::overrideCursor() != nullptr && QApplication::overrideCursor()->shape() == Qt::WaitCursor;
}

}  // namespace

class WindowDuringReadingTest : public QObject, private WindowFixture {
    Q_OBJECT

private:
    std::unique_ptr<TfrPrincipal> makeShownWindow()
    {
        auto w = makeWindow(TfrPrincipalServices::DriverThread::OwnThread);
        w->show();
        if (!QTest::qWaitForWindowExposed(w.get()))
            return nullptr;
        return w;
    }

    // Starts continuous reading and holds its first reading.
    bool holdFirstReading(const WindowControls &c)
    {
        driver.gate.close();
        c.btnContinuo->click();
        return QTest::qWaitFor([&] { return driver.gate.held() == 1; });
    }

private slots:
    void init() { resetFixture(); }

    void cleanup()
    {
        while (QApplication::overrideCursor() != nullptr)
            QApplication::restoreOverrideCursor();
    }

    // While a tick's reading is held the window repaints and takes input:
    // "Parar" changes its caption at once, "Capturar" and "Abre Porta" wait
    // for the reading without calling the driver beside it, and the window
    // hides to the icon and comes back. Once the reading ends: the label is
    // emptied (the stop came during it), then the single capture reads and
    // shows its weight, then the port opens and its box shows.
    void windowAnswersWhileAReadingIsHeld()
    {
        auto w = makeShownWindow();
        QVERIFY(w);
        const WindowControls c(*w);
        const scripted::ReadingGate::OpenAtEnd opener{driver.gate};
        driver.setPegaPesoDefault({1, scripted::weightText("01250"), {}});
        QVERIFY(holdFirstReading(c));
        QVERIFY(driver.gate.lastThread() != std::this_thread::get_id());
        QVERIFY(!c.tCapturar->isActive());  // off for the whole reading

        PaintCount paints;
        c.btnContinuo->installEventFilter(&paints);
        QTest::mouseClick(c.btnContinuo, Qt::LeftButton);  // "Parar"
        QCOMPARE(c.btnContinuo->text(), QStringLiteral("Contínuo..."));
        QVERIFY(c.btnCapturar->isEnabled());
        QTRY_VERIFY(paints.paints > 0);

        QTest::mouseClick(c.btnCapturar, Qt::LeftButton);
        QVERIFY(hourglassShown());
        QTest::mouseClick(c.btnAbrir, Qt::LeftButton);
        QCoreApplication::processEvents();
        QCOMPARE(driver.gate.held(), 1);
        QCOMPARE(entries(driver), std::vector<Entry>{Entry::PegaPeso});
        QVERIFY(dialogs.boxes.empty());

        c.btnMinimizar->click();
        QVERIFY(!w->isVisible());
        area.doubleClick();
        QVERIFY(w->isVisible());
        QVERIFY(QTest::qWaitForWindowExposed(w.get()));
        QCOMPARE(driver.gate.held(), 1);

        QVERIFY(driver.gate.releaseOne());
        QTRY_VERIFY(c.lbLiq->text().isEmpty() && driver.gate.held() == 1);  // the tick's end; the capture held
        QCOMPARE(entries(driver), (std::vector<Entry>{Entry::PegaPeso, Entry::PegaPeso}));
        QVERIFY(hourglassShown());
        driver.gate.open();
        QTRY_COMPARE(dialogs.boxes.size(), size_t(1));
        QCOMPARE(dialogs.boxes[0].text, QStringLiteral("Porta Aberta com Sucesso!!!"));
        QCOMPARE(c.lbLiq->text(), QStringLiteral("01250"));
        QVERIFY(!hourglassShown());
        QCOMPARE(entries(driver), (std::vector<Entry>{Entry::PegaPeso, Entry::PegaPeso, Entry::AbrePorta}));
        QVERIFY(!c.tCapturar->isActive());
        QCOMPARE(driver.mostAtOnce(), 1);
    }

    // A stop and a restart during one held reading: the timer stays off
    // until it ends, then continuous reading goes on with one reading at a
    // time.
    void restartDuringAHeldReading()
    {
        auto w = makeShownWindow();
        QVERIFY(w);
        const WindowControls c(*w);
        const scripted::ReadingGate::OpenAtEnd opener{driver.gate};
        QVERIFY(holdFirstReading(c));
        c.btnContinuo->click();
        c.btnContinuo->click();
        QCOMPARE(c.btnContinuo->text(), QStringLiteral("Parar"));
        QVERIFY(!c.tCapturar->isActive());
        QCoreApplication::processEvents();
        QCOMPARE(driver.countCalls(Entry::PegaPeso), size_t(1));

        driver.gate.open();
        QTRY_VERIFY(driver.countCalls(Entry::PegaPeso) >= 3);
        QCOMPARE(c.lbLiq->text(), QStringLiteral("00000"));
        QCOMPARE(driver.mostAtOnce(), 1);
    }

    // "Fecha Porta" during a held reading is made after it, then its box.
    void closingWaitsForTheReading()
    {
        auto w = makeShownWindow();
        QVERIFY(w);
        const WindowControls c(*w);
        const scripted::ReadingGate::OpenAtEnd opener{driver.gate};
        QVERIFY(holdFirstReading(c));
        c.btnFechar->click();
        QCoreApplication::processEvents();
        QCOMPARE(driver.countCalls(Entry::FechaPorta), size_t(0));
        QVERIFY(dialogs.boxes.empty());

        QVERIFY(driver.gate.releaseOne());
        QTRY_COMPARE(dialogs.boxes.size(), size_t(1));
        QCOMPARE(dialogs.boxes[0].text, QStringLiteral("Porta Fechada com Sucesso!!!"));
        const std::vector<Entry> made = entries(driver);
        QCOMPARE(std::vector<Entry>(made.begin(), made.begin() + 2), (std::vector<Entry>{Entry::PegaPeso, Entry::FechaPorta}));
        QCOMPARE(c.btnContinuo->text(), QStringLiteral("Parar"));  // continuous reading goes on
        QCOMPARE(driver.mostAtOnce(), 1);
    }

    // "Sair" during a held reading closes the window at once; the tick that
    // ends afterwards arms no timer; the port is closed
    // after the reading, never beside it, and continuous reading is saved
    // as on.
    void exitDuringAHeldReading()
    {
        auto w = makeShownWindow();
        QVERIFY(w);
        const WindowControls c(*w);
        const scripted::ReadingGate::OpenAtEnd opener{driver.gate};
        QSignalSpy closed(w.get(), &TfrPrincipal::closed);
        QVERIFY(holdFirstReading(c));

        c.btnSair->click();
        QCOMPARE(closed.count(), 1);
        QVERIFY(!w->isVisible());

        driver.setPegaPesoDefault({1, scripted::weightText("00321"), {}});
        QVERIFY(driver.gate.releaseOne());
        QTRY_COMPARE(c.lbLiq->text(), QStringLiteral("00321"));  // the tick ends
        QCoreApplication::processEvents();
        QVERIFY(!c.tCapturar->isActive());
        QVERIFY(!w->isVisible());
        QCOMPARE(closed.count(), 1);  // closing a closed window again changes nothing
        QCOMPARE(driver.countCalls(Entry::PegaPeso), size_t(1));

        w.reset();
        QCOMPARE(entries(driver), (std::vector<Entry>{Entry::PegaPeso, Entry::FechaPorta}));
        QFile settings(programFolderPath() + QStringLiteral("Z38.INI"));
        QVERIFY(settings.open(QIODevice::ReadOnly));
        QVERIFY(settings.readAll().contains("Continuo=1"));
    }

    // The window's end while a reading is held (the close box, the tick not
    // yet over): the port is closed once the reading has ended.
    void endWaitsForTheReading()
    {
        auto w = makeShownWindow();
        QVERIFY(w);
        const WindowControls c(*w);
        QVERIFY(holdFirstReading(c));
        w->close();
        std::thread letGo([this] { driver.gate.open(); });
        w.reset();
        letGo.join();
        QCOMPARE(entries(driver), (std::vector<Entry>{Entry::PegaPeso, Entry::FechaPorta}));
        QCOMPARE(driver.mostAtOnce(), 1);
    }

    // Continuous reading resumed at start: the port is opened before the
    // window is shown, and the first reading comes with the first tick.
    void resumeAtStart()
    {
        QFile file(programFolderPath() + QStringLiteral("Z38.INI"));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("[CFG]\r\nContinuo=1\r\n");
        file.close();
        auto w = makeWindow(TfrPrincipalServices::DriverThread::OwnThread);
        const WindowControls c(*w);
        QCOMPARE(entries(driver), std::vector<Entry>{Entry::AbrePorta});
        QCOMPARE(c.btnContinuo->text(), QStringLiteral("Parar"));
        QTRY_VERIFY(driver.countCalls(Entry::PegaPeso) >= 2);
        QTRY_COMPARE(c.lbLiq->text(), QStringLiteral("00000"));
    }
};

QTEST_MAIN(WindowDuringReadingTest)
#include "WindowDuringReadingTest.moc"
