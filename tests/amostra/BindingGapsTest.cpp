// Amostra's window when the binding finds no library (this test has no
// libz38.so in reach) or, built with PARTIAL_DRIVER_PATH, a library that
// exports AbrePorta only. Whatever is missing answers as a failing driver:
// nothing crashes.
#include "tests/amostra/AmostraTesting.h"

#include <dlfcn.h>

using amostra_testing::ShownWindow;

namespace {

#ifdef PARTIAL_DRIVER_PATH
constexpr bool kLibraryFound = true;
#else
constexpr bool kLibraryFound = false;
#endif

TEST(AmostraBindingGaps, BindingKeepsEmptyValuesForWhatIsMissing)
{
    ShownWindow shown;
#ifdef PARTIAL_DRIVER_PATH
    ASSERT_NE(hDriver, nullptr);
    EXPECT_EQ(hDriver, dlopen(PARTIAL_DRIVER_PATH, RTLD_NOW | RTLD_NOLOAD));
    EXPECT_NE(pAbrePorta, nullptr);
#else
    ASSERT_EQ(hDriver, nullptr) << "a libz38.so was found; this test needs none in reach (LD_LIBRARY_PATH?)";
    EXPECT_EQ(pAbrePorta, nullptr);
#endif
    EXPECT_EQ(pFechaPorta, nullptr);
    EXPECT_EQ(pPegaPeso, nullptr);
}

struct GapCase {
    const char *name;
    const char *button;
    std::vector<QString> boxes;
    QString labelAfter;  // lbPeso shows "00042" before the press
    bool windowOpenAfter;
};

void PrintTo(const GapCase &c, std::ostream *out) { *out << c.name; }

class AmostraGapButton : public testing::TestWithParam<GapCase> {};

TEST_P(AmostraGapButton, AnswersAsAFailingDriver)
{
    const GapCase &c = GetParam();
    ShownWindow shown;
    shown.label()->setText(QStringLiteral("00042"));

    shown.click(c.button);

    EXPECT_EQ(shown.boxTexts(), c.boxes);
    for (const testsupport::RecordedBox &box : shown.dialogs.boxes) {
        EXPECT_EQ(box.icon, platform::BoxIcon::None);
        EXPECT_EQ(box.caption, QStringLiteral("EX"));
    }
    EXPECT_EQ(shown.label()->text(), c.labelAfter);
    EXPECT_EQ(shown.window.isVisible(), c.windowOpenAfter);
}

INSTANTIATE_TEST_SUITE_P(
    Buttons, AmostraGapButton,
    testing::Values(GapCase{"Abrir", "btnAbrir", {kLibraryFound ? "Abriu!" : "Erro!"}, "00042", true},
                    GapCase{"Pesar", "btnPesar", {}, "ERRO!", true},
                    GapCase{"Fechar", "btnFecharPorta", {"Erro!"}, "00042", true},
                    GapCase{"Sair", "btnSair", {}, "00042", false}),
    [](const testing::TestParamInfo<GapCase> &info) { return std::string(info.param.name); });

}  // namespace
