// Stand-ins for the fonts the windows are drawn with. The forms name the
// original faces; these substitutions map them to installed faces of the same
// pixel size and weight class (fonts-liberation, fonts-dejavu-core).
#pragma once

namespace platform {

// Call once after the QApplication exists and before any window is built.
void installFontStandIns();

}  // namespace platform
