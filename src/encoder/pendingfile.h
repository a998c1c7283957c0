#pragma once

#include <QString>
#include <QtGlobal>

#include <functional>

// A file being written in its destination folder that takes the destination's name only once
// it is complete, so whatever stood there before is replaced by a whole new file or not at all.
//
// Where the file system allows it the file has no name at all while it is written (a crash leaves
// nothing behind). Elsewhere (FAT sticks, network shares) it gets a short name of the program's
// own, "~TRVxxxx.TMP", which fits any folder whose own path is valid and which the next batch in
// that folder recognises and removes if a crash or a power cut left it there.
class PendingFile {
public:
    PendingFile() = default;
    ~PendingFile();  // an uncommitted file is discarded
    PendingFile(const PendingFile&) = delete;
    PendingFile& operator=(const PendingFile&) = delete;

    // false (errno kept) when the folder cannot take a new file.
    bool open(const QString& destination);
    bool write(const char* data, qint64 size);
    // Writes over bytes already written, at `offset` from the start.
    bool writeAt(qint64 offset, const char* data, qint64 size);
    // The same from another thread while this one writes: nothing of this object changes, the
    // error (0 for none) is returned.
    int writeAtFromAnyThread(qint64 offset, const char* data, qint64 size) const;
    // Reads back bytes already written.
    bool readAt(qint64 offset, char* data, qint64 size) const;
    // How many bytes the file holds; -1 when it is not open.
    qint64 size() const;
    // Makes the file durable and gives it the destination's name; on failure the file is discarded.
    bool commit();
    void discard();

    // Told of every successful write, from the thread that made it, with the bytes and where they
    // went: lets a reader follow the file as it grows. Set before the first write.
    using WriteObserver = std::function<void(qint64 offset, const char* data, qint64 size)>;
    void setWriteObserver(WriteObserver observer) { m_observer = std::move(observer); }

    int savedErrno() const { return m_errno; }
    // The temporary's name while it has one (empty for an unnamed file), for tests.
    QString temporaryPath() const { return m_tempPath; }

    // Whether a file name is one of the program's temporaries.
    static bool isTemporaryName(const QString& fileName);
    // Removes the program's temporaries left in a folder that no running writer holds; returns how many.
    static int removeStale(const QString& folder);
    // Unnamed files are tried first unless turned off; tests turn them off to see the named form.
    static void setUnnamedAllowed(bool allowed);

private:
    bool fail();
    bool linkToTemporaryName();

    int m_fd = -1;
    qint64 m_appended = 0;  // where the next write() lands
    WriteObserver m_observer;
    QString m_destination;
    QString m_folder;
    QString m_tempPath;
    int m_errno = 0;
};
