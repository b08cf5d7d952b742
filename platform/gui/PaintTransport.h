// How a program's repainted pictures reach an X server.
#pragma once

namespace platform {

// Call before the application object is made. A window whose small label
// is repainted many times a second (each new weight) pays most for its
// pictures' way to the X server, not for painting them: through shared
// memory Qt waits, before every repaint, for the server to have taken the
// last picture (a round trip that wakes the program and Qt's X event thread
// once more); sent over the connection, a label's few kilobytes cost less.
// Turns shared memory off unless the environment already says otherwise;
// nothing changes on other platforms.
void sendPicturesOverTheConnection();

}  // namespace platform
