/*
 * Builds the program's UI font and makes it the application's default, after registering fallbacks
 * for two face names.
 */
#include "platform/programfont.h"

#include <QApplication>

namespace programfont {

QString family()
{
    return QStringLiteral("Liberation Sans");
}

QFont dialogFont()
{
    QFont font(family());
    font.setPixelSize(PixelSize);
    return font;
}

void apply()
{
    // Qt tries these faces in order when the named one is not installed.
    QFont::insertSubstitutions(
        QStringLiteral("MS Sans Serif"),
        {family(), QStringLiteral("Arial"), QStringLiteral("Nimbus Sans"), QStringLiteral("DejaVu Sans")});
    QFont::insertSubstitutions(
        QStringLiteral("Times New Roman"),
        {QStringLiteral("Liberation Serif"), QStringLiteral("Nimbus Roman"), QStringLiteral("DejaVu Serif")});
    QApplication::setFont(dialogFont());
}

}  // namespace programfont
