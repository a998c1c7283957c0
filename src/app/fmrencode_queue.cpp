#include "app/fmrencode.h"

#include "compression/compressionqueue.h"
#include "platform/dialogs.h"
#include "platform/drivefolderpair.h"
#include "platform/filedrop.h"
#include "platform/filesystem.h"
#include "player/playerrules.h"
#include "ui_fmrencode.h"

#include <QDir>
#include <QFileInfo>
#include <QListView>

void fmrencode::connectQueue()
{
    auto* model = new BatchQueue(m_context.files, m_context.lengths, this);
    m_queue = new CompressionQueue(model, ui->List1, ui->lstrutacompleta, m_context.dialogs, this);

    // Drive1 change: open the chosen drive in the folder list. A drive that cannot be opened puts the drive
    // list back, silently, on the drive of the folder still shown.
    new DriveFolderPair(ui->Drive1, ui->Dir1, m_context.files);
    // Dir1 change, the load's move to C:\ included: the file list follows the open folder.
    connect(ui->Dir1, &FolderList::pathChanged, this, [this] { ui->File1->setPath(ui->Dir1->path()); });

    const auto addSelected = [this] { m_queue->add(ui->Dir1->path(), ui->File1->selectedNames()); };
    const auto removeSelected = [this] { m_queue->removeSelected(); };
    connect(ui->cmspasarlista, &FlatButton::pressReport, this, addSelected);
    connect(ui->File1, &QListWidget::itemDoubleClicked, this, addSelected);
    connect(ui->cmsborrarlista, &FlatButton::pressReport, this, removeSelected);
    connect(ui->List1, &QListView::doubleClicked, this, removeSelected);
    connect(ui->btnborrartodo, &FlatButton::pressReport, this, [this] { m_queue->clear(); });

    // Files and folders from a file manager: a folder may hold WAV files, a file must be one itself.
    FileDrop::install(
        ui->List1->viewport(),
        [this](const QString& native) {
            const QFileInfo info(native);
            return info.isDir() || QDir::match(ui->File1->pattern().split(u';', Qt::SkipEmptyParts), info.fileName());
        },
        [this](const FileDrop::Dropped& dropped) { queueDropped(dropped.paths, dropped.unnamable); });
}

void fmrencode::queueDropped(const QStringList& nativePaths, const QStringList& unnamable)
{
    // The file list's own pattern and the transfer button's way in: the same files. A drop of a whole
    // folder may meet thousands of files queued already: one beep says it.
    const queue::Dropped drop = queue::planDrop(*m_context.files, nativePaths, ui->File1->pattern());
    m_queue->add(drop.files, CompressionQueue::Beeps::Once);
    const auto refuse = [this](const QStringList& files, playerrules::Failure why, const QString& whyOfMany) {
        if (files.isEmpty())
            return;
        const QString prompt = files.size() == 1
                                   ? QString::fromUtf8("No se puede agregar a la lista de compresión:\n%1\n\n%2")
                                         .arg(files.first(), playerrules::failureReason(why))
                                   : QString::fromUtf8("No se pueden agregar a la lista de compresión:\n%1\n\n%2")
                                         .arg(files.join(u'\n'), whyOfMany);
        m_context.dialogs->message(Dialogs::Icon::Exclamation, prompt, QString::fromUtf8("Lista de compresión"));
    };
    refuse(drop.unreachable, playerrules::Failure::NotOnADrive,
           QString::fromUtf8("Los archivos no están en ninguna de las unidades del programa."));
    refuse(unnamable, playerrules::Failure::NameNotText,
           QString::fromUtf8("Los nombres de los archivos no son texto UTF-8 válido (los caracteres que no lo son "
                             "se muestran como \uFFFD); cámbieles el nombre para poder usarlos."));
}
