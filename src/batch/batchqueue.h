#pragma once

#include "platform/listlimit.h"

#include <QAbstractListModel>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

class AudioLengthHints;
class FileSystem;

namespace queue {

// What adding a run of selected files does to a queue, worked out before any list is touched.
struct AddPlan {
    QStringList names;      // to append, in file-list order
    QStringList fullPaths;  // their program paths, paired with names
    int duplicates = 0;     // files queued already: one beep each in the window
    int overLimit = 0;      // files left out because the queue is full
};

// Names of files in one folder, in the order they are to go in.
struct FolderFiles {
    QString folder;
    QStringList names;
};

// selectedNames are the selected names of the file list, top to bottom. queued holds the full paths
// queued now; count is the queue's length. The result equals a linear scan of the queue for every
// file, with the files added earlier in the same pass taking part in the test.
AddPlan planAdd(const QSet<QString>& queued, int count, const QString& folder, const QStringList& selectedNames,
                int limit = MaxListEntries);
// The same for files of several folders in one pass, folder after folder.
AddPlan planAdd(const QSet<QString>& queued, int count, const QList<FolderFiles>& groups, int limit = MaxListEntries);

// What a drop of files and folders from a file manager offers the queue.
struct Dropped {
    QList<FolderFiles> files;  // files matching the patterns, and a dropped folder's matching files
    QStringList unreachable;   // native paths that no drive letter reaches
};
// nativePaths in the order they were dropped. A file goes in when its name matches patterns (as the
// file list matches them: "*.wav", without regard to case); a folder gives what the file list shows
// of it with those patterns. Anything else is left out.
Dropped planDrop(const FileSystem& files, const QStringList& nativePaths, const QString& patterns);

// Groups selected positions into runs [first, first + length), from the last run down, so removing
// them in that order keeps the positions still to be visited valid.
QList<QPair<int, int>> removalRuns(QList<int> selectedPositions);

}  // namespace queue

// One file waiting to be compressed.
struct QueueEntry {
    QString programPath;  // as the program speaks of it: C:\MUSICA\canto.wav (or a native path where
                          // there are no drive letters, as in the console)
    QString name;         // the file's name, as the queue list shows it
    QString nativePath;   // where it is on this system; empty when no drive reaches it
};

// The compression queue as data: entries in order, no two with the same program path, at most
// `limit` of them. A list model whose rows show the names and carry the paths in roles of their own,
// so a window's lists are views of it and nothing reads the queue back from a widget.
class BatchQueue : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role { NameRole = Qt::UserRole + 1, PathRole, NativeRole };

    // files maps the program paths of folder adds to native paths (none: the program path is native);
    // every file that goes in is handed to lengths (if any) to have its length read in the background.
    explicit BatchQueue(const FileSystem* files = nullptr, AudioLengthHints* lengths = nullptr,
                        QObject* parent = nullptr, int limit = MaxListEntries);

    int count() const { return int(m_entries.size()); }
    const QueueEntry& entry(int position) const { return m_entries.at(position); }
    QString name(int position) const;      // empty outside the queue
    QString fullPath(int position) const;  // the program path; empty outside the queue
    QString nativePath(int position) const;
    bool contains(const QString& programPath) const { return m_index.contains(programPath); }

    // Appends the files of the groups not queued yet, in order, as far as the limit allows; returns
    // what was done (the names that went in, and how many were queued already or left out).
    queue::AddPlan add(const QList<queue::FolderFiles>& groups);
    // The same for entries made elsewhere (the console's native paths); returns how many went in.
    int add(const QList<QueueEntry>& entries);
    // Removes the entries at the positions; returns how many went.
    int remove(const QList<int>& positions);
    void clear();

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

signals:
    void changed();

private:
    void append(QList<QueueEntry> entries);

    const FileSystem* m_files;
    AudioLengthHints* m_lengths;
    int m_limit;
    QList<QueueEntry> m_entries;
    QSet<QString> m_index;  // program paths queued, so the duplicate test never scans
};
