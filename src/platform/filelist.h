#pragma once

#include <QListWidget>

class FileSystem;

// The files of one folder whose names match the pattern(s) without regard to case, hidden files left
// out, sorted by name without regard to case; extended multiple selection unless the form says otherwise.
class FileList : public QListWidget {
    Q_OBJECT
public:
    // Like every list of the program, it holds at most this many names: the first ones in its order.

    explicit FileList(QWidget* parent = nullptr);
    void setFileSystem(FileSystem* files) { m_files = files; }
    QString pattern() const;
    void setPattern(const QString& patterns);  // "*.wav" or "*.wav;*.mp3"; lists the folder again
    QString path() const;
    // Lists a folder (a program path); false, with the list as it was, when the folder cannot be read.
    bool setPath(const QString& folder);
    // Lists the folder again; an unreadable folder leaves the list empty.
    void refresh();

    // The selected names and their positions, top to bottom.
    QList<int> selectedPositions() const;
    QStringList selectedNames() const;

private:
    void showNames(const QStringList& names);
    FileSystem* m_files = nullptr;
    QString m_pattern = QStringLiteral("*.*");
    QString m_path;
};
