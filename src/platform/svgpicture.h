#pragma once

#include <QColor>
#include <QPixmap>
#include <QSize>
#include <QString>

class QWidget;

namespace svgpicture {

// An SVG resource rendered for a widget's screen: the pixmap has `logical` size in device-independent
// pixels and as many real pixels as the screen's scale asks for, so the picture stays sharp at any scale.
// `background` fills the pixmap first (transparent by default).
QPixmap render(const QString& resource, QSize logical, const QWidget* on, const QColor& background = Qt::transparent);

}  // namespace svgpicture
