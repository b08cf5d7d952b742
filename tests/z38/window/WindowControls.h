// Z38's main window as a test or a benchmark reaches it: its controls and
// components, found by their object names, as anything outside the window
// finds them.
#pragma once

#include "platform/gui/OptionGroup.h"
#include "platform/gui/TrayIcon.h"
#include "z38/window/UPrincipal.h"

#include <QAction>
#include <QFrame>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>

#include <stdexcept>

struct WindowControls {
    explicit WindowControls(TfrPrincipal &window) : window_(window) {}

    // The object of `window` named `name`; throws when there is none.
    template <typename T>
    T *find(const char *name) const
    {
        T *found = window_.findChild<T *>(QString::fromLatin1(name));
        if (found == nullptr)
            throw std::runtime_error(std::string("the window has no ") + name);
        return found;
    }

private:
    TfrPrincipal &window_;

public:
    QFrame *const Panel1 = find<QFrame>("Panel1");
    platform::OptionGroup *const rgPorta = find<platform::OptionGroup>("rgPorta");
    platform::OptionGroup *const rgParidade = find<platform::OptionGroup>("rgParidade");
    platform::OptionGroup *const rgBaudRate = find<platform::OptionGroup>("rgBaudRate");
    platform::OptionGroup *const rgDataBits = find<platform::OptionGroup>("rgDataBits");
    platform::OptionGroup *const rgOpcoesDiponibilizar = find<platform::OptionGroup>("rgOpcoesDiponibilizar");
    QGroupBox *const GroupBox1 = find<QGroupBox>("GroupBox1");
    QLabel *const lbLiq = find<QLabel>("lbLiq");
    QLabel *const Label1 = find<QLabel>("Label1");
    QLineEdit *const edDir = find<QLineEdit>("edDir");
    QPushButton *const btnDir = find<QPushButton>("btnDir");
    QPushButton *const btnAbrir = find<QPushButton>("btnAbrir");
    QPushButton *const btnFechar = find<QPushButton>("btnFechar");
    QPushButton *const btnCapturar = find<QPushButton>("btnCapturar");
    QPushButton *const btnContinuo = find<QPushButton>("btnContinuo");
    QPushButton *const btnMinimizar = find<QPushButton>("btnMinimizar");
    QPushButton *const btnSair = find<QPushButton>("btnSair");
    QTimer *const tCapturar = find<QTimer>("tCapturar");
    platform::TrayIcon *const lmdTray = find<platform::TrayIcon>("lmdTray");
    QMenu *const popTray = find<QMenu>("popTray");
    QAction *const Configurar1 = find<QAction>("Configurar1");
    QAction *const Sair1 = find<QAction>("Sair1");

    // One tick of the capture timer, through the same connection as a real one.
    void tick() const { QMetaObject::invokeMethod(tCapturar, "timeout"); }
};
