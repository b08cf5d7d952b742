// The pace of the weight label in a run of continuous readings, as a table:
// each reading's text and time in, what the label is told.
#include "z38/window/LabelPacing.h"

#include <QTest>

using z38::LabelPacing;

// Runs each table row through a fresh pacer on made-up times, so no case sleeps or depends on the
// machine's speed. The pacer sees time only through the readings handed to it, and the texts it
// lets through are gathered and compared as one list.
class LabelPacingTest : public QObject {
    Q_OBJECT

private slots:
    // Qt Test runs tellsNewTextsApart once per row; column names and types must match its QFETCH
    // lines.
    void tellsNewTextsApart_data()
    {
        QTest::addColumn<QString>("shown");
        QTest::addColumn<QStringList>("readings");  // "text@ms"
        QTest::addColumn<QStringList>("told");      // "text@ms"

        QTest::newRow("at rest: nothing") << "01250" << QStringList{"01250@0", "01250@10", "01250@100"} << QStringList{};
        QTest::newRow("the first new text at once")
            << "01250" << QStringList{"01255@0", "01255@10"} << QStringList{"01255@0"};
        // Exactly 40 ms is enough: 00005 passes at 40, 00006 at 50 is only 10 ms later, and 00007
        // at 85 is 45 ms later.
        QTest::newRow("a change every reading: one in 40 ms, the latest")
            << "" << QStringList{"00001@0", "00002@10", "00003@20", "00004@30", "00005@40", "00006@50", "00007@85"}
            << QStringList{"00001@0", "00005@40", "00007@85"};
        QTest::newRow("a held text told once the scale rests on it")
            << "00000" << QStringList{"00100@0", "00200@10", "00200@20", "00200@30", "00200@40", "00200@50"}
            << QStringList{"00100@0", "00200@40"};
        // At 50 the pace would allow a text, but the label already shows 00100 and the held 00000
        // must not surface.
        QTest::newRow("a held text dropped when the label shows it again")
            << "00000" << QStringList{"00100@0", "00000@10", "00100@20", "00100@50"}
            << QStringList{"00100@0"};
        QTest::newRow("back to the shown text before the pace allows")
            << "00000" << QStringList{"00100@0", "00200@10", "00100@20", "00100@60"} << QStringList{"00100@0"};
        // 01250 counts as new at 20 because Erro! has replaced the starting text; it waits until
        // 45.
        QTest::newRow("errors are texts like weights")
            << "01250" << QStringList{"Erro!@0", "Erro!@10", "01250@20", "01250@45"}
            << QStringList{"Erro!@0", "01250@45"};
        QTest::newRow("slow readings: each new text told")
            << "" << QStringList{"Erro!@0", "01250@1000", "Erro!@2000"}
            << QStringList{"Erro!@0", "01250@1000", "Erro!@2000"};
    }

    void tellsNewTextsApart()
    {
        QFETCH(QString, shown);
        QFETCH(QStringList, readings);
        QFETCH(QStringList, told);

        LabelPacing pacing(shown, std::chrono::milliseconds(40));
        // The clock's epoch, so a first new text at 0 must pass with no time elapsed since a
        // default time point.
        const LabelPacing::Clock::time_point start{};
        QStringList actual;
        for (const QString &reading : readings) {
            const QStringList parts = reading.split(QLatin1Char('@'));
            const auto at = start + std::chrono::milliseconds(parts[1].toInt());
            // An empty optional leaves the label alone. A told text gets the time of the reading
            // that released it, not of the one that first brought it.
            if (const std::optional<QString> text = pacing.next(parts[0], at))
                actual << *text + QLatin1Char('@') + parts[1];
        }
        QCOMPARE(actual, told);
    }
};

QTEST_GUILESS_MAIN(LabelPacingTest)
#include "LabelPacingTest.moc"
