#include "platform/singleinstance.h"

#include <QDataStream>
#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

constexpr quint32 Magic = 0x54524131;  // "TRA1": this program, this message layout
constexpr char Accepted = 'A';
// Whatever a start hands over is a list of paths; anything longer is not one of ours.
constexpr qint64 MaxMessage = 1 << 20;
// Another start deciding at the same moment holds the lock only for as long as a hand-over takes.
constexpr int LockWaitMs = 15000;
constexpr int ConnectWaitMs = 3000;
// A running copy answers from its event loop at once; one that stays silent this long is stuck.
constexpr int AnswerWaitMs = 10000;
constexpr QDataStream::Version StreamVersion = QDataStream::Qt_6_0;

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
    QByteArray message;
    QDataStream out(&message, QIODevice::WriteOnly);
    out.setVersion(StreamVersion);
    out << Magic << files;
    socket.write(message);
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
    QDataStream in(socket);
    in.setVersion(StreamVersion);
    in.startTransaction();
    quint32 magic = 0;
    QStringList files;
    in >> magic >> files;
    if (!in.commitTransaction()) {
        if (in.status() != QDataStream::ReadPastEnd || socket->bytesAvailable() > MaxMessage)
            socket->abort();
        return;
    }
    if (magic != Magic) {
        socket->abort();
        return;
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
