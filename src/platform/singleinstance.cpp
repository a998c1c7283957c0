#include "platform/singleinstance.h"

#include <QDir>
#include <QElapsedTimer>
#include <QLockFile>
#include <QSocketNotifier>
#include <QTimer>
#include <QtEndian>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

// A message: this mark, the length of what follows, then the paths in UTF-8, each ended by a zero
// byte, which no path can hold.
constexpr quint32 Magic = 0x54524131;  // "TRA1"
constexpr qint64 HeadSize = 8;
constexpr char Accepted = 'A';
// Whatever a start hands over is a list of paths; anything longer is not one of ours.
constexpr quint32 MaxMessage = 1 << 20;
// Another start deciding at the same moment holds the lock only for as long as a hand-over takes.
constexpr int LockWaitMs = 15000;
// A running copy with every place taken frees one within two of its message waits.
constexpr int ConnectWaitMs = 3 * SingleInstance::MessageWaitMs + 2000;
constexpr int ConnectRetryMs = 50;
// A running copy answers from its event loop at once; one that stays silent this long is stuck.
constexpr int AnswerWaitMs = 10000;
// With no descriptor left to take a connection with, the running copy looks again after this long
// instead of being woken by the same waiting connection over and over.
constexpr int DescriptorRetryMs = 250;

struct HandOver {
    enum Outcome { Taken, NoneRunning, NoAnswer, Stranger } outcome;
    QString note;  // for Stranger: what was not this user's
};

QString runsAlone()
{
    return QString::fromUtf8("; esta copia de TRAVOLEN se ejecuta por su cuenta.");
}
QString nothingSent()
{
    return QString::fromUtf8("; no se le envía nada y esta copia de TRAVOLEN se ejecuta por su cuenta.");
}

// The user behind the other end of a local socket; -1 when it cannot be told.
qint64 peerUser(int descriptor)
{
#ifdef SO_PEERCRED
    struct ucred peer {};
    socklen_t size = sizeof peer;
    if (::getsockopt(descriptor, SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0 || size != sizeof peer)
        return -1;
    return qint64(peer.uid);
#else
    uid_t uid = 0;
    gid_t gid = 0;
    return ::getpeereid(descriptor, &uid, &gid) == 0 ? qint64(uid) : -1;
#endif
}

bool peerIsThisUser(int descriptor)
{
    return peerUser(descriptor) == qint64(::geteuid());
}

// What is wrong with an entry of the folder that should be this user's own file of the given type
// (typeName: "un conector"); empty when it is right, or absent.
QString notOurs(const QString& path, mode_t type, const QString& typeName)
{
    struct stat info {};
    if (::lstat(QFile::encodeName(path).constData(), &info) != 0)
        return QString();
    if (info.st_uid != ::geteuid())
        return QString::fromUtf8("TRAVOLEN: %1 es de otro usuario (uid %2)").arg(path).arg(info.st_uid);
    if ((info.st_mode & S_IFMT) != type)
        return QString::fromUtf8("TRAVOLEN: %1 no es %2").arg(path, typeName);
    return QString();
}

// The socket's address; false when the path is too long for one.
bool addressOf(const QString& path, sockaddr_un* address)
{
    const QByteArray native = QFile::encodeName(path);
    std::memset(address, 0, sizeof *address);
    address->sun_family = AF_UNIX;
    if (native.isEmpty() || size_t(native.size()) >= sizeof address->sun_path)
        return false;
    std::memcpy(address->sun_path, native.constData(), size_t(native.size()));
    return true;
}

// Waits for the descriptor to become ready for events, at most ms; false on time-out or error.
bool waitFor(int descriptor, short events, int ms)
{
    pollfd one{descriptor, events, 0};
    for (;;) {
        const int r = ::poll(&one, 1, ms);
        if (r < 0 && errno == EINTR)
            continue;
        return r > 0 && (one.revents & events);
    }
}

// The whole message's length as its head announces it; -1 for a head that is not one of ours.
qint64 announcedLength(const QByteArray& received)
{
    if (qFromBigEndian<quint32>(received.constData()) != Magic)
        return -1;
    const quint32 size = qFromBigEndian<quint32>(received.constData() + 4);
    return size > MaxMessage ? -1 : HeadSize + qint64(size);
}

class Descriptor {
public:
    explicit Descriptor(int fd)
        : m_fd(fd)
    {}
    ~Descriptor()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return m_fd; }

private:
    int m_fd;
};

