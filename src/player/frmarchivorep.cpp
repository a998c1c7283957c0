#include "player/frmarchivorep.h"

#include "platform/dialogs.h"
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

    ui->Drive1->setFileSystem(m_context.files);
    ui->Dir1->setFileSystem(m_context.files);
    ui->File1->setFileSystem(m_context.files);
    ui->Drive1->setFocus();

    connect(ui->Dir1, &FolderList::pathChanged, this, &frmarchivorep::Dir1_Change);
    connect(ui->Drive1, &DriveList::driveChanged, this, &frmarchivorep::Drive1_Change);
    // A pick by mouse or by the arrow keys alike.
    connect(ui->File1, &QListWidget::itemClicked, this, &frmarchivorep::File1_Click);
    connect(ui->File1, &QListWidget::currentItemChanged, this, &frmarchivorep::File1_Click);
    connect(ui->btnaceptar, &FlatButton::pressReport, this, &frmarchivorep::btnaceptar_Click);
    connect(ui->btncancelar, &FlatButton::pressReport, this, &frmarchivorep::btncancelar_Click);
}

frmarchivorep::~frmarchivorep()
{
    delete ui;
}

void frmarchivorep::load()
{
    ui->File1->setPattern(playerrules::filePatterns());
    bool changed = false;
    const auto watch = connect(ui->Drive1, &DriveList::driveChanged, this, [&changed] { changed = true; });
    ui->Drive1->setDrive(QString::fromLatin1(StartDrive));
    disconnect(watch);
    // The drive list may already have shown C: (nothing changed, so nothing ran): open it all the same.
    if (!changed)
        Drive1_Change();
    // Where the start folder is missing the folder list stays on the drive's own folder.
    ui->Dir1->setPath(QString::fromLatin1(StartFolder));
    if (ui->Dir1->path().isEmpty()) {
        // Not even C: can be read: the first drive that can.
        for (QChar drive : m_context.files->drives()) {
            if (ui->Dir1->setPath(FileSystem::rootOf(drive)))
                break;
        }
        ui->Drive1->setDrive(ui->Dir1->path());
    }
    ui->Text1->setText(ui->Dir1->path());
}

void frmarchivorep::Dir1_Change()
{
    ui->File1->setPath(ui->Dir1->path());
    // Nothing is picked in the folder just opened: the accept rule must see the folder again.
    ui->Text1->setText(ui->Dir1->path());
}

void frmarchivorep::Drive1_Change()
{
    if (ui->Dir1->setPath(ui->Drive1->drive()))
        return;
    m_context.dialogs->message(Dialogs::Icon::Critical,
                               QString::fromUtf8("La unidad que usted selecciono no esta lista o esta dañada"),
                               QStringLiteral("La unidad: ") + ui->Drive1->drive() + QStringLiteral(" no esta lista"));
    // Back to the folder still shown; that is a drive change of its own. A folder list with nothing
    // open yet (the very first drive failed) leaves the drive list as it is.
    if (!ui->Dir1->path().isEmpty())
        ui->Drive1->setDrive(ui->Dir1->path());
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
