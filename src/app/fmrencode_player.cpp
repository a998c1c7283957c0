#include "app/fmrencode.h"

#include "app/commandline.h"
#include "compression/compressionqueue.h"
#include "platform/dialogs.h"
#include "platform/filedrop.h"
#include "platform/flatbutton.h"
#include "platform/mediaplayercomponent.h"
#include "player/frmarchivorep.h"
#include "player/frmayudarepaudio.h"
#include "player/playerrules.h"
#include "ui_fmrencode.h"

#include <QDir>
#include <QFileInfo>
#include <QListView>
#include <algorithm>

namespace {

bool playable(const QString& nativePath)
{
    const QFileInfo info(nativePath);
    return info.isFile() && QDir::match(playerrules::filePatterns().split(u';'), info.fileName());
}

}  // namespace

void fmrencode::connectPlayer()
{
    // The down flag does not matter to these buttons; each opens its window modeless, or brings it forward.
    const auto help = [this] { m_context.windows->show<frmayudarepaudio>(); };
    connect(ui->cmdrepayuda, &FlatButton::pressReport, this, help);
    connect(ui->mnuayudaayudarep, &QAction::triggered, this, help);
    connect(ui->cmdrepopen, &FlatButton::pressReport, this, [this] {
        frmarchivorep* picker = m_context.windows->show<frmarchivorep>();
        if (picker && m_player)
            connect(picker, &frmarchivorep::archivoElegido, m_player, &MediaPlayerComponent::setFileName,
                    Qt::UniqueConnection);
    });
    // The list shows names; the player gets the full path kept at the same position.
    connect(ui->List1, &QListView::clicked, this, [this](const QModelIndex& index) { playQueueEntry(index.row()); });
    connect(m_queue->model(), &BatchQueue::changed, this, &fmrencode::playerChoicesChanged);
    if (m_player)
        connect(m_player, &MediaPlayerComponent::failed, this, &fmrencode::tellPlayerFailure);
    // A sound file dropped anywhere on the player's frame plays; of several, the first the player takes.
    // A name the program cannot hold is told only when nothing else plays.
    FileDrop::install(ui->Fra4, playable, [this](const FileDrop::Dropped& dropped) {
        const auto first = std::find_if(dropped.paths.cbegin(), dropped.paths.cend(), playable);
        if (first != dropped.paths.cend())
            playFile(*first);
        else if (!dropped.unnamable.isEmpty())
            tellPlayerFailure(dropped.unnamable.first(), PlayerFailure::NameNotText);
    });
}

void fmrencode::playFile(const QString& nativePath)
{
    if (!m_player) {
        tellPlayerFailure(nativePath, PlayerFailure::NoDevice);
        return;
    }
    const QString path = commandline::programPath(*m_context.files, nativePath);
    if (path.isEmpty()) {
        tellPlayerFailure(nativePath, PlayerFailure::NotOnADrive);
        return;
    }
    if (m_player->setFileName(path))
        m_player->play();
}

void fmrencode::playQueueEntry(int position)
{
    const QString path = m_queue->fullPath(position);
    if (!m_player || path.isEmpty())
        return;
    m_fromQueue = path;
    m_player->setFileName(path);
}

int fmrencode::queuePositionPlaying() const
{
    if (!m_player || m_fromQueue.isEmpty() || m_player->fileName() != m_fromQueue || !m_queue->contains(m_fromQueue))
        return -1;
    for (int i = 0; i < m_queue->count(); ++i) {
        if (m_queue->fullPath(i) == m_fromQueue)
            return i;
    }
    return -1;
}

bool fmrencode::canPlayQueueStep(int step) const
{
    const int position = queuePositionPlaying();
    return position >= 0 && position + step >= 0 && position + step < m_queue->count();
}

void fmrencode::playQueueStep(int step)
{
    if (canPlayQueueStep(step))
        playQueueEntry(queuePositionPlaying() + step);
}

bool fmrencode::openFile(const QString& nativePath)
{
    if (!playable(nativePath))
        return false;
    // The asker has its answer before any message about the file can hold up the window.
    QMetaObject::invokeMethod(
        this, [this, nativePath] { playFile(nativePath); }, Qt::QueuedConnection);
    return true;
}

void fmrencode::tellPlayerFailure(const QString& file, PlayerFailure failure, const QString& detail)
{
    m_context.dialogs->message(Dialogs::Icon::Exclamation, playerrules::failureMessage(file, failure, detail),
                               playerrules::failureTitle());
}