// Connects to the running copy. A local socket whose queue is full refuses at once rather than
// later (EAGAIN), so a start that finds every place taken tries again until the copy frees one.
HandOver::Outcome connectTo(int socket, const sockaddr_un& address)
{
    QElapsedTimer waited;
    waited.start();
    for (;;) {
        if (::connect(socket, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0)
            return HandOver::Taken;
        if (errno == ENOENT || errno == ECONNREFUSED)
            return HandOver::NoneRunning;
        if (errno == EINTR)
            continue;
        if (errno == EAGAIN && waited.elapsed() < ConnectWaitMs) {
            ::poll(nullptr, 0, ConnectRetryMs);
            continue;
        }
        if (errno != EINPROGRESS)
            return HandOver::NoAnswer;
        int error = 0;
        socklen_t size = sizeof error;
        if (!waitFor(socket, POLLOUT, ConnectWaitMs) || ::getsockopt(socket, SOL_SOCKET, SO_ERROR, &error, &size) != 0
            || error != 0)
            return error == ECONNREFUSED ? HandOver::NoneRunning : HandOver::NoAnswer;
        return HandOver::Taken;
    }
}

HandOver sendFiles(const QString& path, const QStringList& files)
{
    sockaddr_un address{};
    if (!addressOf(path, &address))
        return {HandOver::NoAnswer, {}};  // nobody can serve there: this start runs on its own
    // Another user's socket may have been left in the folder while it stood open: whoever listens
    // there must never get this user's files.
    if (QString why = notOurs(path, S_IFSOCK, QString::fromUtf8("un conector")); !why.isEmpty())
        return {HandOver::Stranger, why + nothingSent()};
    const Descriptor socket(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (socket.get() < 0)
        return {HandOver::NoAnswer, {}};
    if (const HandOver::Outcome connected = connectTo(socket.get(), address); connected != HandOver::Taken)
        return {connected, {}};
    if (const qint64 peer = peerUser(socket.get()); peer != qint64(::geteuid()))
        return {HandOver::Stranger,
                QString::fromUtf8("TRAVOLEN: quien atiende en %1 es otro usuario (uid %2)").arg(path).arg(peer)
                    + nothingSent()};
    QByteArray paths;
    for (const QString& file : files)
        paths += file.toUtf8() + '\0';
    QByteArray message(HeadSize, Qt::Uninitialized);
    qToBigEndian(Magic, message.data());
    qToBigEndian(quint32(paths.size()), message.data() + 4);
    message += paths;
    for (qsizetype sent = 0; sent < message.size();) {
        const ssize_t n = ::send(socket.get(), message.constData() + sent, size_t(message.size() - sent), MSG_NOSIGNAL);
        if (n > 0) {
            sent += n;
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else if (n < 0 && errno == EAGAIN) {
            if (!waitFor(socket.get(), POLLOUT, AnswerWaitMs))
                return {HandOver::NoAnswer, {}};
        } else {
            return {HandOver::NoAnswer, {}};
        }
    }
    char answer = 0;
    for (;;) {
        if (!waitFor(socket.get(), POLLIN, AnswerWaitMs))
            return {HandOver::NoAnswer, {}};
        const ssize_t n = ::recv(socket.get(), &answer, 1, 0);
        if (n < 0 && (errno == EINTR || errno == EAGAIN))
            continue;
        return {n == 1 && answer == Accepted ? HandOver::Taken : HandOver::NoAnswer, {}};
    }
}

void tellOnStderr(const QString& note)
{
    std::fprintf(stderr, "%s\n", note.toLocal8Bit().constData());
    std::fflush(stderr);
}

}  // namespace

SingleInstance::SingleInstance(QString folder, QObject* parent)
    : QObject(parent)
    , m_folder(std::move(folder))
{}

SingleInstance::~SingleInstance()
{
    for (auto& [fd, connection] : m_connections)
        ::close(fd);
    if (m_listener >= 0) {
        ::close(m_listener);
        // The socket goes with the copy that served it, so the next start need not find it stale.
        ::unlink(QFile::encodeName(socketPath()).constData());
    }
}

QString SingleInstance::socketPath() const
{
    return m_folder + QStringLiteral("/travolen.socket");
}

SingleInstance::Start SingleInstance::start(const QStringList& files)
{
    if (m_folder.isEmpty())
        return Start::Alone;
    // Two starts at the same moment must not both find nobody running and both serve. The lock file
    // names its holder, so a copy that crashed while holding it does not keep it.
    const QString lockPath = m_folder + QStringLiteral("/travolen.lock");
    // Anything but this user's own file there (a folder, a link, another user's file) would only make
    // the lock wait its whole time for nothing.
    if (QString why = notOurs(lockPath, S_IFREG, QString::fromUtf8("un archivo común")); !why.isEmpty()) {
        alone(why + runsAlone());
        return Start::Alone;
    }
    QLockFile lock(lockPath);
    if (!lock.tryLock(LockWaitMs))
        return Start::Alone;
    const HandOver handOver = sendFiles(socketPath(), files);
    switch (handOver.outcome) {
    case HandOver::Taken:
        return Start::HandedOver;
    case HandOver::NoAnswer:
        // A copy is there but stuck: it keeps its socket, and this one runs beside it.
        return Start::Alone;
    case HandOver::Stranger:
        // The other user's socket stays: this one neither serves in its place nor removes it.
        alone(handOver.note);
        return Start::Alone;
    case HandOver::NoneRunning:
        break;
    }
    return serve() ? Start::Serving : Start::Alone;
}

void SingleInstance::alone(const QString& why)
{
    m_note = why;
    tellOnStderr(why);
}

bool SingleInstance::serve()
{
    sockaddr_un address{};
    if (!addressOf(socketPath(), &address))
        return false;
    // Nobody answered on it, so a socket file still there was left by a copy that is gone.
    ::unlink(address.sun_path);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0)
        return false;
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0
        || ::chmod(address.sun_path, 0600) != 0 || ::listen(fd, 8) != 0) {
        ::close(fd);
        return false;
    }
    m_listener = fd;
    m_listening = new QSocketNotifier(fd, QSocketNotifier::Read, this);
    connect(m_listening, &QSocketNotifier::activated, this, &SingleInstance::accept);
    return true;
}

