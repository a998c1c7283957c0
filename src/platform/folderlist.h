#pragma once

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
    // Opens a folder ("C:\MUSICA", "c:\musica\" where the folder is spelt so, "C:\") or a drive as the
    // drive list names it ("c:", "c: [...]"), which opens that drive's root. Reports pathChanged when the
    // open folder changes. False, with nothing changed, for a drive that is not ready and a folder that
    // does not exist or cannot be read.
    bool setPath(const QString& path);
    // Reads the shown subfolders again; the open folder stays.
    void refresh();

    // A program folder path in the form path() gives, or empty when the text names no folder.
    static QString normalized(const QString& path);

signals:
    void pathChanged();

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    void openItem(QListWidgetItem* item);
    void fill(const QStringList& subfolders);
    FileSystem* m_files = nullptr;
    QString m_path;
};
