// The widgets the windows are built from: option groups, the folder chooser,
// the tray icon, the disabled field's hint; and the window rules.
#include "platform/gui/FolderBrowseDialog.h"
#include "platform/gui/HintToolTip.h"
#include "platform/gui/OptionGroup.h"
#include "tests/support/TestSupport.h"
#include "platform/gui/TrayIcon.h"
#include "tests/support/WindowFakes.h"
#include "platform/gui/WindowRules.h"

#include <QDialogButtonBox>
#include <QDir>
#include <QEnterEvent>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QSet>
#include <QTest>
#include <QToolTip>
#include <QTreeView>

#include <functional>
#include <optional>

namespace {

using testsupport::FakeFolderChooser;
using testsupport::FakeNotificationArea;

}  // namespace

// Qt Test runs the private slots in declaration order. A slot named like a test plus _data is not
// a test itself: it runs first and fills a table, and the test then runs once per row, with QFETCH
// reading the columns by name. A renamed test therefore needs its _data slot renamed too, and a
// QFETCH must repeat the name and type given to addColumn.
class WidgetsTest : public QObject {
    Q_OBJECT

private slots:
    void clampItemIndex_data()
    {
        QTest::addColumn<int>("index");
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("kept");
        QTest::newRow("none stays none") << -1 << 4 << -1;
        // The index is pulled into the range -1 to count - 1: -5 rises to -1, which means no item,
        // and not to the first one.
        QTest::newRow("below -1 gives none") << -5 << 4 << -1;
        QTest::newRow("lowest int") << INT_MIN << 4 << -1;
        QTest::newRow("first") << 0 << 4 << 0;
        QTest::newRow("last") << 3 << 4 << 3;
        QTest::newRow("count gives last") << 4 << 4 << 3;
        QTest::newRow("far beyond gives last") << 9 << 4 << 3;
        // With no items count - 1 is itself -1, so even index 0 ends as none.
        QTest::newRow("no items") << 0 << 0 << -1;
    }

    void clampItemIndex()
    {
        QFETCH(int, index);
        QFETCH(int, count);
        QFETCH(int, kept);
        QCOMPARE(platform::clampItemIndex(index, count), kept);
    }

    void columnWidths_data()
    {
        QTest::addColumn<QList<int>>("needed");
        QTest::addColumn<int>("available");
        QTest::addColumn<QList<int>>("widths");
        // Both needs are within an even share, 135 / 2 = 67, so each column gets 67 and the odd
        // pixel goes unused.
        QTest::newRow("all fit: even") << QList<int>{60, 50} << 135 << QList<int>{67, 67};
        QTest::newRow("one column") << QList<int>{120} << 135 << QList<int>{135};
        QTest::newRow("need of exactly a share") << QList<int>{67, 67} << 135 << QList<int>{67, 67};
        // 75 is more than the share of 67, but 75 + 56 = 131 still fits: the 4 left over are
        // split, 2 to each column, giving 77 and 58.
        QTest::newRow("one too wide: the rest shared") << QList<int>{75, 56} << 135 << QList<int>{77, 58};
        // A column that needs nothing still takes part: 135 - 100 = 35 left over, 35 / 3 = 11 for
        // each, and the last 2 pixels stay unused.
        QTest::newRow("unused column") << QList<int>{80, 20, 0} << 135 << QList<int>{91, 31, 11};
        // 80 + 62 = 142 is over 135, so the needs are set aside and the columns are even again.
        QTest::newRow("more than there is: even") << QList<int>{80, 62} << 135 << QList<int>{67, 67};
        // Negative room counts as none: a plain -4 / 2 would give widths of -2.
        QTest::newRow("no room") << QList<int>{10, 10} << -4 << QList<int>{0, 0};
    }

    void columnWidths()
    {
        QFETCH(QList<int>, needed);
        QFETCH(int, available);
        QFETCH(QList<int>, widths);
        const std::vector<int> got = platform::columnWidths({needed.begin(), needed.end()}, available);
        QCOMPARE(QList<int>(got.begin(), got.end()), widths);
    }

