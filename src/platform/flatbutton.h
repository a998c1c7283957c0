#pragma once

#include <QAbstractButton>
#include <QString>

// The flat, picture-faced button used in every window: a picture, an optional caption under it,
// an enabled and a latched (held down) state, and a press report with a down flag.
class FlatButton : public QAbstractButton {
    Q_OBJECT
    Q_PROPERTY(QString picture READ picture WRITE setPicture)
    Q_PROPERTY(bool latched READ latched WRITE setLatched)
    Q_PROPERTY(ReportStyle reportStyle READ reportStyle WRITE setReportStyle)
public:
    enum class ReportStyle {
        Click,         // one report per click, down flag false
        PressRelease,  // true when pressed, false when released
        Toggle,        // each click flips the latched state and reports the new state
    };
    Q_ENUM(ReportStyle)

    explicit FlatButton(QWidget* parent = nullptr);

    QString picture() const { return m_picture; }
    void setPicture(const QString& resource);  // an SVG or bitmap resource path
    bool latched() const { return m_latched; }
    void setLatched(bool on);
    ReportStyle reportStyle() const { return m_style; }
    void setReportStyle(ReportStyle style) { m_style = style; }

    QSize sizeHint() const override;

signals:
    void pressReport(bool down);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    void activate();
    QString m_picture;
    bool m_latched = false;
    bool m_hover = false;
    bool m_mouseDown = false;
    bool m_keyDown = false;  // a key press reached this button and its release has not yet
    ReportStyle m_style = ReportStyle::Click;
};
