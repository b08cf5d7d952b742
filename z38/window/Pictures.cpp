#include "z38/window/Pictures.h"

// The pictures are compiled into a static library: naming them here links
// them into every program that shows them.
static void linkPictures()
{
    Q_INIT_RESOURCE(pictures);
}

namespace z38 {
namespace {

QString picture(const QString &name)
{
    linkPictures();
    return QStringLiteral(":/pictures/%1.xpm").arg(name);
}

}  // namespace

QIcon programIcon()
{
    return QIcon(picture(QStringLiteral("z38")));
}

QIcon buttonIcon(const QString &name)
{
    QIcon icon;
    icon.addFile(picture(name), {}, QIcon::Normal);
    icon.addFile(picture(name + QStringLiteral("-disabled")), {}, QIcon::Disabled);
    return icon;
}

}  // namespace z38
