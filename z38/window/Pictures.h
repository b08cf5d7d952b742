// Z38's own pictures, kept in the program's resources (pictures.qrc): the
// program icon, 32 x 32 in 16 colours, also the notification-area icon; the
// pictures of "Capturar" (16 x 16, a small bench scale with a yellow
// weight) and "Sair" (18 x 18, a red cross), each with the greyed twin the
// button shows while it is disabled. Their bottom-left pixel is transparent.
#pragma once

#include <QIcon>
#include <QString>

namespace z38 {

QIcon programIcon();

// The picture `name` ("scale", "cross") for the enabled button, its twin
// `name`-disabled for the disabled one.
QIcon buttonIcon(const QString &name);

}  // namespace z38
