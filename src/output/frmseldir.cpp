#include "output/frmseldir.h"

#include "output/frmnomdir.h"
#include "output/outputfolder.h"
#include "platform/placement.h"
#include "platform/filesystem.h"
#include "platform/folderlist.h"
#include "ui_frmseldir.h"


frmseldir::frmseldir(AppContext& context, QWidget* parent)
    : QDialog(parent)
    , m_context(context)
    , ui(new Ui::frmseldir)
{
    ui->setupUi(this);
    // Fixed dialog: a close box, neither minimise nor maximise.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                   | Qt::WindowCloseButtonHint);
    placement::fixAndCentre(this, 3735, 5520);

    ui->Drive1->setFileSystem(m_context.files);
    ui->Dir1->setFileSystem(m_context.files);
    ui->Drive1->setFocus();

    connect(ui->Dir1, &FolderList::pathChanged, this, &frmseldir::Dir1_Change);
    connect(ui->Drive1, &DriveList::driveChanged, this, &frmseldir::Drive1_Change);
    connect(ui->cmdaceptar, &QPushButton::clicked, this, &frmseldir::cmdaceptar_Click);
    connect(ui->cmdcancelar, &QPushButton::clicked, this, &frmseldir::cmdcancelar_Click);
    connect(ui->cmddirnuevo, &QPushButton::clicked, this, &frmseldir::cmddirnuevo_Click);
}

frmseldir::~frmseldir()
{
    delete ui;
}

void frmseldir::load()
{
    const OutputFolderOwner* owner = dynamic_cast<const OutputFolderOwner*>(parentWidget());
    const QString wanted = owner ? owner->outputFolder() : QString();
    // The output folder may be gone (removed meanwhile, or never made): open its nearest ancestor
    // that still exists, else its drive's root; failing that, any drive that can be read.
    openFirstReady(ui->Dir1, *m_context.files, mp3encoder::carpetasabrir(wanted));
    followFolderDrive();
    ui->Label2->setText(ui->Dir1->path());
}

QString frmseldir::currentFolder() const
{
    return ui->Dir1->path();
}

void frmseldir::refreshFolders()
{
    ui->Dir1->refresh();
}

void frmseldir::Dir1_Change()
{
    ui->Label2->setText(ui->Dir1->path());
}

void frmseldir::Drive1_Change()
{
    if (m_movingDrive)
        return;
    // A drive that is not ready leaves the folder list where it was; the drive list goes back to it
    // without a word.
    if (!ui->Dir1->setPath(ui->Drive1->drive()))
        followFolderDrive();
}

void frmseldir::followFolderDrive()
{
    m_movingDrive = true;
    ui->Drive1->setDrive(ui->Dir1->path());
    m_movingDrive = false;
}

void frmseldir::cmdaceptar_Click()
{
    if (auto* owner = dynamic_cast<OutputFolderOwner*>(parentWidget()))
        owner->setOutputFolder(ui->Dir1->path());
    close();
}

void frmseldir::cmdcancelar_Click()
{
    close();
}

void frmseldir::cmddirnuevo_Click()
{
    m_context.windows->show<frmnomdir>();
}
