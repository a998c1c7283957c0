#include "platform/singleinstance.h"

#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QtEndian>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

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
constexpr int ConnectWaitMs = 3000;
// A running copy answers from its event loop at once; one that stays silent this long is stuck.
constexpr int AnswerWaitMs = 10000;

enum class HandOver { Taken, NoneRunning, NoAnswer };

#ifdef Q_OS_UNIX
bool peerIsThisUser(qintptr descriptor)
{
#ifdef SO_PEERCRED
    struct ucred peer {};
    socklen_t size = sizeof peer;
    if (::getsockopt(int(descriptor), SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0 || size != sizeof peer)
        return false;
    return peer.uid == ::geteuid();
#else
    uid_t uid = 0;
    gid_t gid = 0;
    return ::getpeereid(int(descriptor), &uid, &gid) == 0 && uid == ::geteuid();
#endif
}
#endif

HandOver sendFiles(const QString& path, const QStringList& files)
{
    QLocalSocket socket;
    socket.connectToServer(path);
    if (!socket.waitForConnected(ConnectWaitMs)) {
        const bool gone = socket.error() == QLocalSocket::ServerNotFoundError
            || socket.error() == QLocalSocket::ConnectionRefusedError;
        return gone ? HandOver::NoneRunning : HandOver::NoAnswer;
    }
    QByteArray paths;
    for (const QString& file : files)
        paths += file.toUtf8() + '\0';
    QByteArray message(HeadSize, Qt::Uninitialized);
    qToBigEndian(Magic, message.data());
    qToBigEndian(quint32(paths.size()), message.data() + 4);
    socket.write(message + paths);
    while (socket.bytesAvailable() < 1) {
        if (!socket.waitForReadyRead(AnswerWaitMs))
            return HandOver::NoAnswer;
    }
    char answer = 0;
    return socket.getChar(&answer) && answer == Accepted ? HandOver::Taken : HandOver::NoAnswer;
}

}  // namespace

SingleInstance::SingleInstance(QString folder, QObject* parent)
    : QObject(parent), m_folder(std::move(folder))
{
}

SingleInstance::~SingleInstance() = default;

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
    QLockFile lock(m_folder + QStringLiteral("/travolen.lock"));
    if (!lock.tryLock(LockWaitMs))
        return Start::Alone;
    switch (sendFiles(socketPath(), files)) {
    case HandOver::Taken:
        return Start::HandedOver;
    case HandOver::NoAnswer:
        // A copy is there but stuck: it keeps its socket, and this one runs beside it.
        return Start::Alone;
    case HandOver::NoneRunning:
        break;
    }
    return serve() ? Start::Serving : Start::Alone;
}

bool SingleInstance::serve()
{
    // Nobody answered on it, so a socket file still there was left by a copy that is gone.
    QLocalServer::removeServer(socketPath());
    auto* server = new QLocalServer(this);
    server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!server->listen(socketPath())) {
        delete server;
        return false;
    }
    m_server = server;
    connect(m_server, &QLocalServer::newConnection, this, &SingleInstance::accept);
    return true;
}

void SingleInstance::accept()
{
    while (QLocalSocket* socket = m_server->nextPendingConnection()) {
#ifdef Q_OS_UNIX
        // The folder is private already; the peer's own identity is checked all the same.
        if (!peerIsThisUser(socket->socketDescriptor())) {
            socket->abort();
            socket->deleteLater();
            continue;
        }
#endif
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] { read(socket); });
        read(socket);
    }
}

void SingleInstance::read(QLocalSocket* socket)
{
    if (socket->bytesAvailable() < HeadSize)
        return;
    const QByteArray head = socket->peek(HeadSize);
    const quint32 size = qFromBigEndian<quint32>(head.constData() + 4);
    if (qFromBigEndian<quint32>(head.constData()) != Magic || size > MaxMessage) {
        socket->abort();
        return;
    }
    if (socket->bytesAvailable() < HeadSize + size)
        return;
    socket->skip(HeadSize);
    QByteArray paths = socket->read(size);
    QStringList files;
    if (!paths.isEmpty()) {
        paths.chop(1);  // the last path's end
        for (const QByteArray& path : paths.split('\0'))
            files << QString::fromUtf8(path);
    }
    socket->putChar(Accepted);
    socket->disconnectFromServer();
    emit filesArrived(files);
}

bool SingleInstance::isPrivate(const QString& folder)
{
#ifdef Q_OS_UNIX
    struct stat info {};
    if (folder.isEmpty() || ::lstat(QFile::encodeName(folder).constData(), &info) != 0)
        return false;
    return S_ISDIR(info.st_mode) && info.st_uid == ::geteuid() && (info.st_mode & 077) == 0;
#else
    Q_UNUSED(folder);
    return false;
#endif
}

QString SingleInstance::privateFolder()
{
#ifdef Q_OS_UNIX
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (isPrivate(runtime))
        return runtime;
    const QString own = QDir::tempPath() + QStringLiteral("/travolen-%1").arg(::geteuid());
    const QByteArray native = QFile::encodeName(own);
    if (::mkdir(native.constData(), 0700) != 0 && errno != EEXIST)
        return QString();
    struct stat info {};
    // A folder of ours that someone left open is closed again; one that is not ours is never used.
    if (::lstat(native.constData(), &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == ::geteuid()
        && (info.st_mode & 077) != 0)
        ::chmod(native.constData(), 0700);
    return isPrivate(own) ? own : QString();
#else
    return QString();
#endif
}