    // The index as the group shows it: one checked item, or none.
    void optionGroupSelection()
    {
        platform::OptionGroup group;
        group.setItems({"COM1", "COM2", "COM3", "COM4"});
        QCOMPARE(group.itemIndex(), -1);

        group.setItemIndex(2);
        QVERIFY(group.button(2)->isChecked());
        group.setItemIndex(-1);
        QCOMPARE(group.itemIndex(), -1);
        for (int i = 0; i < 4; ++i)
            QVERIFY(!group.button(i)->isChecked());
        // 9 is clamped to the last of the four items, index 3, which the click below then has to
        // uncheck.
        group.setItemIndex(9);
        QCOMPARE(group.itemIndex(), 3);

        group.button(1)->click();  // the operator picks an item
        QCOMPARE(group.itemIndex(), 1);
        QVERIFY(!group.button(3)->isChecked());

        group.setItems({"7 Bits de Dados", "8 Bits de Dados"});  // the selection survives while it exists
        QCOMPARE(group.itemIndex(), 1);
        // Index 1 no longer exists in a list of one. The selection is lost and not clamped to item
        // 0, unlike an index passed to setItemIndex.
        group.setItems({"Arquivo Texto"});
        QCOMPARE(group.itemIndex(), -1);
    }

    // Items fill the columns one after the other, top to bottom.
    void optionGroupColumns_data()
    {
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("columns");
        QTest::addColumn<QList<int>>("columnOfItem");
        QTest::addColumn<QList<int>>("rowOfItem");
        QTest::newRow("4 in 2") << 4 << 2 << QList<int>{0, 0, 1, 1} << QList<int>{0, 1, 0, 1};
        // Three items in two columns need two rows, 3 / 2 rounded up: items 0 and 1 fill the first
        // column and item 2 starts the second, leaving its lower cell empty.
        QTest::newRow("3 in 2") << 3 << 2 << QList<int>{0, 0, 1} << QList<int>{0, 1, 0};
        QTest::newRow("2 in 1") << 2 << 1 << QList<int>{0, 0} << QList<int>{0, 1};
    }

    void optionGroupColumns()
    {
        QFETCH(int, count);
        QFETCH(int, columns);
        QFETCH(QList<int>, columnOfItem);
        QFETCH(QList<int>, rowOfItem);

        platform::OptionGroup group;
        QStringList items;
        for (int i = 0; i < count; ++i)
            items << QString::number(i);
        group.setItems(items);
        group.setColumns(columns);
        group.resize(145, 65);
        group.show();
        QVERIFY(QTest::qWaitForWindowExposed(&group));

        // Each new left edge gets the next column number and each new top edge the next row
        // number, in the order of the items, so no pixel positions are written down. For 4 in 2,
        // item 2 brings the second left edge, column 1, but shares its top edge with item 0, row
        // 0.
        QList<int> lefts, tops;
        for (int i = 0; i < count; ++i) {
            const QRect cell = group.button(i)->geometry();
            QVERIFY(group.rect().contains(cell));
            if (!lefts.contains(cell.left()))
                lefts << cell.left();
            if (!tops.contains(cell.top()))
                tops << cell.top();
        }
        for (int i = 0; i < count; ++i) {
            const QRect cell = group.button(i)->geometry();
            QCOMPARE(lefts.indexOf(cell.left()), columnOfItem[i]);
            QCOMPARE(tops.indexOf(cell.top()), rowOfItem[i]);
        }
    }

