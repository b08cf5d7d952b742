#include "platform/gui/PaintTransport.h"

#include <QByteArray>
#include <QtGlobal>

namespace platform {

void sendPicturesOverTheConnection()
{
    // Read once by Qt's X11 platform plugin when it connects; any value turns
    // shared memory off.
    static constexpr char variable[] = "QT_XCB_NO_MITSHM";
    if (!qEnvironmentVariableIsSet(variable))
        qputenv(variable, QByteArrayLiteral("1"));
}

}  // namespace platform
