/*
 * Builds a file out of sight in its destination's folder and gives it the final name only in
 * commit(). open() obtains an unnamed file or a locked temporary one, the write calls fill it and
 * tell the observer, and commit() syncs and renames it; discard(), which the destructor also runs,
 * drops whatever wasn't committed. The state lies in two fields: a negative m_fd means nothing is
 * open, and an open m_fd with an empty m_tempPath means the file has no name yet.
 */
#include "encoder/pendingfile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QRegularExpression>

#include <atomic>
#include <cerrno>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

std::atomic<bool> g_unnamedAllowed{true};

// 8.3 shaped, so that even the oldest FAT folder takes it.
QString randomTemporaryName()
{
    // Four padded hex digits, so 0x2A gives ~TRV002A.TMP. The shape must keep matching
    // isTemporaryName(), or removeStale() would pass over the leftovers. With 65536 names a clash
    // is possible, so callers retry.
    return QStringLiteral("~TRV%1.TMP")
        .arg(QRandomGenerator::global()->bounded(0x10000), 4, 16, QLatin1Char('0'))
        .toUpper();
}

QByteArray native(const QString& path)
{
    return QFile::encodeName(path);
}

}  // namespace

PendingFile::~PendingFile()
{
    discard();
}

void PendingFile::setUnnamedAllowed(bool allowed)
{
    g_unnamedAllowed.store(allowed);
}

bool PendingFile::isTemporaryName(const QString& fileName)
{
    static const QRegularExpression pattern(QStringLiteral("^~TRV[0-9A-F]{4}\\.TMP$"),
                                            QRegularExpression::CaseInsensitiveOption);
    return pattern.match(fileName).hasMatch();
}

int PendingFile::removeStale(const QString& folder)
{
    int removed = 0;
    const QStringList names = QDir(folder).entryList({QStringLiteral("~TRV*.TMP")}, QDir::Files | QDir::Hidden);
    for (const QString& name : names) {
        if (!isTemporaryName(name))
            continue;
        const QByteArray path = native(QDir(folder).filePath(name));
        // O_NOFOLLOW makes the open fail on a symbolic link, which is then skipped.
        const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
        if (fd < 0)
            continue;
        // A writer holds its lock until it is done: a file another run is still writing stays.
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0 && ::unlink(path.constData()) == 0)
            ++removed;
        ::close(fd);
    }
    return removed;
}

bool PendingFile::fail()
{
    // Copied before discard(), whose unlink() and close() may overwrite errno.
    m_errno = errno;
    discard();
    return false;
}

