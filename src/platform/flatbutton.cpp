#include "platform/flatbutton.h"

#include "platform/flatbuttonaccessible.h"
#include "platform/svgpicture.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QStyleOption>
#include <QSvgRenderer>

#include <utility>

FlatButton::FlatButton(QWidget* parent)
    : QAbstractButton(parent)
{
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_Hover);
    installFlatButtonAccessibility();
}

void FlatButton::setPicture(const QString& resource)
{
    m_picture = resource;
    update();
}

void FlatButton::setLatched(bool on)
{
    m_latched = on;
    update();
}

QSize FlatButton::sizeHint() const
{
    return QSize(32, 32);
}

void FlatButton::activate()
{
    switch (m_style) {
    case ReportStyle::Click:
        emit pressReport(false);
        break;
    case ReportStyle::PressRelease:
        emit pressReport(true);
        emit pressReport(false);
        break;
    case ReportStyle::Toggle:
        setLatched(!m_latched);
        emit pressReport(m_latched);
        break;
    }
}

void FlatButton::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    m_mouseDown = true;
    setDown(true);
    if (m_style == ReportStyle::PressRelease)
        emit pressReport(true);
    event->accept();
}

void FlatButton::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton || !m_mouseDown) {
        event->ignore();
        return;
    }
    m_mouseDown = false;
    setDown(false);
    const bool inside = rect().contains(event->position().toPoint());
    switch (m_style) {
    case ReportStyle::Click:
        if (inside)
            emit pressReport(false);
        break;
    case ReportStyle::PressRelease:
        // The press was reported already; its release always follows, even off the button.
        emit pressReport(false);
        break;
    case ReportStyle::Toggle:
        if (inside) {
            setLatched(!m_latched);
            emit pressReport(m_latched);
        }
        break;
    }
    event->accept();
}

void FlatButton::keyPressEvent(QKeyEvent* event)
{
    if (!event->isAutoRepeat()
        && (event->key() == Qt::Key_Space || event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)) {
        m_keyDown = true;
        setDown(true);
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

void FlatButton::keyReleaseEvent(QKeyEvent* event)
{
    if (!event->isAutoRepeat()
        && (event->key() == Qt::Key_Space || event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)) {
        // A release whose press this button never saw (the press closed a message box, or went to
        // the window before this one took the focus) is not a click.
        const bool pressedHere = std::exchange(m_keyDown, false);
        setDown(false);
        if (pressedHere)
            activate();
        event->accept();
        return;
    }
    QWidget::keyReleaseEvent(event);
}

void FlatButton::focusOutEvent(QFocusEvent* event)
{
    // A key held while the focus leaves is released elsewhere: it never completes a click here.
    m_keyDown = false;
    if (!m_mouseDown)
        setDown(false);
    QAbstractButton::focusOutEvent(event);
}

void FlatButton::enterEvent(QEnterEvent* event)
{
    m_hover = true;
    update();
    QAbstractButton::enterEvent(event);
}

void FlatButton::leaveEvent(QEvent* event)
{
    m_hover = false;
    update();
    QAbstractButton::leaveEvent(event);
}

void FlatButton::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRect r = rect();
    const bool sunken = isDown() || m_latched;

    // Flat until the pointer is over it; a thin bevel shows hover, a sunken one shows down or latched.
    if (sunken || (m_hover && isEnabled())) {
        const QColor light = palette().color(QPalette::Light);
        const QColor dark = palette().color(QPalette::Dark);
        p.setPen(sunken ? dark : light);
        p.drawLine(r.topLeft(), r.topRight());
        p.drawLine(r.topLeft(), r.bottomLeft());
        p.setPen(sunken ? light : dark);
        p.drawLine(r.bottomLeft(), r.bottomRight());
        p.drawLine(r.topRight(), r.bottomRight());
    }

    // A caption goes under the picture only where both fit; on a tiny button the picture wins.
    const int lineHeight = fontMetrics().height();
    const int captionHeight = text().isEmpty() || r.height() < 2 * lineHeight + 4 ? 0 : lineHeight;
    QRect pictureArea = r.adjusted(2, 2, -2, -2 - captionHeight);
    if (sunken)
        pictureArea.translate(1, 1);
    if (!m_picture.isEmpty() && pictureArea.width() > 0 && pictureArea.height() > 0) {
        // A picture drawn in "currentColor" takes the text colour, so it reads on any palette.
        QSvgRenderer svg(svgpicture::inked(m_picture, palette().color(QPalette::ButtonText)));
        if (svg.isValid()) {
            QSizeF size = svg.defaultSize();
            size.scale(pictureArea.size(), Qt::KeepAspectRatio);
            QRectF target(QPointF(0, 0), size);
            target.moveCenter(QRectF(pictureArea).center());
            if (!isEnabled())
                p.setOpacity(0.35);
            svg.render(&p, target);
            p.setOpacity(1.0);
        }
    }
    if (captionHeight) {
        p.setPen(palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::ButtonText));
        QRect captionArea(r.left(), r.bottom() - captionHeight - 1, r.width(), captionHeight);
        if (sunken)
            captionArea.translate(1, 1);
        p.drawText(captionArea, Qt::AlignHCenter | Qt::AlignVCenter, text());
    }
    if (hasFocus()) {
        QStyleOptionFocusRect option;
        option.initFrom(this);
        option.rect = r.adjusted(2, 2, -2, -2);
        style()->drawPrimitive(QStyle::PE_FrameFocusRect, &option, &p, this);
    }
}
