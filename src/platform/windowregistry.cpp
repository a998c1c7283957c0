#include "platform/windowregistry.h"

#include <QCloseEvent>

void WindowRegistry::present(QWidget* w)
{
    if (!w->isVisible())
        w->show();
    w->raise();
    w->activateWindow();
}

void WindowRegistry::endProgram()
{
    if (m_ended)
        return;
    m_ended = true;
    // Newest first, so a window never outlives one it was built from.
    for (auto it = m_order.rbegin(); it != m_order.rend(); ++it) {
        if (QWidget* w = it->data()) {
            // Hidden now, destroyed as soon as control returns to the event loop: the caller may be
            // a handler of one of these very windows. Neither runs a closeEvent: no closing steps.
            w->hide();
            w->deleteLater();
        }
    }
    m_order.clear();
    m_windows.clear();
    emit programEnded();
}

bool WindowRegistry::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() != QEvent::Close)
        return QObject::eventFilter(watched, event);
    // Let the window run its own closing steps now, to learn whether it really goes. If it does, it
    // is gone for the program at once, although Qt deletes it only later: a reference made in the
    // same handler must build a fresh window, not find the dying one.
    watched->event(event);
    if (event->isAccepted()) {
        for (auto it = m_windows.begin(); it != m_windows.end();) {
            if (it->second.data() == watched)
                it = m_windows.erase(it);
            else
                ++it;
        }
    }
    return true;
}
