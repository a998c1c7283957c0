#include "app/fmrencode.h"

#include "info/acerca.h"
#include "ui_fmrencode.h"

#include <QWindow>

void fmrencode::connectInfo()
{
    // Modeless; a click while it is open only brings it forward. It belongs to the main window, which
    // keeps it off the task bar, yet the main window stays usable.
    connect(ui->mnuayudaacercade, &QAction::triggered, this, [this] {
        acerca* about = m_context.windows->get<acerca>();
        if (about && !about->isVisible()) {
            about->winId();
            if (QWindow* handle = about->windowHandle())
                handle->setTransientParent(windowHandle());
        }
        m_context.windows->show<acerca>();
    });
}
