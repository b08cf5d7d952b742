// Amostra's window: an example of using the scale driver from another program.
//
// The driver is not linked in. When the window is created, the library is
// loaded by its file name and its three entry points are looked up by name
// (see FormCreate). The program therefore starts even where the library is
// missing.
#pragma once

#include "driver/z38.h"

#include <QString>
#include <QWidget>

#include <cstddef>
#include <memory>

namespace platform {
class Dialogs;
}

namespace Ui {
class TForm1;
}

// The binding to the driver, kept for the whole program: set once when the
// window is created and never released. A value that could not be found
// stays nullptr.
extern void *hDriver;             // the loaded library (dlopen)
extern TFechaPorta pFechaPorta;   // its entry point FechaPorta (dlsym)
extern TAbrePorta pAbrePorta;     // its entry point AbrePorta
extern TPegaPeso pPegaPeso;       // its entry point PegaPeso

// Size of the weight buffer this program hands to PegaPeso.
inline constexpr std::size_t kTamanhoPeso = 8;

// The weight text in a buffer filled by PegaPeso: its bytes before the first
// zero byte, never reading past the buffer's end.
QString textoDoPeso(const char (&peso)[kTamanhoPeso]);

class TForm1 : public QWidget {
    Q_OBJECT

public:
    // `dialogs` shows the message boxes (tests pass one that records them).
    explicit TForm1(platform::Dialogs &dialogs, QWidget *parent = nullptr);
    ~TForm1() override;

private:
    void FormCreate();
    void btnPesarClick();
    void btnAbrirClick();
    void btnSairClick();
    void btnFecharPortaClick();

    // A box with the caption "EX", no icon and one OK; returns once closed.
    void mostraCaixa(const QString &texto);

    std::unique_ptr<Ui::TForm1> ui;
    platform::Dialogs &dialogs;
};