void SingleInstance::listenWhileThereIsRoom()
{
    // While every place is taken the waiting connections stay in the socket's queue, unread, and the
    // listener wakes nobody.
    if (m_listening)
        m_listening->setEnabled(!m_outOfDescriptors && m_connections.size() < size_t(MaxConnections));
}

void SingleInstance::accept()
{
    while (m_connections.size() < size_t(MaxConnections)) {
        const int fd = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (fd < 0) {
            if (errno == EINTR || errno == ECONNABORTED)
                continue;
            if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
                // The connection stays queued and the listener readable: looking again at once would
                // only spin.
                m_outOfDescriptors = true;
                QTimer::singleShot(DescriptorRetryMs, this, [this] {
                    m_outOfDescriptors = false;
                    listenWhileThereIsRoom();
                });
            }
            break;  // nothing more waiting, or nothing to take it with
        }
        // The folder is private already; the peer's own identity is checked all the same.
        if (!peerIsThisUser(fd)) {
            ::close(fd);
            continue;
        }
        Connection& connection = m_connections[fd];
        connection.serial = ++m_serials;
        connection.notifier = new QSocketNotifier(fd, QSocketNotifier::Read, this);
        connect(connection.notifier, &QSocketNotifier::activated, this, [this, fd] { read(fd); });
        // A start sends its few bytes as soon as it is connected; one still silent after this is idle.
        QTimer::singleShot(MessageWaitMs, this, [this, fd, serial = connection.serial] {
            const auto found = m_connections.find(fd);
            if (found != m_connections.end() && found->second.serial == serial)
                drop(fd);
        });
        read(fd);
    }
    listenWhileThereIsRoom();
}

