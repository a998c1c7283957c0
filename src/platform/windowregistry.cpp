#include "platform/windowregistry.h"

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
