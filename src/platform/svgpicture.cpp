#include "platform/svgpicture.h"

#include <QPainter>
#include <QSvgRenderer>
#include <QWidget>
#include <cmath>

namespace svgpicture {

QPixmap render(const QString& resource, QSize logical, const QWidget* on, const QColor& background)
{
    const qreal ratio = on ? on->devicePixelRatioF() : 1.0;
    QPixmap pixmap(QSize(std::lround(logical.width() * ratio), std::lround(logical.height() * ratio)));
    pixmap.setDevicePixelRatio(ratio);
    pixmap.fill(background);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    // The painter works in device-independent pixels; the pixmap's ratio maps them to real ones.
    QSvgRenderer(resource).render(&painter, QRectF(QPointF(0, 0), QSizeF(logical)));
    return pixmap;
}

}  // namespace svgpicture
