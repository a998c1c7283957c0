/*
 * Starts a private dbus-daemon and takes the first line it prints as the address for connections.
 */
#include "privatebus.h"

PrivateBus::PrivateBus()
{
    m_daemon.start(QStringLiteral("dbus-daemon"),
                   {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--print-address=1")});
    if (!m_daemon.waitForStarted())
        return;
    while (!m_daemon.canReadLine()) {
        // On a timeout or an early exit the address stays empty, so running() is false.
        if (!m_daemon.waitForReadyRead(30000))
            return;
    }
    m_address = QString::fromUtf8(m_daemon.readLine()).trimmed();
}

PrivateBus::~PrivateBus()
{
    m_daemon.kill();
    m_daemon.waitForFinished();
}

QDBusConnection PrivateBus::connect()
{
    // Qt returns the existing connection for a known name, so each needs a new number.
    return QDBusConnection::connectToBus(m_address, QStringLiteral("privatebus%1").arg(++m_connections));
}
