// Amostra's window against the scripted driver, reached through the scripted
// library this test links: the window's dlopen("libz38.so") gets that one.
#include "tests/amostra/AmostraTesting.h"
#include "tests/amostra/ScriptedLibrary.h"

#include <QFont>

#include <cstring>
#include <string>

using amostra_testing::libraryOf;
using amostra_testing::ShownWindow;
using scripted::Entry;

namespace {

// Presses the window's buttons and compares what reaches the driver, the message boxes and the
// label lbPeso. The fixture binds its own scripted driver to the library's single process-wide
// pointer, so the entry points answer with what the test has prepared and the test reads back the
// recorded calls. Answers therefore have to be set or queued before the press that uses them. The
// other tests cover the binding of the library, the reading of the weight buffer and the layout of
// the form.
class AmostraWindow : public testing::Test {
protected:
    void SetUp() override { amostra_testing::bindScriptedDriver(&driver); }
    // The bound pointer outlives the fixture, so it is cleared while driver still exists; a later
    // call then gets Z38_FAILURE instead of reaching a destroyed object.
    void TearDown() override { amostra_testing::bindScriptedDriver(nullptr); }

    scripted::ScriptedDriver driver;
};

TEST_F(AmostraWindow, BindsTheLibraryFoundByItsBareName)
{
    ShownWindow shown;
    ASSERT_NE(hDriver, nullptr);
    // RTLD_NOLOAD loads nothing and gives a handle only for a library already in the process.
    // Equal handles show that the window's bare name resolved to this very file.
    EXPECT_EQ(hDriver, dlopen(SCRIPTED_LIBRARY_PATH, RTLD_NOW | RTLD_NOLOAD));
    for (const void *entry : {reinterpret_cast<const void *>(pFechaPorta), reinterpret_cast<const void *>(pAbrePorta),
                              reinterpret_cast<const void *>(pPegaPeso)})
        EXPECT_EQ(libraryOf(entry), SCRIPTED_LIBRARY_PATH);
    EXPECT_TRUE(driver.calls().empty()) << "binding must call nothing";
}

// One press of a button, with every entry point answering `result`.
struct ButtonCase {
    const char *name;
    const char *button;
    int32_t result;
    std::vector<Entry> calls;
    std::vector<QString> boxes;  // texts of the "EX" boxes, in order
    QString labelAfter;          // lbPeso shows "00042" before the press
    bool windowOpenAfter;
};

// GoogleTest finds this function by argument-dependent lookup and prints the case's name in
// messages instead of a dump of its bytes.
void PrintTo(const ButtonCase &c, std::ostream *out) { *out << c.name; }

// WithParamInterface adds GetParam() without a second testing::Test base, which AmostraWindow
// already brings.
class AmostraButton : public AmostraWindow, public testing::WithParamInterface<ButtonCase> {};

TEST_P(AmostraButton, CallsTheDriverOnceAndShowsItsAnswer)
{
    const ButtonCase &c = GetParam();
    // All three entry points get the same result, so a button wired to the wrong one is caught by
    // the recorded calls, not by its answer.
    driver.setAbrePortaResult(c.result);
    driver.setFechaPortaResult(c.result);
    // The weight text is scripted for failing results too: Pesar_0 and Pesar_2 still expect
    // "ERRO!", not "12345".
    driver.setPegaPesoDefault({c.result, scripted::weightText("12345"), {}});
    ShownWindow shown;
    // A fresh window's label is empty, so a known text is needed to tell a label left alone from
    // one that was cleared.
    shown.label()->setText(QStringLiteral("00042"));

    shown.click(c.button);

    std::vector<Entry> entries;
    for (const scripted::Call &call : driver.calls()) {
        entries.push_back(call.entry);
        if (call.entry == Entry::AbrePorta) {  // COM1, 2400 baud, 7 data bits, even parity
            EXPECT_EQ(call.arguments, (std::vector<int32_t>{1, 0, 0, 2}));
        }
        if (call.entry == Entry::PegaPeso) {  // text file into an empty folder
            EXPECT_EQ(call.arguments, std::vector<int32_t>{0});
            EXPECT_EQ(call.folder, "");
        }
    }
    // Comparing the whole list also checks the count: a second call to the right entry point fails
    // the test as well.
    EXPECT_EQ(entries, c.calls);
    EXPECT_EQ(shown.boxTexts(), c.boxes);
    for (const testsupport::RecordedBox &box : shown.dialogs.boxes) {
        EXPECT_EQ(box.icon, platform::BoxIcon::None);
        EXPECT_EQ(box.caption, QStringLiteral("EX"));
    }
    // "Fechou!" included: the label is emptied only once the box is closed.
    EXPECT_EQ(shown.labelsWhileOpen, std::vector<QString>(c.boxes.size(), QStringLiteral("00042")));
    EXPECT_EQ(shown.label()->text(), c.labelAfter);
    EXPECT_EQ(shown.window.isVisible(), c.windowOpenAfter);
}

const QString kBefore = QStringLiteral("00042");

// The results -1 and 2 show that only 1 counts as success, not just any nonzero value. Sair closes
// the window without a box whether the port closed or not.
INSTANTIATE_TEST_SUITE_P(
    Buttons, AmostraButton,
    testing::Values(
        ButtonCase{"Abrir_1", "btnAbrir", 1, {Entry::AbrePorta}, {"Abriu!"}, kBefore, true},
        ButtonCase{"Abrir_0", "btnAbrir", 0, {Entry::AbrePorta}, {"Erro!"}, kBefore, true},
        ButtonCase{"Abrir_minus1", "btnAbrir", -1, {Entry::AbrePorta}, {"Erro!"}, kBefore, true},
        ButtonCase{"Pesar_1", "btnPesar", 1, {Entry::PegaPeso}, {}, "12345", true},
        ButtonCase{"Pesar_0", "btnPesar", 0, {Entry::PegaPeso}, {}, "ERRO!", true},
        ButtonCase{"Pesar_2", "btnPesar", 2, {Entry::PegaPeso}, {}, "ERRO!", true},
        ButtonCase{"Fechar_1", "btnFecharPorta", 1, {Entry::FechaPorta}, {"Fechou!"}, "", true},
        ButtonCase{"Fechar_0", "btnFecharPorta", 0, {Entry::FechaPorta}, {"Erro!"}, kBefore, true},
        ButtonCase{"Fechar_2", "btnFecharPorta", 2, {Entry::FechaPorta}, {"Erro!"}, kBefore, true},
        ButtonCase{"Sair_1", "btnSair", 1, {Entry::FechaPorta}, {}, kBefore, false},
        ButtonCase{"Sair_0", "btnSair", 0, {Entry::FechaPorta}, {}, kBefore, false}),
    [](const testing::TestParamInfo<ButtonCase> &info) { return std::string(info.param.name); });

TEST_F(AmostraWindow, PesarTwiceShowsTheSecondWeight)
{
    // Queued answers serve one call each, in order. The second text is shorter, so remains of
    // "00100" would show up behind the "7".
    driver.queuePegaPeso({1, scripted::weightText("00100"), {}});
    driver.queuePegaPeso({1, scripted::weightText("7"), {}});
    ShownWindow shown;

    shown.click("btnPesar");
    EXPECT_EQ(shown.label()->text(), QStringLiteral("00100"));
    shown.click("btnPesar");
    EXPECT_EQ(shown.label()->text(), QStringLiteral("7"));
    EXPECT_EQ(driver.countCalls(Entry::PegaPeso), 2u);
    EXPECT_TRUE(shown.dialogs.boxes.empty());
}

TEST_F(AmostraWindow, EightNonZeroBytesAreShownWithoutReadingFurther)
{
    driver.setPegaPesoDefault({1, "ABCDEFGH", {}});  // fills the buffer, no zero byte
    ShownWindow shown;

    shown.click("btnPesar");
    EXPECT_EQ(shown.label()->text(), QStringLiteral("ABCDEFGH"));
}

TEST(TextoDoPeso, StopsAtTheFirstZeroByteOrAtTheBufferEnd)
{
    struct {
        char peso[kTamanhoPeso];
        // Lies directly behind peso and is filled with X as well, so reading past the buffer would
        // give more than eight letters.
        char after[8];
    } memory;
    std::memset(&memory, 'X', sizeof memory);
    EXPECT_EQ(textoDoPeso(memory.peso), QStringLiteral("XXXXXXXX"));

    // The literal is split because "\034" would be read as one octal escape. The five bytes copied
    // are 1, 2, zero, 3, 4, so the text must end at "12".
    std::memcpy(memory.peso, "12\0" "34", 5);
    EXPECT_EQ(textoDoPeso(memory.peso), QStringLiteral("12"));
}

// Closing by the window frame differs from btnSair, which calls FechaPorta first.
TEST_F(AmostraWindow, CloseBoxCallsNothing)
{
    ShownWindow shown;
    EXPECT_TRUE(shown.window.close());
    EXPECT_TRUE(driver.calls().empty());
    EXPECT_TRUE(shown.dialogs.boxes.empty());
}

TEST_F(AmostraWindow, FormAsDesigned)
{
    ShownWindow shown;
    QWidget &window = shown.window;
    EXPECT_EQ(window.windowTitle(), QStringLiteral("Mardel Velbric - Z38_Z38A: Exemplo em C++ Builder - V. 1.13"));
    EXPECT_EQ(window.size(), QSize(441, 182));
    EXPECT_EQ(window.minimumSize(), window.maximumSize()) << "fixed border";
    EXPECT_FALSE(window.windowFlags() & Qt::WindowMaximizeButtonHint);
    EXPECT_TRUE(window.windowFlags() & Qt::WindowMinimizeButtonHint);
    EXPECT_EQ(shown.label()->text(), QString());

    // Tab order: Abrir Porta, Fechar Porta, Pesar, Sair; none is a default button.
    std::vector<QString> order;
    QWidget *widget = window.findChild<QWidget *>(QStringLiteral("btnAbrir"));
    for (int i = 0; i < 4; ++i, widget = widget->nextInFocusChain()) {
        // The focus chain also passes through widgets that take no focus, so these are stepped
        // over and only real tab stops are counted.
        while (widget->focusPolicy() == Qt::NoFocus)
            widget = widget->nextInFocusChain();
        order.push_back(widget->objectName());
        auto *button = qobject_cast<QPushButton *>(widget);
        // Must be fatal, as the next line dereferences the pointer.
        ASSERT_NE(button, nullptr);
        EXPECT_FALSE(button->isDefault() || button->autoDefault()) << button->objectName().toStdString();
    }
    EXPECT_EQ(order, (std::vector<QString>{"btnAbrir", "btnFecharPorta", "btnPesar", "btnSair"}));

    EXPECT_EQ(window.font().pixelSize(), 11);
    const QFont weightFont = shown.label()->font();
    EXPECT_EQ(weightFont.pixelSize(), 64);
    EXPECT_TRUE(weightFont.bold());
}

}  // namespace
