// Z38's weight label and the pictures it keeps: painted as a plain QLabel
// would paint it, and each text painted once while its look holds.
#include "z38/window/WeightLabel.h"

#include <QLabel>
#include <QPixmap>
#include <QTest>
#include <QWidget>

#include <functional>

class WeightLabelTest : public QObject {
    Q_OBJECT

private slots:
    // A kept picture is found again only for the same text in the same
    // look; anything the picture shows changing forgets them all.
    void recentPicturesFollowTheLook()
    {
        const z38::TextLook base{QFont(QStringLiteral("Arial Black"), 20), QSize(141, 48), 1.0, qRgb(0, 0, 255),
                                 qRgb(240, 240, 240), int(Qt::AlignCenter), nullptr};
        struct Case {
            const char *name;
            std::function<void(z38::TextLook &)> change;
            bool found;
        };
        const std::vector<Case> cases = {
            {"same look", [](z38::TextLook &) {}, true},
            {"font size", [](z38::TextLook &l) { l.font.setPixelSize(33); }, false},
            {"font weight", [](z38::TextLook &l) { l.font.setBold(true); }, false},
            {"font family", [](z38::TextLook &l) { l.font.setFamily(QStringLiteral("Courier")); }, false},
            {"size", [](z38::TextLook &l) { l.size = QSize(141, 49); }, false},
            {"pixel ratio", [](z38::TextLook &l) { l.pixelRatio = 2.0; }, false},
            {"text colour", [](z38::TextLook &l) { l.textColour = qRgb(0, 0, 254); }, false},
            {"background", [](z38::TextLook &l) { l.background = qRgb(255, 255, 255); }, false},
            {"alignment", [](z38::TextLook &l) { l.flags = int(Qt::AlignLeft | Qt::AlignVCenter); }, false},
            {"style", [](z38::TextLook &l) { l.style = reinterpret_cast<const QStyle *>(&l); }, false},
        };
        for (const Case &c : cases) {
            z38::RecentPictures<int> pictures(4);
            pictures.keep(QStringLiteral("01250"), base, 1);
            pictures.keep(QStringLiteral("01255"), base, 2);
            z38::TextLook changed = base;
            c.change(changed);
            const int *found = pictures.find(QStringLiteral("01250"), changed);
            QVERIFY2((found != nullptr) == c.found, c.name);
            if (c.found) {
                QCOMPARE(*found, 1);
                QCOMPARE(pictures.size(), std::size_t(2));
            } else {
                QVERIFY2(pictures.size() == 0, c.name);
                // Nor does the old look bring them back.
                QVERIFY2(pictures.find(QStringLiteral("01250"), base) == nullptr, c.name);
            }
        }
    }

    // The texts kept are the last ones used; a text kept again replaces its
    // picture.
    void recentPicturesKeepTheLastUsed()
    {
        const z38::TextLook look{QFont(), QSize(10, 10), 1.0, 0, 0, 0, nullptr};
        z38::RecentPictures<int> pictures(3);
        pictures.keep(QStringLiteral("a"), look, 1);
        pictures.keep(QStringLiteral("b"), look, 2);
        pictures.keep(QStringLiteral("c"), look, 3);
        QVERIFY(pictures.find(QStringLiteral("a"), look) != nullptr);  // now the most recent
        pictures.keep(QStringLiteral("d"), look, 4);                     // "b" goes
        QCOMPARE(pictures.size(), std::size_t(3));
        QVERIFY(pictures.find(QStringLiteral("b"), look) == nullptr);
        QCOMPARE(*pictures.find(QStringLiteral("a"), look), 1);
        QCOMPARE(*pictures.find(QStringLiteral("c"), look), 3);
        QCOMPARE(*pictures.find(QStringLiteral("d"), look), 4);
        pictures.keep(QStringLiteral("c"), look, 30);
        QCOMPARE(pictures.size(), std::size_t(3));
        QCOMPARE(*pictures.find(QStringLiteral("c"), look), 30);
        QVERIFY(pictures.find(QStringLiteral("C"), look) == nullptr);
    }

