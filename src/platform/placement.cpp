#include "platform/placement.h"

#include <QApplication>
#include <QEvent>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QScreen>
#include <QStyle>
#include <QVariant>
#include <QWidget>
#include <QWindow>

#include <algorithm>

namespace placement {

namespace {

// Where centre() last put a window; a pinned window is held there, even after a late re-centring.
constexpr const char* PlaceProperty = "travolenPlace";

QPoint placeOf(const QWidget* window)
{
    const QVariant place = window->property(PlaceProperty);
    return place.isValid() ? place.toPoint() : window->pos();
}

class Pin : public QObject {
public:
    Pin(QWidget* window)
        : QObject(window)
        , m_window(window)
    {
        m_window->setProperty(PlaceProperty, placeOf(window));
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == m_window && event->type() == QEvent::Move && m_window->pos() != placeOf(m_window)) {
            // Put back once the move has been handled; moving from inside its own event is not honoured.
            QMetaObject::invokeMethod(
                m_window, [w = m_window] { w->move(placeOf(w)); }, Qt::QueuedConnection);
        }
        return false;
    }

private:
    QWidget* m_window;
};

// A window is centred before it is shown, when the window manager has not yet said how big its frame
// will be; the frame (a title bar above all) then pushes the window low. Once the real frame is known
// the window is centred again, and only then: a window the user has moved since stays where it is.
class Recentre : public QObject {
public:
    Recentre(QWidget* window)
        : QObject(window)
        , m_window(window)
    {}

    void centredWith(QMargins frame) { m_frame = frame; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched != m_window)
            return false;
        switch (event->type()) {
        case QEvent::Show:
        case QEvent::Move:
        case QEvent::Resize:
            if (m_window->windowHandle() && m_window->windowHandle()->frameMargins() != m_frame)
                QMetaObject::invokeMethod(
                    m_window, [w = m_window] { centre(w); }, Qt::QueuedConnection);
            break;
        default:
            break;
        }
        return false;
    }

private:
    QWidget* m_window;
    QMargins m_frame;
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
    window->setProperty(PlaceProperty, frame.topLeft());
    window->move(frame.topLeft());
    Recentre* recentre = nullptr;
    for (QObject* child : window->children()) {
        if ((recentre = dynamic_cast<Recentre*>(child)))
            break;
    }
    if (!recentre) {
        recentre = new Recentre(window);
        window->installEventFilter(recentre);
    }
    recentre->centredWith(window->windowHandle() ? window->windowHandle()->frameMargins() : QMargins());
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

int titleBarWidth(const QString& title)
{
    // The program's own font is not the title bar's: the window manager draws with the desktop's.
    QFont font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    font.setBold(true);
    const int button = QApplication::style()->pixelMetric(QStyle::PM_TitleBarHeight);
    return QFontMetrics(font).horizontalAdvance(title) + 4 * button;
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
