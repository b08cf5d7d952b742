#include "amostra/Uexemplo.h"

#include "platform/gui/Dialogs.h"
#include "ui_Uexemplo.h"

#include <QGuiApplication>
#include <QScreen>
#include <QStyle>

#include <cstring>
#include <dlfcn.h>

// The binding to the driver (see Uexemplo.h).
void *hDriver = nullptr;
TFechaPorta pFechaPorta = nullptr;
TAbrePorta pAbrePorta = nullptr;
TPegaPeso pPegaPeso = nullptr;

namespace {

// The fixed configuration of this example (the encodings are in z38.h).
constexpr int32_t kPorta = 1;                      // COM1
constexpr int32_t kBaudRate = Z38_BAUD_2400;       // 2400 baud
constexpr int32_t kBitsDeDados = Z38_DATA_BITS_7;  // 7 data bits
constexpr int32_t kParidade = Z38_PARITY_EVEN;     // even parity
constexpr int32_t kModo = Z38_DELIVER_TEXT_FILE;   // deliver the weight as the file PESO.TXT

// What the .ui file cannot say: a fixed frame without a maximise button, the
// button-face background, and a place in the middle of the screen.
void applyWindowSettings(QWidget &window)
{
    window.setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
    window.setBackgroundRole(QPalette::Button);

    if (const QScreen *screen = QGuiApplication::primaryScreen())
        window.setGeometry(
            QStyle::alignedRect(Qt::LeftToRight, Qt::AlignCenter, window.size(), screen->availableGeometry()));
}

}  // namespace

QString textoDoPeso(const char (&peso)[kTamanhoPeso])
{
    // strnlen, not strlen: a driver may fill all the bytes and leave no zero.
    return QString::fromLatin1(peso, static_cast<qsizetype>(strnlen(peso, kTamanhoPeso)));
}

TForm1::TForm1(platform::Dialogs &dialogs, QWidget *parent)
    : QWidget(parent), ui(std::make_unique<Ui::TForm1>()), dialogs(dialogs)
{
    ui->setupUi(this);
    applyWindowSettings(*this);

    connect(ui->btnPesar, &QPushButton::clicked, this, &TForm1::btnPesarClick);
    connect(ui->btnAbrir, &QPushButton::clicked, this, &TForm1::btnAbrirClick);
    connect(ui->btnSair, &QPushButton::clicked, this, &TForm1::btnSairClick);
    connect(ui->btnFecharPorta, &QPushButton::clicked, this, &TForm1::btnFecharPortaClick);

    FormCreate();
}

TForm1::~TForm1() = default;

// Binds the driver at run time.
void TForm1::FormCreate()
{
    // Load the library by its bare file name, without a folder, so that the
    // system's search order applies. This program's RUNPATH is $ORIGIN, so a
    // libz38.so beside the program file is found from any current directory.
    hDriver = dlopen("libz38.so", RTLD_NOW);

    // Look up the three entry points by name. Without the library, leave them
    // empty: dlsym(nullptr, ...) would search this program instead.
    if (hDriver != nullptr) {
        pFechaPorta = reinterpret_cast<TFechaPorta>(dlsym(hDriver, "FechaPorta"));
        pAbrePorta = reinterpret_cast<TAbrePorta>(dlsym(hDriver, "AbrePorta"));
        pPegaPeso = reinterpret_cast<TPegaPeso>(dlsym(hDriver, "PegaPeso"));
    }

    // There is no dlclose: the library stays loaded until the program ends.
}

// Each button makes one driver call. A driver result of exactly Z38_SUCCESS (1)
// means success. An entry point that was not found answers Z38_FAILURE, as a
// failing driver would: the program shows its error text instead of crashing.

void TForm1::btnAbrirClick()
{
    const int32_t resultado =
        pAbrePorta != nullptr ? pAbrePorta(kPorta, kBaudRate, kBitsDeDados, kParidade) : Z38_FAILURE;

    mostraCaixa(resultado == Z38_SUCCESS ? QStringLiteral("Abriu!") : QStringLiteral("Erro!"));
}

void TForm1::btnPesarClick()
{
    char pasta[3] = {};        // an empty folder text: the driver chooses where PESO.TXT goes
    char peso[kTamanhoPeso];   // receives the weight as text ending in a zero byte

    const int32_t resultado = pPegaPeso != nullptr ? pPegaPeso(kModo, peso, pasta) : Z38_FAILURE;

    // Read the buffer only after a success; no box either way.
    ui->lbPeso->setText(resultado == Z38_SUCCESS ? textoDoPeso(peso) : QStringLiteral("ERRO!"));
}

void TForm1::btnFecharPortaClick()
{
    const int32_t resultado = pFechaPorta != nullptr ? pFechaPorta() : Z38_FAILURE;

    if (resultado == Z38_SUCCESS) {
        mostraCaixa(QStringLiteral("Fechou!"));  // returns once the operator has closed the box
        ui->lbPeso->clear();
    } else {
        mostraCaixa(QStringLiteral("Erro!"));
    }
}

void TForm1::btnSairClick()
{
    // Close the port and ignore the result: the program ends either way.
    if (pFechaPorta != nullptr)
        pFechaPorta();

    close();  // the main window: closing it ends the program
}

void TForm1::mostraCaixa(const QString &texto)
{
    dialogs.show(platform::BoxIcon::None, QStringLiteral("EX"), texto);
}
