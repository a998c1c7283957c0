/*
 * Draws SVG resources through QSvgRenderer into pixmaps counted in real pixels. render() makes one
 * picture at once for a widget's screen, while icon() wraps an engine that renders afresh for each
 * size asked of it, its paint() going through its pixmap(). inked() draws nothing: it returns
 * recoloured SVG text.
 */
#include "platform/svgpicture.h"

#include <QFile>
#include <QIconEngine>
#include <QPainter>
#include <QSvgRenderer>
#include <QWidget>
#include <cmath>

namespace svgpicture {

QPixmap render(const QString& resource, QSize logical, const QWidget* on, const QColor& background)
{
    const qreal ratio = on ? on->devicePixelRatioF() : 1.0;
    // At a ratio of 1.5, a logical 17 x 17 needs 25.5 real pixels a side, rounded to 26.
    QPixmap pixmap(QSize(std::lround(logical.width() * ratio), std::lround(logical.height() * ratio)));
    pixmap.setDevicePixelRatio(ratio);
    // A new pixmap's contents are undefined, so it is filled even when the background is
    // transparent.
    pixmap.fill(background);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    // The painter works in device-independent pixels; the pixmap's ratio maps them to real ones.
    QSvgRenderer(resource).render(&painter, QRectF(QPointF(0, 0), QSizeF(logical)));
    return pixmap;
}

QByteArray inked(const QString& resource, const QColor& ink)
{
    QFile file(resource);
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray();
    QByteArray text = file.readAll();
    // HexRgb writes #rrggbb, so any transparency in the ink is lost.
    return text.replace("currentColor", ink.name(QColor::HexRgb).toLatin1());
}

namespace {

class PictureIconEngine : public QIconEngine {
public:
    PictureIconEngine(QString resource, QColor disabledInk)
        : m_resource(std::move(resource))
        , m_disabledInk(std::move(disabledInk))
    {}

    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State state) override
    {
        const qreal ratio = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
        const QPixmap drawn =
            pixmap(QSize(std::lround(rect.width() * ratio), std::lround(rect.height() * ratio)), mode, state);
        // The pixmap keeps a ratio of 1, so the target rect scales it: at ratio 2, 32 x 32 pixels
        // land in a 16 x 16 rect.
        painter->drawPixmap(rect, drawn);
    }

    // `size` is in real pixels: the icon asks for its logical size times the screen's scale.
    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State) override
    {
        QPixmap pixmap(size);
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        painter.setRenderHint(QPainter::Antialiasing);
        QSvgRenderer svg(m_resource);
        QSizeF fitted = svg.defaultSize();
        // A 100 x 50 picture in a 32 x 32 icon becomes 32 x 16, then is centred with 8 pixels free
        // above and below.
        fitted.scale(QSizeF(size), Qt::KeepAspectRatio);
        QRectF target(QPointF(0, 0), fitted);
        target.moveCenter(QRectF(QPointF(0, 0), QSizeF(size)).center());
        svg.render(&painter, target);
        if (mode == QIcon::Disabled) {
            // SourceIn keeps the ink only where the picture is already painted, in proportion to
            // its opacity, so this must follow the rendering.
            painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
            painter.fillRect(QRectF(QPointF(0, 0), QSizeF(size)), m_disabledInk);
        }
        return pixmap;
    }

    QIconEngine* clone() const override { return new PictureIconEngine(m_resource, m_disabledInk); }
    QString key() const override { return QStringLiteral("travolen-picture"); }

private:
    QString m_resource;
    QColor m_disabledInk;
};

}  // namespace

QIcon icon(const QString& resource, const QColor& disabledInk)
{
    // The QIcon takes ownership of the engine.
    return QIcon(new PictureIconEngine(resource, disabledInk));
}

}  // namespace svgpicture
