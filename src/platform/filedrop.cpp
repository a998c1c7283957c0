#include "platform/filedrop.h"

#include <QDropEvent>
#include <QMimeData>
#include <QUrl>
#include <QWidget>
#include <algorithm>

namespace {

QStringList localPaths(const QMimeData* data)
{
    QStringList paths;
    if (!data || !data->hasUrls())
        return paths;
    // The URL list arrives %-escaped; toLocalFile gives back the name as it is on disk.
    for (const QUrl& url : data->urls()) {
        if (url.isLocalFile())
            paths.append(url.toLocalFile());
    }
    return paths;
}

// The files are only read, never taken: a drop proposed as a move must not tell the file manager
// that it may delete its originals.
bool takeAsCopy(QDropEvent* event)
{
    for (Qt::DropAction action : {Qt::CopyAction, Qt::LinkAction}) {
        if (event->possibleActions() & action) {
            event->setDropAction(action);
            event->accept();
            return true;
        }
    }
    event->ignore();
    return false;
}

}  // namespace

FileDrop* FileDrop::install(QWidget* target, Wants wants, Handler dropped)
{
    return new FileDrop(target, std::move(wants), std::move(dropped));
}

FileDrop::FileDrop(QWidget* target, Wants wants, Handler dropped)
    : QObject(target)
    , m_target(target)
    , m_wants(std::move(wants))
    , m_dropped(std::move(dropped))
{
    target->setAcceptDrops(true);
    target->installEventFilter(this);
}

bool FileDrop::eventFilter(QObject* watched, QEvent* event)
{
    if (watched != m_target)
        return false;
    switch (event->type()) {
    case QEvent::DragEnter:
    case QEvent::DragMove: {
        auto* drag = static_cast<QDropEvent*>(event);
        // The paths are looked at once per drag, not at every move of the pointer.
        if (event->type() == QEvent::DragEnter) {
            const QStringList paths = localPaths(drag->mimeData());
            m_wanted = std::any_of(paths.cbegin(), paths.cend(), m_wants);
        }
        // A locked window (a batch running) takes nothing, even if the drag began before it locked.
        if (m_wanted && m_target->isEnabled())
            takeAsCopy(drag);
        else
            drag->ignore();
        return true;
    }
    case QEvent::Drop: {
        auto* drop = static_cast<QDropEvent*>(event);
        const QStringList paths = localPaths(drop->mimeData());
        if (!m_target->isEnabled() || std::none_of(paths.cbegin(), paths.cend(), m_wants)) {
            drop->ignore();
            return true;
        }
        // After the drop has been answered: the handler may show a message box, and the file manager
        // should not wait for it to be closed.
        if (takeAsCopy(drop))
            QMetaObject::invokeMethod(
                this, [this, paths] { m_dropped(paths); }, Qt::QueuedConnection);
        return true;
    }
    case QEvent::DragLeave:
        m_wanted = false;
        return true;
    default:
        return false;
    }
}
