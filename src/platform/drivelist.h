#pragma once

#include <QComboBox>

class FileSystem;

class DriveList : public QComboBox {
    Q_OBJECT
public:
    explicit DriveList(QWidget* parent = nullptr);
    void setFileSystem(FileSystem* files) { m_files = files; }
    // The drive shown, as the list names it ("c:").
    QString drive() const;
    // Shows the drive of a path or drive text ("C:\\MUSICA", "c:"); reports driveChanged when it differs.
    void setDrive(const QString& pathOrDrive);
    void refresh();

signals:
    void driveChanged();

private:
    FileSystem* m_files = nullptr;
};
