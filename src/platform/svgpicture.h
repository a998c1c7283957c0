#pragma once

#include <QColor>
#include <QIcon>
#include <QPixmap>
#include <QSize>
#include <QString>

class QWidget;

namespace svgpicture {

// An SVG resource rendered for a widget's screen: the pixmap has `logical` size in device-independent
// pixels and as many real pixels as the screen's scale asks for, so the picture stays sharp at any scale.
// `background` fills the pixmap first (transparent by default).
QPixmap render(const QString& resource, QSize logical, const QWidget* on, const QColor& background = Qt::transparent);

// The SVG resource's text with every "currentColor" made `ink`: pictures drawn in the palette's text
// colour read on a light desktop and on a dark one alike.
QByteArray inked(const QString& resource, const QColor& ink);
// An icon of the SVG resource, sharp at any size and scale, whose disabled look is the picture's shape
// in `disabledInk`: a greyed copy of a dark picture disappears on a dark desktop, the shape in the
// palette's disabled text colour does not.
QIcon icon(const QString& resource, const QColor& disabledInk);

}  // namespace svgpicture
