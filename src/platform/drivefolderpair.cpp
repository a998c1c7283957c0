#include "platform/drivefolderpair.h"

#include "platform/drivelist.h"
#include "platform/filesystem.h"
#include "platform/folderlist.h"

DriveFolderPair::DriveFolderPair(DriveList* drives, FolderList* folders, FileSystem* files)
    : QObject(drives)
    , m_drives(drives)
    , m_folders(folders)
    , m_files(files)
{
    m_drives->setFileSystem(files);
    m_folders->setFileSystem(files);
    connect(m_drives, &DriveList::driveChanged, this, &DriveFolderPair::onDriveChanged);
}

bool DriveFolderPair::openFirst(const QStringList& folders)
{
    const bool opened = m_files && openFirstReady(m_folders, *m_files, folders);
    followFolder();
    return opened;
}

void DriveFolderPair::openDrive(const QString& drive)
{
    m_following = true;
    m_drives->setDrive(drive);
    m_following = false;
    openShownDrive();
}

void DriveFolderPair::followFolder()
{
    m_following = true;
    m_drives->setDrive(m_folders->path());
    m_following = false;
}

void DriveFolderPair::onDriveChanged()
{
    if (m_following)
        return;
    // The drive of the folder shown is open already: opening it again would leave that folder.
    const QChar chosen = FileSystem::driveOf(m_drives->drive());
    if (chosen.isNull() || chosen == FileSystem::driveOf(m_folders->path()))
        return;
    openShownDrive();
}

void DriveFolderPair::openShownDrive()
{
    const QString drive = m_drives->drive();
    if (m_folders->setPath(drive))
        return;
    emit driveNotReady(drive);
    // A folder list with nothing open yet names no drive, and the drive list stays as it is.
    followFolder();
}