bool PendingFile::open(const QString& destination)
{
    discard();
    m_errno = 0;
    m_appended = 0;
    m_destination = destination;
    // The temporary file shares the destination's folder because rename() and linkat() can't cross
    // file systems.
    m_folder = QFileInfo(destination).absolutePath();
    const QByteArray folder = native(m_folder);

#ifdef O_TMPFILE
    if (g_unnamedAllowed.load()) {
        // The kernel frees an unnamed file when its last descriptor closes, so a crash leaves
        // nothing behind. Failure here is no error: the named file below is tried instead.
        m_fd = ::open(folder.constData(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0666);
        if (m_fd >= 0)
            return true;
    }
#endif
    for (int attempt = 0; attempt < 100; ++attempt) {
        const QString candidate = QDir(m_folder).filePath(randomTemporaryName());
        m_fd = ::open(native(candidate).constData(), O_CREAT | O_EXCL | O_RDWR | O_CLOEXEC, 0666);
        if (m_fd >= 0) {
            m_tempPath = candidate;
            // Held until the file is committed or gone, so another run's clean-up leaves it alone.
            ::flock(m_fd, LOCK_EX | LOCK_NB);
            return true;
        }
        // Only a name already taken is worth another try.
        if (errno != EEXIST)
            break;
    }
    m_errno = errno;
    return false;
}

namespace {

// Writes all of size bytes through a system call that may write less than asked or be interrupted;
// call returns the count it wrote or -1. A call that writes nothing counts as a full disk.
template <typename WriteCall> int writeWhole(const char* data, qint64 size, WriteCall call)
{
    qint64 done = 0;
    while (done < size) {
        // After a short write the call resumes where it stopped: if 4 of 10 bytes went out, it
        // next gets data + 4, 6 and a `done` of 4.
        const ssize_t n = call(data + done, size_t(size - done), done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return n < 0 ? errno : ENOSPC;
        done += n;
    }
    return 0;
}

}  // namespace

bool PendingFile::write(const char* data, qint64 size)
{
    const int error = writeWhole(data, size, [this](const char* p, size_t n, qint64) { return ::write(m_fd, p, n); });
    if (error) {
        m_errno = error;
        return false;
    }
    // Told only after the whole block is in the file, so the observer can read it back. m_appended
    // still holds the block's start here.
    if (m_observer)
        m_observer(m_appended, data, size);
    m_appended += size;
    return true;
}

bool PendingFile::writeAt(qint64 offset, const char* data, qint64 size)
{
    const int error = writeAtFromAnyThread(offset, data, size);
    if (error)
        m_errno = error;
    return error == 0;
}

// Returns the error instead of storing it, so threads don't race on m_errno. pwrite() carries its
// own offset and leaves the position that write() appends at alone.
int PendingFile::writeAtFromAnyThread(qint64 offset, const char* data, qint64 size) const
{
    const int error = writeWhole(data, size, [this, offset](const char* p, size_t n, qint64 done) {
        return ::pwrite(m_fd, p, n, off_t(offset + done));
    });
    if (!error && m_observer)
        m_observer(offset, data, size);
    return error;
}

qint64 PendingFile::size() const
{
    struct stat st {};
    return m_fd >= 0 && ::fstat(m_fd, &st) == 0 ? qint64(st.st_size) : -1;
}

bool PendingFile::readAt(qint64 offset, char* data, qint64 size) const
{
    qint64 done = 0;
    while (done < size) {
        const ssize_t n = ::pread(m_fd, data + done, size_t(size - done), off_t(offset + done));
        if (n < 0 && errno == EINTR)
            continue;
        // Zero means the file ends before the range does, which counts as failure; `data` may be
        // partly filled by then.
        if (n <= 0)
            return false;
        done += n;
    }
    return true;
}

bool PendingFile::linkToTemporaryName()
{
    // linkat() follows this link to the open file itself and so gives it a name. Unlike rename(),
    // it refuses an existing name, hence the retries.
    const QByteArray self = QByteArrayLiteral("/proc/self/fd/") + QByteArray::number(m_fd);
    for (int attempt = 0; attempt < 100; ++attempt) {
        const QString candidate = QDir(m_folder).filePath(randomTemporaryName());
        if (::linkat(AT_FDCWD, self.constData(), AT_FDCWD, native(candidate).constData(), AT_SYMLINK_FOLLOW) == 0) {
            m_tempPath = candidate;
            return true;
        }
        if (errno != EEXIST)
            return false;
    }
    return false;
}

bool PendingFile::commit()
{
    if (m_fd < 0)
        return false;
    // EINVAL means the file can't be synced at all and is let through. Syncing comes before the
    // rename so that the final name doesn't reach the disk ahead of the contents.
    if (::fsync(m_fd) != 0 && errno != EINVAL)
        return fail();
    // An unnamed file first gets a temporary name: rename() is what replaces the destination in one step.
    if (m_tempPath.isEmpty() && !linkToTemporaryName())
        return fail();
    if (::rename(native(m_tempPath).constData(), native(m_destination).constData()) != 0)
        return fail();
    // The name is no longer this object's; left set, a later discard() would unlink whatever file
    // had taken it since.
    m_tempPath.clear();
    ::close(m_fd);
    m_fd = -1;
    return true;
}

void PendingFile::discard()
{
    // Both fields are reset, so repeated calls do nothing more. The name goes before the
    // descriptor, and with it the lock, is released.
    if (!m_tempPath.isEmpty()) {
        ::unlink(native(m_tempPath).constData());
        m_tempPath.clear();
    }
    if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
    }
}
