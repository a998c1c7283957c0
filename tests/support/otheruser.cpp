/*
 * Finds or creates a second system user and runs a forked listener under that account. The child
 * reports to the parent through a pipe, one letter for each event: "r" when listening, "c" for a
 * connection, "d" for data received. start() waits for the "r"; stop() ends the child and only
 * then counts the other letters, so the counts stay at their old values until stop() has run.
 */
#include "otheruser.h"

#include <QFile>
#include <QProcess>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

namespace otheruser {

namespace {

const char* const Name = "travolen-ajeno";

std::optional<Account> lookUp()
{
    const passwd* entry = ::getpwnam(Name);
    if (!entry)
        return std::nullopt;
    return Account{entry->pw_uid, entry->pw_gid};
}

}  // namespace

std::optional<Account> account(QString* why)
{
    if (::geteuid() != 0) {
        *why = QStringLiteral("a second real user needs the administrator to make it (useradd)");
        return std::nullopt;
    }
    // Looking first avoids running useradd when the account is left from an earlier run.
    if (std::optional<Account> found = lookUp())
        return found;
    // Another test may be making it at the same moment: whoever loses finds it made.
    QProcess::execute(QStringLiteral("useradd"),
                      {QStringLiteral("--system"), QStringLiteral("--no-create-home"), QStringLiteral("--shell"),
                       QStringLiteral("/usr/sbin/nologin"), QString::fromLatin1(Name)});
    if (std::optional<Account> found = lookUp())
        return found;
    *why = QStringLiteral("useradd could not make the user %1").arg(QString::fromLatin1(Name));
    return std::nullopt;
}

Listener::~Listener()
{
    stop();
}

bool Listener::start(const Account& user, const QString& path)
{
    const QByteArray native = QFile::encodeName(path);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The path must leave room for the closing zero, which the cleared address already holds.
    if (size_t(native.size()) >= sizeof address.sun_path)
        return false;
    std::memcpy(address.sun_path, native.constData(), size_t(native.size()));
    int report[2];
    if (::pipe2(report, O_CLOEXEC) != 0)
        return false;
    const pid_t pid = ::fork();
    if (pid < 0)
        return false;
    if (pid == 0) {
        // Only system calls from here on: the parent has threads, and this copy of it has just one.
        ::close(report[0]);
        const int out = report[1];
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        // The groups and gid must go before the uid, because setuid() gives up the right to change
        // them. Binding comes last, so the socket file belongs to the other user.
        if (::setgroups(0, nullptr) != 0 || ::setgid(user.gid) != 0 || ::setuid(user.uid) != 0 || fd < 0
            || ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 || ::listen(fd, 8) != 0)
            ::_exit(1);
        (void)!::write(out, "r", 1);
        for (;;) {
            const int connection = ::accept(fd, nullptr, nullptr);
            if (connection < 0)
                continue;
            (void)!::write(out, "c", 1);
            // Waits up to three seconds. A peer that closes without sending also ends the poll,
            // but read() then returns 0 and no "d" is written.
            pollfd waiting{connection, POLLIN, 0};
            char buffer[256];
            if (::poll(&waiting, 1, 3000) > 0 && ::read(connection, buffer, sizeof buffer) > 0)
                (void)!::write(out, "d", 1);
            (void)!::send(connection, "A", 1, MSG_NOSIGNAL);
            ::close(connection);
        }
    }
    ::close(report[1]);
    m_pid = pid;
    m_report = report[0];
    char ready = 0;
    // If the child exits before listening, the pipe closes, read() returns 0 and ready stays 0, so
    // start() fails.
    while (::read(m_report, &ready, 1) < 0 && errno == EINTR) {}
    if (ready != 'r') {
        stop();
        return false;
    }
    return true;
}

void Listener::stop()
{
    // The child loops until killed. Resetting the members lets the destructor call stop() again
    // without effect.
    if (m_pid > 0) {
        ::kill(m_pid, SIGKILL);
        ::waitpid(m_pid, nullptr, 0);
        m_pid = -1;
    }
    if (m_report >= 0) {
        char said[64];
        ssize_t n = 0;
        // With the child dead and the parent's write end closed, the pipe runs to its end; while
        // the child lived this loop would block.
        while ((n = ::read(m_report, said, sizeof said)) > 0 || (n < 0 && errno == EINTR)) {
            for (ssize_t i = 0; i < n; ++i) {
                m_connections += said[i] == 'c';
                m_fed += said[i] == 'd';
            }
        }
        ::close(m_report);
        m_report = -1;
    }
}

}  // namespace otheruser