    // The weight label's pixels are a QLabel's set up the same way, through
    // texts shown again from kept pictures and after each change of what
    // they show; the window's own setup (a style sheet font rule, a colour
    // of text, a background of its own) among them.
    void weightLabelPaintsAsQLabel()
    {
        QWidget pair;
        pair.setStyleSheet(QStringLiteral("#weight { font: bold 32px \"Arial Black\"; }"));
        auto *weight = new z38::WeightLabel(&pair);
        auto *plain = new QLabel(&pair);
        for (QLabel *label : {static_cast<QLabel *>(weight), plain}) {
            label->setObjectName(QStringLiteral("weight"));
            label->setTextFormat(Qt::PlainText);
            label->setAlignment(Qt::AlignCenter);
            label->setAutoFillBackground(true);
            QPalette blue = label->palette();
            blue.setColor(QPalette::WindowText, QColor(0, 0, 255));
            label->setPalette(blue);
            label->setFixedSize(141, 48);
        }
        pair.show();
        QVERIFY(QTest::qWaitForWindowExposed(&pair));

        struct Step {
            const char *name;
            std::function<void(QLabel *)> change;
        };
        const std::vector<Step> steps = {
            {"first weight", [](QLabel *l) { l->setText(QStringLiteral("01250")); }},
            {"second weight", [](QLabel *l) { l->setText(QStringLiteral("01255")); }},
            {"first again", [](QLabel *l) { l->setText(QStringLiteral("01250")); }},
            {"error text", [](QLabel *l) { l->setText(QStringLiteral("Erro!")); }},
            {"font", [](QLabel *l) { l->setStyleSheet(QStringLiteral("font: 12px \"DejaVu Sans Mono\";")); }},
            {"size", [](QLabel *l) { l->setFixedSize(100, 30); }},
            {"colour", [](QLabel *l) {
                 QPalette red = l->palette();
                 red.setColor(QPalette::WindowText, QColor(200, 0, 0));
                 l->setPalette(red);
             }},
            {"background", [](QLabel *l) {
                 QPalette pale = l->palette();
                 pale.setColor(QPalette::Window, QColor(250, 250, 200));
                 l->setPalette(pale);
             }},
            {"alignment", [](QLabel *l) { l->setAlignment(Qt::AlignRight | Qt::AlignBottom); }},
            {"right to left text", [](QLabel *l) { l->setText(QString::fromUtf8("\u05e9\u05dc\u05d5\u05dd 12")); }},
            {"disabled", [](QLabel *l) { l->setEnabled(false); }},
            {"enabled again, weight again", [](QLabel *l) {
                 l->setEnabled(true);
                 l->setText(QStringLiteral("01250"));
             }},
            {"contents margins (painted as a QLabel)", [](QLabel *l) { l->setContentsMargins(0, 0, 10, 6); }},
            {"empty", [](QLabel *l) { l->clear(); }},
            {"style sheet background", [](QLabel *l) {
                 l->setContentsMargins(0, 0, 0, 0);
                 l->setStyleSheet(QStringLiteral("background: yellow; color: green;"));
             }},
            {"style sheet border", [](QLabel *l) { l->setStyleSheet(QStringLiteral("border: 2px solid red;")); }},
            {"margin (painted as a QLabel)", [](QLabel *l) {
                 l->setMargin(3);
                 l->setText(QStringLiteral("01255"));
             }},
        };
        for (const Step &step : steps) {
            step.change(weight);
            step.change(plain);
            const QImage expected = plain->grab().toImage();
            QVERIFY2(weight->grab().toImage() == expected, step.name);
            // Painted again from its kept picture.
            QVERIFY2(weight->grab().toImage() == expected, step.name);
        }
    }

    // A weight shown again is painted from its picture: the label keeps one
    // picture a text.
    void weightLabelKeepsOnePictureAText()
    {
        z38::WeightLabel weight;
        weight.setTextFormat(Qt::PlainText);
        weight.setAutoFillBackground(true);
        weight.setFixedSize(141, 48);
        for (const char *text : {"01250", "01255", "01250", "01255", "01260", "01250"}) {
            weight.setText(QString::fromLatin1(text));
            weight.grab();
        }
        QCOMPARE(weight.picturesKept(), std::size_t(3));
    }
};

QTEST_MAIN(WeightLabelTest)
#include "WeightLabelTest.moc"
