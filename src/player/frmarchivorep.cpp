#include "player/frmarchivorep.h"

#include "platform/dialogs.h"
#include "platform/drivefolderpair.h"
#include "platform/filesystem.h"
#include "platform/placement.h"
#include "player/playerrules.h"
#include "player/reproductor.h"
#include "ui_frmarchivorep.h"

#include <QKeyEvent>

namespace {

const char StartDrive[] = "c:\\";
const char StartFolder[] = "C:\\WINDOWS\\MEDIA";

}  // namespace

frmarchivorep::frmarchivorep(AppContext& context, QWidget* parent)
    : QDialog(parent)
    , m_context(context)
    , ui(new Ui::frmarchivorep)
{
    ui->setupUi(this);
    // Fixed dialog with a close box only; a tool window keeps it off the task bar.
    setWindowFlags(Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                   | Qt::WindowCloseButtonHint);
    placement::fixAndCentre(this, 6600, 4440);

    m_drives = new DriveFolderPair(ui->Drive1, ui->Dir1, m_context.files);
    ui->File1->setFileSystem(m_context.files);
    ui->Drive1->setFocus();

    connect(ui->Dir1, &FolderList::pathChanged, this, &frmarchivorep::Dir1_Change);
    connect(m_drives, &DriveFolderPair::driveNotReady, this, &frmarchivorep::driveNotReady);
    // A pick by mouse or by the arrow keys alike.
    connect(ui->File1, &QListWidget::itemClicked, this, &frmarchivorep::File1_Click);
    connect(ui->File1, &QListWidget::currentItemChanged, this, &frmarchivorep::File1_Click);
    connect(ui->btnaceptar, &FlatButton::pressReport, this, &frmarchivorep::btnaceptar_Click);
    connect(ui->btncancelar, &FlatButton::pressReport, this, &frmarchivorep::btncancelar_Click);
}

frmarchivorep::~frmarchivorep() = default;

void frmarchivorep::load()
{
    ui->File1->setPattern(playerrules::filePatterns());
    // The drive list may already show C:; it is opened all the same.
    m_drives->openDrive(QString::fromLatin1(StartDrive));
    // Where the start folder is missing the folder list stays on the drive's own folder.
    ui->Dir1->setPath(QString::fromLatin1(StartFolder));
    if (ui->Dir1->path().isEmpty()) {
        // Not even C: can be read: the first drive that can.
        for (QChar drive : m_context.files->drives()) {
            if (ui->Dir1->setPath(FileSystem::rootOf(drive)))
                break;
        }
        m_drives->followFolder();
    }
    ui->Text1->setText(ui->Dir1->path());
}

void frmarchivorep::Dir1_Change()
{
    ui->File1->setPath(ui->Dir1->path());
    // Nothing is picked in the folder just opened: the accept rule must see the folder again.
    ui->Text1->setText(ui->Dir1->path());
}

void frmarchivorep::driveNotReady(const QString& drive)
{
    // The pair then puts the drive list back on the folder still shown.
    m_context.dialogs->message(Dialogs::Icon::Critical,
                               QString::fromUtf8("La unidad que usted selecciono no esta lista o esta dañada"),
                               QStringLiteral("La unidad: ") + drive + QStringLiteral(" no esta lista"));
}

void frmarchivorep::File1_Click()
{
    const QListWidgetItem* item = ui->File1->currentItem();
    if (!item)
        return;
    ui->Text1->setText(reproductor::rutareproducir(ui->Dir1->path(), item->text()));
}

void frmarchivorep::btnaceptar_Click()
{
    const QString chosen = ui->Text1->text();
    if (chosen.isEmpty() || chosen == ui->Dir1->path()) {
        m_context.dialogs->message(Dialogs::Icon::Information, QStringLiteral("Seleccione un archivo para reproducir"),
                                   QStringLiteral("Archivo o ruta no valido(a)"));
        return;
    }
    emit archivoElegido(chosen);
    close();
}

void frmarchivorep::btncancelar_Click()
{
    close();
}

void frmarchivorep::keyPressEvent(QKeyEvent* event)
{
    // Esc leaves like the cancel button (a plain dialog would only hide itself and live on).
    if (event->key() == Qt::Key_Escape) {
        btncancelar_Click();
        return;
    }
    QDialog::keyPressEvent(event);
}
