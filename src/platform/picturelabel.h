#pragma once

#include <QColor>
#include <QLabel>
#include <QSize>
#include <QString>

// A picture box showing one of our SVG pictures at its own size, placed inside the frame by the label's
// alignment. It paints the drawing itself, so the picture is sharp at any screen scale and keeps its
// colours in a disabled window; the label's pixmap is the same picture, for size hints and for assistive
// technology.
class PictureLabel : public QLabel {
    Q_OBJECT
public:
    explicit PictureLabel(QWidget* parent = nullptr);

    // `size` is the picture's size in device-independent pixels; `background` shows where it is clear.
    void setPicture(const QString& resource, QSize size, const QColor& background = Qt::transparent);
    QString picture() const { return m_picture; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_picture;
    QSize m_size;
    QColor m_background;
};
