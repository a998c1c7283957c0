#include "platform/placement.h"

#include <QGuiApplication>
#include <QScreen>
#include <QStyle>
#include <QEvent>
#include <QWidget>
#include <QWindow>

#include <algorithm>

namespace placement {

namespace {

class Pin : public QObject {
public:
    Pin(QWidget* window) : QObject(window), m_window(window), m_place(window->pos()) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == m_window && event->type() == QEvent::Move && m_window->pos() != m_place) {
            // Put back once the move has been handled; moving from inside its own event is not honoured.
            QMetaObject::invokeMethod(
                m_window, [w = m_window, place = m_place] { w->move(place); }, Qt::QueuedConnection);
        }
        return false;
    }

private:
    QWidget* m_window;
    QPoint m_place;
};

}  // namespace

void pin(QWidget* window)
{
    window->installEventFilter(new Pin(window));
}

void centre(QWidget* window)
{
    const QScreen* screen = window->screen() ? window->screen() : QGuiApplication::primaryScreen();
    if (!screen)
        return;
    QRect frame(QPoint(0, 0), window->frameGeometry().size());
    frame.moveCenter(screen->availableGeometry().center());
    window->move(frame.topLeft());
}

void fixAndCentre(QWidget* window, int widthTwips, int heightTwips)
{
    window->setFixedSize(widthTwips / Twip, heightTwips / Twip);
    centre(window);
}

void fitOuterHeight(QWidget* window, int heightTwips)
{
    // A window on screen has its real frame, which may be none at all (no window manager); before
    // that the style's title bar and border stand in.
    const bool onScreen = window->isVisible() && window->windowHandle();
    QMargins frame = window->windowHandle() ? window->windowHandle()->frameMargins() : QMargins();
    if (frame.isNull() && !onScreen) {
        const QStyle* style = window->style();
        const int border = style->pixelMetric(QStyle::PM_MdiSubWindowFrameWidth, nullptr, window);
        const int title = style->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, window);
        frame = QMargins(border, title + border, border, border);
    }
    const int height = std::max(0, heightTwips / Twip - frame.top() - frame.bottom());
    if (window->minimumHeight() != height || window->maximumHeight() != height || window->height() != height)
        window->setFixedHeight(height);
}

void keepOnScreen(QWidget* window)
{
    const QScreen* screen = window->screen();
    if (!screen)
        return;
    const QRect area = screen->availableGeometry();
    const QRect outer = window->frameGeometry();
    if (outer.bottom() <= area.bottom())
        return;
    // Up just enough for the bottom edge to show; never above the top, where the title bar is.
    window->move(outer.left(), std::max(area.top(), area.bottom() + 1 - outer.height()));
}

void setOuterHeight(QWidget* window, int heightTwips)
{
    fitOuterHeight(window, heightTwips);
    centre(window);
}

}  // namespace placement
