#pragma once

#include <QString>
#include <optional>
#include <sys/types.h>

// A second real user of this machine, for tests of what one user's files must never give another.
namespace otheruser {

struct Account {
    uid_t uid = 0;
    gid_t gid = 0;
};

// The test user, made with useradd the first time; nullopt, with the reason in why, where the test
// does not run as the administrator or the user cannot be made.
std::optional<Account> account(QString* why);

// A process of that user listening on a local socket: it takes every connection, notes whether any
// byte came, and answers as a running copy that took the files would.
class Listener {
public:
    Listener() = default;
    ~Listener();
    Listener(const Listener&) = delete;
    Listener& operator=(const Listener&) = delete;

    // Binds at path (whose folder the user must be able to write) and returns once it listens.
    bool start(const Account& user, const QString& path);
    // Ends it; then connections() tells how many connected, and fed() how many of them sent anything.
    void stop();
    int connections() const { return m_connections; }
    int fed() const { return m_fed; }

private:
    pid_t m_pid = -1;
    int m_report = -1;
    int m_connections = 0;
    int m_fed = 0;
};

}  // namespace otheruser
