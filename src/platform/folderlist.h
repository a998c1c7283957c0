#pragma once

#include <QHash>
#include <QListWidget>

class FileSystem;

// An old-style folder list: the open folder's ancestors from the drive's root down, each indented one
// step more, then its subfolders. Highlighting an entry changes nothing; double-click or Enter opens it.
class FolderList : public QListWidget {
    Q_OBJECT
public:
    explicit FolderList(QWidget* parent = nullptr);
    void setFileSystem(FileSystem* files) { m_files = files; }
    // The folder opened (not the one merely highlighted), as a program path: "C:\" for a root
    // (upper-case letter, with its backslash), "C:\MUSICA" for any other folder (no trailing backslash).
    // Empty until a folder is opened.
    QString path() const;
    // Opens a folder ("C:\MUSICA", "C:\MUSICA\", "c:\") or a drive as the drive list names it ("c:",
    // "c: [...]"). A drive opens the folder this list last had open on it, or its root when there is none
    // (or it has gone). Reports pathChanged when the open folder changes. False, with nothing changed, for
    // a drive that is not ready and a folder that does not exist or cannot be read.
    bool setPath(const QString& path);
    // Reads the shown subfolders again; the open folder stays.
    void refresh();

    // A program folder path in the form path() gives (a drive text gives its root), or empty when the
    // text names no folder.
    static QString normalized(const QString& path);
    static bool isDriveText(const QString& path);  // "c:" or "c: [...]"

signals:
    void pathChanged();

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    bool open(const QString& folder);
    void openItem(QListWidgetItem* item);
    void fill(const QStringList& subfolders);
    FileSystem* m_files = nullptr;
    QString m_path;
    QHash<QChar, QString> m_lastOnDrive;
};

// Opens the first of `folders` that can be opened; failing all of them, the current drive's root,
// then any drive that is ready. False when nothing at all could be opened.
bool openFirstReady(FolderList* list, const FileSystem& files, const QStringList& folders);
