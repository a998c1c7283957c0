#pragma once

#include <QObject>
#include <QStringList>

class DriveList;
class FileSystem;
class FolderList;

// A drive list and a folder list kept in step, as every window with both has them: picking a drive
// opens it in the folder list; a drive that cannot be opened puts the drive list back on the drive of
// the folder still shown. The folder list never moves the drive list by itself: followFolder() does.
class DriveFolderPair : public QObject {
    Q_OBJECT
public:
    // Both lists read the given file system; the pair belongs to the drive list.
    DriveFolderPair(DriveList* drives, FolderList* folders, FileSystem* files);

    // Opens the first of `folders` that can be opened (see openFirstReady) and shows its drive.
    bool openFirst(const QStringList& folders);
    // Shows a drive and opens it in the folder list, whether or not the drive list showed it already.
    void openDrive(const QString& drive);
    // Moves the drive list to the open folder's drive without opening anything again: a drive change
    // would reopen that drive's own folder instead of the one shown.
    void followFolder();

signals:
    // A drive was picked that cannot be opened; the drive list goes back right after this.
    void driveNotReady(const QString& drive);

private:
    void onDriveChanged();
    void openShownDrive();

    DriveList* m_drives;
    FolderList* m_folders;
    FileSystem* m_files;
    bool m_following = false;
};
