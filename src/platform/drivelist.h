#pragma once

#include <QComboBox>

class FileSystem;

// The drives of the drive map, shown as "c:" with a short name for the folder the letter stands for
// beside it (the volume's label or the folder's own name), cut to fit the box.
class DriveList : public QComboBox {
    Q_OBJECT
public:
    explicit DriveList(QWidget* parent = nullptr);
    // Lists the map's drives and shows the current drive, without reporting a change.
    void setFileSystem(FileSystem* files);
    // The drive shown, as the list names it ("c:"); empty when there is none.
    QString drive() const;
    // Shows the drive of a path or drive text ("C:\\MUSICA", "c:", "c:\\"); reports driveChanged when it
    // differs. A drive the map does not know changes nothing.
    void setDrive(const QString& pathOrDrive);
    // Lists the drives again; the drive shown stays when it is still there.
    void refresh();
    // The short name shown for a drive's folder.
    static QString shortLabel(const QString& folder);
    // Width of the box kept for its arrow and frame.
    static constexpr int ArrowRoom = 26;

signals:
    // The drive shown changed, by the user's pick or by setDrive.
    void driveChanged();

private:
    void onActivated(int index);
    FileSystem* m_files = nullptr;
    int m_shown = -1;  // the index last reported, so a re-pick of the same drive reports nothing
};
