#pragma once

#include <QDBusConnection>
#include <QProcess>
#include <QString>

// A D-Bus session bus of the test's own, so the desktop's media controls are tried without the user's.
class PrivateBus {
public:
    PrivateBus();
    ~PrivateBus();
    bool running() const { return !m_address.isEmpty(); }
    // A new connection of its own each time, as a separate program would have.
    QDBusConnection connect();

private:
    QProcess m_daemon;
    QString m_address;
    int m_connections = 0;
};
