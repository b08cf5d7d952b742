#include "platform/gui/Fonts.h"

#include <QFont>
#include <QStringList>

namespace platform {

void installFontStandIns()
{
    // The dialog face of the original windows: a plain sans at 11 px.
    QFont::insertSubstitutions(QStringLiteral("MS Sans Serif"),
                               QStringList{QStringLiteral("Liberation Sans"), QStringLiteral("DejaVu Sans")});
    // A heavy display sans, which the forms ask for in bold.
    QFont::insertSubstitutions(QStringLiteral("Arial Black"),
                               QStringList{QStringLiteral("DejaVu Sans"), QStringLiteral("Liberation Sans")});
    // A grotesque of ordinary width, used bold for the large weight displays.
    // Liberation Sans matches its widths: "Valor do Peso" bold at 64 px takes
    // 423 px, where the forms leave 429 px (a narrow face takes 347 px).
    QFont::insertSubstitutions(QStringLiteral("News Gothic MT"),
                               QStringList{QStringLiteral("Liberation Sans"), QStringLiteral("Nimbus Sans"),
                                QStringLiteral("DejaVu Sans Condensed")});
}

}  // namespace platform
