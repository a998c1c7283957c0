#pragma once

#include <QListWidget>

class FileSystem;

class FolderList : public QListWidget {
    Q_OBJECT
public:
    explicit FolderList(QWidget* parent = nullptr);
    void setFileSystem(FileSystem* files) { m_files = files; }
    // The folder opened (not the one merely highlighted), as a program path.
    QString path() const;
    // Opens a folder, or a drive ("c:") at its root; false (nothing changes) when it cannot be opened.
    bool setPath(const QString& path);
    // Reads the shown subfolders again; the open folder stays.
    void refresh();

signals:
    void pathChanged();

private:
    FileSystem* m_files = nullptr;
};
