#include "output/frmseldir.h"

#include "output/outputfolder.h"
#include "platform/drivefolderpair.h"
#include "platform/folderlist.h"
#include "platform/placement.h"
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

    // A drive that is not ready leaves the folder list where it was; the drive list goes back to it
    // without a word.
    m_drives = new DriveFolderPair(ui->Drive1, ui->Dir1, m_context.files);
    ui->Drive1->setFocus();

    connect(ui->Dir1, &FolderList::pathChanged, this, &frmseldir::Dir1_Change);
    connect(ui->cmdaceptar, &QPushButton::clicked, this, &frmseldir::cmdaceptar_Click);
    connect(ui->cmdcancelar, &QPushButton::clicked, this, &frmseldir::cmdcancelar_Click);
    connect(ui->cmddirnuevo, &QPushButton::clicked, this, &frmseldir::newFolderWanted);
}

frmseldir::~frmseldir() = default;

void frmseldir::openOn(OutputFolderOwner* owner)
{
    m_owner = owner;
    const QString wanted = m_owner ? m_owner->outputFolder() : QString();
    // The output folder may be gone (removed meanwhile, or never made): open its nearest ancestor
    // that still exists, else its drive's root; failing that, any drive that can be read.
    m_drives->openFirst(mp3encoder::carpetasabrir(wanted));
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

void frmseldir::cmdaceptar_Click()
{
    if (m_owner)
        m_owner->setOutputFolder(ui->Dir1->path());
    close();
}

void frmseldir::cmdcancelar_Click()
{
    close();
}