    void chosenFolderText_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("folder");
        QTest::newRow("root keeps its /") << "/" << "/";
        QTest::newRow("doubled root") << "//" << "/";
        QTest::newRow("plain folder") << "/srv/pesos" << "/srv/pesos";
        QTest::newRow("trailing /") << "/srv/pesos/" << "/srv/pesos";
        QTest::newRow("several trailing /") << "/srv//" << "/srv";
        QTest::newRow("blanks are kept") << "/srv/a b /" << "/srv/a b ";
    }

    void chosenFolderText()
    {
        QFETCH(QString, path);
        QFETCH(QString, folder);
        QCOMPARE(platform::chosenFolderText(path), folder);
    }

    // The dialog itself: title, caption, folders only, OK available at
    // once, the root highlighted until something else is, centred.
    void folderBrowseDialog()
    {
        const testsupport::TempDir temporary;
        const QString base = QFile::decodeName(QByteArray::fromStdString(temporary.path()));
        QVERIFY(QDir(base).mkdir("pesos"));
        // The file sits beside pesos so that the row count of 1 below shows that files are left
        // out.
        QFile file(base + "/leia-me.txt");
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.close();

        platform::FolderBrowseDialog dialog("Diretório", "Selecine o caminho onde será gravado o arquivo PESO.TXT:");
        QCOMPARE(dialog.windowTitle(), QStringLiteral("Diretório"));
        QCOMPARE(dialog.captionLabel()->text(),
                 QStringLiteral("Selecine o caminho onde será gravado o arquivo PESO.TXT:"));
        QCOMPARE(dialog.currentFolder(), QStringLiteral("/"));
        QVERIFY(dialog.findChildren<QLineEdit *>().isEmpty());  // no edit box
        const auto *buttons = dialog.findChild<QDialogButtonBox *>();
        QVERIFY(buttons->button(QDialogButtonBox::Ok)->isEnabled());

        dialog.preselect(base);
        QCOMPARE(dialog.currentFolder(), base);

        QAbstractItemModel *model = dialog.tree()->model();
        const QModelIndex folder = dialog.tree()->currentIndex();
        // A model that lists folders on demand has no rows to count until it is asked to fetch
        // them.
        model->fetchMore(folder);
        QCOMPARE(model->rowCount(folder), 1);  // folders only
        QCOMPARE(model->index(0, 0, folder).data().toString(), QStringLiteral("pesos"));

        dialog.preselect(base + "/pesos/");
        QCOMPARE(dialog.currentFolder(), base + "/pesos");
        dialog.preselect(base + "/gone");  // vanished: the highlight stays
        QCOMPARE(dialog.currentFolder(), base + "/pesos");

        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        const QRect area = dialog.screen()->availableGeometry();
        // frameGeometry takes in the window's border and title bar, so it is read after the window
        // is exposed. The 4 pixels, across and down together, leave room for rounding.
        QVERIFY((dialog.frameGeometry().center() - area.center()).manhattanLength() <= 4);
        dialog.reject();
    }

    // The chooser as the window holds it: the folder confirmed last is
    // preselected next time; a cancel keeps it.
    void folderBrowser()
    {
        // While the fake has no answer it acts as a cancel: execute returns false and leaves
        // selectedFolder alone.
        FakeFolderChooser chooser;
        platform::FolderBrowser browser(chooser);
        QVERIFY(!browser.execute(nullptr));
        QCOMPARE(browser.selectedFolder, QString());

        chooser.answer = "/srv/pesos";
        QVERIFY(browser.execute(nullptr));
        QCOMPARE(browser.selectedFolder, QStringLiteral("/srv/pesos"));

        chooser.answer.reset();
        QVERIFY(!browser.execute(nullptr));
        QCOMPARE(browser.selectedFolder, QStringLiteral("/srv/pesos"));
        // One entry for each execute, holding the folder known before its answer: the second is
        // still empty because the first was cancelled, and the third has the folder confirmed by
        // the second.
        QCOMPARE(chooser.preselections, QStringList({"", "", "/srv/pesos"}));
    }

    // Activating the icon: the start-up request, the icon with its tooltip
    // cut to 63 characters, and nothing when the value does not change.
    void trayIconActive_data()
    {
        QTest::addColumn<bool>("areaAvailable");
        QTest::addColumn<int>("startupAfter");
        QTest::addColumn<int>("adds");
        QTest::newRow("notification area") << true << int(platform::StartupShow::Hidden) << 1;
        // Without an area to hide in, the window starts minimized and no icon is added.
        QTest::newRow("no notification area") << false << int(platform::StartupShow::Minimized) << 0;
    }

    void trayIconActive()
    {
        QFETCH(bool, areaAvailable);
        QFETCH(int, startupAfter);
        QFETCH(int, adds);

        FakeNotificationArea area;
        area.availableAnswer = areaAvailable;
        // The tray icon changes this variable through a reference, so the checks below read it
        // after the calls. It and the area are declared first and so outlive the icon.
        platform::StartupShow startup = platform::StartupShow::Normal;
        platform::TrayIcon tray(startup, area);
        tray.setHint(QString(70, QLatin1Char('x')));
        int doubleClicks = 0;
        connect(&tray, &platform::TrayIcon::dblClick, this, [&] { ++doubleClicks; });

        tray.setActive(false);  // already inactive: nothing
        QCOMPARE(area.removes, 0);
        QCOMPARE(int(startup), int(platform::StartupShow::Normal));
        area.doubleClick();
        QCOMPARE(doubleClicks, 0);

        tray.setActive(true);
        tray.setActive(true);
        // active() is true even without an area; inNotificationArea() tells the two cases apart.
        QVERIFY(tray.active());
        QCOMPARE(int(startup), startupAfter);
        QCOMPARE(area.adds, adds);
        QCOMPARE(tray.inNotificationArea(), areaAvailable);
        if (areaAvailable)
            QCOMPARE(area.shownTip, QString(63, QLatin1Char('x')));
        area.doubleClick();
        QCOMPARE(doubleClicks, areaAvailable ? 1 : 0);

        tray.setActive(false);
        QVERIFY(!tray.active());
        // Only an icon that was added is taken away: without an area both counts are 0.
        QCOMPARE(area.removes, adds);
        QCOMPARE(int(startup), startupAfter);  // stays cleared
        area.doubleClick();
        QCOMPARE(doubleClicks, areaAvailable ? 1 : 0);
    }

    // A disabled field's hint shows after the mouse rests on it; an empty
    // hint shows nothing.
    void hintOfDisabledField()
    {
        QWidget window;
        window.resize(300, 100);
        auto *empty = new QLineEdit(&window);
        empty->setGeometry(8, 8, 273, 21);
        auto *field = new QLineEdit(&window);
        field->setGeometry(8, 40, 273, 21);
        for (QLineEdit *edit : {empty, field}) {
            edit->setEnabled(false);
            new platform::HintToolTip(edit, 0, 2500);
        }
        field->setToolTip("/srv/uma pasta com nome comprido/pesos/");
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));

        QEnterEvent enterEmpty(QPointF(5, 5), QPointF(5, 5), empty->mapToGlobal(QPointF(5, 5)));
        QCoreApplication::sendEvent(empty, &enterEmpty);
        QEnterEvent enterField(QPointF(5, 5), QPointF(5, 5), field->mapToGlobal(QPointF(5, 5)));
        QCoreApplication::sendEvent(field, &enterField);
        // The empty field entered first shows nothing; the field's hint shows.
        QTRY_VERIFY(QToolTip::isVisible());
        QCOMPARE(QToolTip::text(), field->toolTip());

        QEvent leave(QEvent::Leave);
        QCoreApplication::sendEvent(field, &leave);
        // Polled, since the tip may go away only after the event loop has run, not within the
        // leave event.
        QTRY_VERIFY(!QToolTip::isVisible());
    }

    void textInBuffer_data()
    {
        QTest::addColumn<QByteArray>("buffer");
        QTest::addColumn<QString>("label");
        QTest::newRow("five characters") << QByteArray("01250", 6) << "01250";
        // The literal is in two parts because \0345 would be read as the octal escape \034 and a
        // 5. The buffer holds 12, a NUL and 345, and what follows the NUL is ignored.
        QTest::newRow("shorter") << QByteArray("12\0" "345", 6) << "12";
        QTest::newRow("empty") << QByteArray(6, '\0') << "";
        QTest::newRow("no NUL: six at most") << QByteArray("123456") << "123456";
    }

    void textInBuffer()
    {
        QFETCH(QByteArray, buffer);
        QFETCH(QString, label);
        QCOMPARE(platform::textInBuffer(buffer.constData(), 6), label);
    }

    void centredOrigin_data()
    {
        QTest::addColumn<QRect>("desktop");
        QTest::addColumn<QSize>("window");
        QTest::addColumn<QPoint>("origin");
        // (1280 - 394) / 2 = 443, and (1024 - 271) / 2 = 376.5 is cut to 376.
        QTest::newRow("centred") << QRect(0, 0, 1280, 1024) << QSize(394, 271) << QPoint(443, 376);
        QTest::newRow("odd remainder") << QRect(0, 0, 1281, 1025) << QSize(394, 271) << QPoint(443, 377);
        // The offset is added to the desktop's own corner: 1280 + (800 - 400) / 2 = 1480.
        QTest::newRow("second screen") << QRect(1280, 0, 800, 600) << QSize(400, 300) << QPoint(1480, 150);
        // (300 - 394) / 2 is negative; the origin stops at the desktop's corner so that the
        // window's top left stays visible.
        QTest::newRow("larger than the desktop") << QRect(0, 0, 300, 200) << QSize(394, 271) << QPoint(0, 0);
    }

    void centredOrigin()
    {
        QFETCH(QRect, desktop);
        QFETCH(QSize, window);
        QFETCH(QPoint, origin);
        QCOMPARE(platform::centredOrigin(desktop, window), origin);
    }
};

// Gives the program a main with a QApplication, which the widgets need. The moc file is included
// below because the Q_OBJECT class is defined in a .cpp, not in a header.
QTEST_MAIN(WidgetsTest)
#include "WidgetsTest.moc"
