#pragma once

#include "platform/listlimit.h"

#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>

class AudioLengthHints;
class Dialogs;
class FileSystem;
class QListWidget;

namespace queue {

// What adding a run of selected files does to a queue, worked out before any list is touched.
struct AddPlan {
    QStringList names;      // to append to List1, in file-list order
    QStringList fullPaths;  // to append to lstrutacompleta, paired with names
    int duplicates = 0;     // files queued already: one beep each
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

// The compression queue: the file names in List1 and their full paths in lstrutacompleta, always
// of equal length and paired. Every change of the two lists goes through here, so the index of
// queued paths stays true and the duplicate test never scans.
class CompressionQueue : public QObject {
    Q_OBJECT
public:
    // Every file that goes in is handed to lengths (if any) to have its length read in the background.
    CompressionQueue(QListWidget* names, QListWidget* fullPaths, Dialogs* dialogs, QObject* parent = nullptr,
                     AudioLengthHints* lengths = nullptr);

    int count() const;
    QString name(int position) const;      // entry of List1; empty outside the queue
    QString fullPath(int position) const;  // entry of lstrutacompleta; empty outside the queue
    bool contains(const QString& fullPath) const { return m_index.contains(fullPath); }

    // Appends the files not queued yet, beeping once for each one that is; selections stay as they
    // were. Past MaxListEntries nothing more goes in and the user is told once. Returns how many went in.
    int add(const QString& folder, const QStringList& selectedNames);
    // How files queued already are told: one beep each, as the transfer button does, or one beep for
    // them all, as a drop of a whole folder needs.
    enum class Beeps { EachDuplicate, Once };
    // The same for the files of several folders at once, with one message at most.
    int add(const QList<queue::FolderFiles>& groups, Beeps beeps = Beeps::EachDuplicate);
    // Removes the entries selected in List1. Returns how many went.
    int removeSelected();
    // Empties List1, then lstrutacompleta.
    void clear();

signals:
    void changed();

private:
    QListWidget* m_names;
    QListWidget* m_paths;
    Dialogs* m_dialogs;
    AudioLengthHints* m_lengths;
    QSet<QString> m_index;
};
