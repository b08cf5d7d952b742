// Z38's own pictures, drawn here pixel by pixel: the program icon (also the
// notification-area icon) and the pictures of the "Capturar" and "Sair"
// buttons, each with the greyed twin a disabled button shows.
#pragma once

#include <QIcon>
#include <QImage>

namespace z38 {

// 32 x 32, 16 colours: a bench scale with a yellow weight and a lit display.
QImage programIconImage();
QIcon programIcon();

// 16 x 16: a small bench scale with a yellow weight on its platform.
QImage scalePicture();

// 18 x 18: a red cross.
QImage crossPicture();

// The greyed twin of a picture: its dark pixels in grey over a white
// highlight one pixel down and right; its light pixels and its transparent
// ones left out.
QImage greyedTwin(const QImage &picture);

// A button icon: the picture for the enabled button, its greyed twin for
// the disabled one.
QIcon buttonIcon(const QImage &picture);

}  // namespace z38
