#include "platform/filedrop.h"

#include <QDropEvent>
#include <QMimeData>
#include <QStringDecoder>
#include <QUrl>
#include <QWidget>
#include <algorithm>

namespace {

FileDrop::Dropped localPaths(const QMimeData* data)
{
    FileDrop::Dropped dropped;
    if (!data || !data->hasUrls())
        return dropped;
    // The URL list arrives %-escaped; toLocalFile gives back the name as it is on disk, when the bytes
    // are UTF-8 text. Other bytes would come back as a name nothing on disk has.
    for (const QUrl& url : data->urls()) {
        if (!url.isLocalFile())
            continue;
        const QByteArray bytes = QByteArray::fromPercentEncoding(url.path(QUrl::FullyEncoded).toLatin1());
        QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        const QString text = utf8(bytes);
        if (utf8.hasError())
            dropped.unnamable.append(text);
        else
            dropped.paths.append(url.toLocalFile());
    }
    return dropped;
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

bool FileDrop::wanted(const Dropped& dropped) const
{
    return !dropped.unnamable.isEmpty() || std::any_of(dropped.paths.cbegin(), dropped.paths.cend(), m_wants);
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
        if (event->type() == QEvent::DragEnter)
            m_wanted = wanted(localPaths(drag->mimeData()));
        // A locked window (a batch running) takes nothing, even if the drag began before it locked.
        if (m_wanted && m_target->isEnabled())
            takeAsCopy(drag);
        else
            drag->ignore();
        return true;
    }
    case QEvent::Drop: {
        auto* drop = static_cast<QDropEvent*>(event);
        const Dropped dropped = localPaths(drop->mimeData());
        if (!m_target->isEnabled() || !wanted(dropped)) {
            drop->ignore();
            return true;
        }
        // After the drop has been answered: the handler may show a message box, and the file manager
        // should not wait for it to be closed.
        if (takeAsCopy(drop))
            QMetaObject::invokeMethod(
                this, [this, dropped] { m_dropped(dropped); }, Qt::QueuedConnection);
        return true;
    }
    case QEvent::DragLeave:
        m_wanted = false;
        return true;
    default:
        return false;
    }
}