void SingleInstance::drop(int fd)
{
    const auto found = m_connections.find(fd);
    if (found == m_connections.end())
        return;
    // Called from the notifier's own signal: it goes once that has returned.
    found->second.notifier->setEnabled(false);
    found->second.notifier->deleteLater();
    ::close(fd);
    m_connections.erase(found);
    listenWhileThereIsRoom();
}

void SingleInstance::read(int fd)
{
    const auto found = m_connections.find(fd);
    if (found == m_connections.end())
        return;
    QByteArray& received = found->second.received;
    char buffer[4096];
    bool ended = false;
    while (!ended) {
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n > 0) {
            received.append(buffer, qsizetype(n));
            if (received.size() >= HeadSize && received.size() > announcedLength(received)) {
                drop(fd);  // not one of ours: cut off unread
                return;
            }
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno == EAGAIN)
            break;
        ended = true;  // the other side stopped sending, or the connection failed
    }
    if (received.size() < HeadSize || received.size() != announcedLength(received)) {
        if (ended)
            drop(fd);
        return;
    }
    QByteArray paths = received.mid(HeadSize);
    QStringList files;
    if (!paths.isEmpty()) {
        paths.chop(1);  // the last path's end
        for (const QByteArray& path : paths.split('\0'))
            files << QString::fromUtf8(path);
    }
    ::send(fd, &Accepted, 1, MSG_NOSIGNAL);
    drop(fd);
    emit filesArrived(files);
}

bool SingleInstance::isPrivate(const QString& folder)
{
    struct stat info {};
    if (folder.isEmpty() || ::lstat(QFile::encodeName(folder).constData(), &info) != 0)
        return false;
    return S_ISDIR(info.st_mode) && info.st_uid == ::geteuid() && (info.st_mode & 077) == 0;
}

QString SingleInstance::privateFolder(const QString& runtimeFolder, QString* note)
{
    if (isPrivate(runtimeFolder))
        return runtimeFolder;
    const QString own = QDir::tempPath() + QStringLiteral("/travolen-%1").arg(::geteuid());
    const QByteArray native = QFile::encodeName(own);
    const int made = ::mkdir(native.constData(), 0700) == 0 ? 0 : errno;
    struct stat info {};
    // A folder of ours that someone left open is closed again; one that is not ours is never used.
    if (::lstat(native.constData(), &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == ::geteuid()
        && (info.st_mode & 077) != 0)
        ::chmod(native.constData(), 0700);
    if (isPrivate(own))
        return own;
    QString why;
    if (made != 0 && made != EEXIST)
        why = QString::fromUtf8("TRAVOLEN: no se pudo crear la carpeta %1 (%2)")
                  .arg(own, QString::fromLocal8Bit(std::strerror(made)));
    else if (::lstat(native.constData(), &info) == 0 && info.st_uid != ::geteuid())
        why = QString::fromUtf8("TRAVOLEN: la carpeta %1 es de otro usuario (uid %2)").arg(own).arg(info.st_uid);
    else
        why = QString::fromUtf8("TRAVOLEN: %1 no es una carpeta privada de este usuario").arg(own);
    why += QString::fromUtf8("; sin ella no se puede saber si TRAVOLEN ya está abierto, y esta copia se ejecuta "
                             "por su cuenta.");
    tellOnStderr(why);
    if (note)
        *note = why;
    return QString();
}
