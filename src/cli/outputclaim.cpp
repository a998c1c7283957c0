/*
 * Reserves an output name between running copies by creating an empty file and keeping it open
 * under an exclusive lock. claim walks the candidate names, creating each one or letting takeOver
 * adopt an abandoned empty file. Both leave the descriptor, path, device and inode in the members,
 * and a descriptor of -1 means nothing is held. keep must be called once the MP3 is in place,
 * because the destructor otherwise runs giveUp.
 */
#include "cli/outputclaim.h"

#include "batch/batchrules.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <utility>

namespace {

QByteArray native(const QString& path)
{
    return QFile::encodeName(path);
}

}  // namespace

OutputClaim::~OutputClaim()
{
    giveUp();
}

// The source's descriptor becomes -1, so its destructor neither removes the file nor closes the
// lock that moved here.
OutputClaim::OutputClaim(OutputClaim&& other) noexcept
    : m_path(std::move(other.m_path))
    , m_fd(std::exchange(other.m_fd, -1))
    , m_dev(other.m_dev)
    , m_ino(other.m_ino)
{}

OutputClaim& OutputClaim::operator=(OutputClaim&& other) noexcept
{
    if (this != &other) {
        // The claim held so far ends before its members are overwritten; otherwise its descriptor
        // would leak and its empty file would stay.
        giveUp();
        m_path = std::move(other.m_path);
        m_fd = std::exchange(other.m_fd, -1);
        m_dev = other.m_dev;
        m_ino = other.m_ino;
    }
    return *this;
}

bool OutputClaim::claim(const QString& wanted, QString* error)
{
    giveUp();
    for (int n = 1; n < 10000; ++n) {
        const QString candidate = n == 1 ? wanted : batch::numberedName(wanted, n);
        const QByteArray path = native(candidate);
        // O_EXCL tests and creates the name in one step. O_CLOEXEC matters because a program
        // started with an inherited descriptor would keep the lock alive.
        const int fd = ::open(path.constData(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC | O_NOFOLLOW, 0666);
        if (fd >= 0) {
            struct stat st {};
            ::flock(fd, LOCK_EX);
            ::fstat(fd, &st);
            m_fd = fd;
            m_dev = st.st_dev;
            m_ino = st.st_ino;
            m_path = candidate;
            return true;
        }
        // Only a name already present leads to the next number; any other failure ends the search.
        if (errno != EEXIST) {
            if (error) {
                *error = errno == ENOSPC ? QString::fromUtf8("el disco de destino está lleno")
                                         : QString::fromUtf8("no se puede escribir en la carpeta de salida %1")
                                               .arg(QFileInfo(candidate).path());
            }
            return false;
        }
        if (takeOver(candidate))
            return true;
    }
    if (error)
        *error = QString::fromUtf8("no queda ningún nombre libre para el MP3 %1").arg(wanted);
    return false;
}

bool OutputClaim::takeOver(const QString& candidate)
{
    const QByteArray path = native(candidate);
    // O_NONBLOCK keeps the open from waiting on a named pipe, and O_NOFOLLOW refuses a symbolic
    // link.
    const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0)
        return false;
    struct stat held {};
    struct stat now {};
    // Only an empty regular file that nobody holds, and that is still the one under the name once
    // locked (its owner may have finished and had it replaced meanwhile).
    const bool stale = ::fstat(fd, &held) == 0 && S_ISREG(held.st_mode) && held.st_size == 0
                       && ::flock(fd, LOCK_EX | LOCK_NB) == 0 && ::lstat(path.constData(), &now) == 0
                       && now.st_dev == held.st_dev && now.st_ino == held.st_ino && now.st_size == 0;
    if (!stale) {
        ::close(fd);
        return false;
    }
    m_fd = fd;
    m_dev = held.st_dev;
    m_ino = held.st_ino;
    m_path = candidate;
    return true;
}

void OutputClaim::keep()
{
    // Closing the descriptor drops the lock, and -1 turns a later giveUp into a no-op. m_path
    // stays readable.
    if (m_fd >= 0)
        ::close(std::exchange(m_fd, -1));
}

void OutputClaim::giveUp()
{
    if (m_fd < 0)
        return;
    // Still locked by this claim, so nobody else can have taken the empty file over.
    const QByteArray path = native(m_path);
    struct stat now {};
    // An MP3 renamed over the name has another inode, so it is left alone. The unlink comes before
    // the close so that the lock lasts until the name is gone.
    if (::lstat(path.constData(), &now) == 0 && now.st_dev == m_dev && now.st_ino == m_ino && now.st_size == 0)
        ::unlink(path.constData());
    ::close(std::exchange(m_fd, -1));
}
