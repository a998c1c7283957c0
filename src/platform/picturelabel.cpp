/*
 * Renders an SVG resource along two paths: setPicture leaves a pixmap in the label, while
 * paintEvent draws the stored resource afresh at each repaint.
 */
#include "platform/picturelabel.h"

#include "platform/svgpicture.h"

#include <QPainter>
#include <QStyle>
#include <QSvgRenderer>

PictureLabel::PictureLabel(QWidget* parent)
    : QLabel(parent)
{}

void PictureLabel::setPicture(const QString& resource, QSize size, const QColor& background)
{
    m_picture = resource;
    m_size = size;
    m_background = background;
    setPixmap(svgpicture::render(resource, size, this, background));
}

void PictureLabel::paintEvent(QPaintEvent* event)
{
    if (m_picture.isEmpty()) {
        QLabel::paintEvent(event);
        return;
    }
    QPainter painter(this);
    // The base paintEvent is bypassed on this path, so the frame has to be drawn here.
    drawFrame(&painter);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRect area = QStyle::alignedRect(layoutDirection(), alignment(), m_size, contentsRect());
    painter.fillRect(area, m_background);
    QSvgRenderer(m_picture).render(&painter, area);
}
