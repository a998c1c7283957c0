/*
 * Turns batch progress into launcher signals and messages into desktop notifications, all over one
 * D-Bus connection. Progress is compared with the last state recorded and goes out only on a
 * difference; hiding clears that state and uses the same sender. Notifications bypass it.
 */
#include "platform/desktopnotices.h"

#include <QDBusMessage>
#include <QVariantMap>

#include <algorithm>
#include <cmath>

namespace {

const QString LauncherInterface = QStringLiteral("com.canonical.Unity.LauncherEntry");

}  // namespace

SessionBusNotices::SessionBusNotices(const QDBusConnection& bus, const QString& desktopId)
    : m_bus(bus)
    , m_desktopId(desktopId)
{}

QString SessionBusNotices::launcherPath()
{
    return QStringLiteral("/example/travolen/Travolen/LauncherEntry");
}

void SessionBusNotices::showBatchProgress(double done, qint64 filesLeft)
{
    // clamp would let NaN through, and converting that to int is undefined; non-finite input,
    // infinity included, counts as 0.
    const double part = std::clamp(std::isfinite(done) ? done : 0.0, 0.0, 1.0);
    // Rounded down for the comparison only: 0.421 and 0.428 both give 42, so with the same count
    // the second sends nothing.
    const Shown now{int(std::floor(part * 100.0)), std::max<qint64>(filesLeft, 0)};
    if (m_shown && m_shown->percent == now.percent && m_shown->filesLeft == now.filesLeft)
        return;
    m_shown = now;
    sendLauncherUpdate({{QStringLiteral("progress"), part},
                        {QStringLiteral("progress-visible"), true},
                        {QStringLiteral("count"), now.filesLeft},
                        {QStringLiteral("count-visible"), true}});
}

void SessionBusNotices::hideBatchProgress()
{
    // Hiding twice, or before any progress, sends nothing. After the reset the next progress goes
    // out even if its numbers match the old ones.
    if (!m_shown)
        return;
    m_shown.reset();
    sendLauncherUpdate({{QStringLiteral("progress-visible"), false}, {QStringLiteral("count-visible"), false}});
}

void SessionBusNotices::sendLauncherUpdate(const QVariantMap& properties)
{
    if (!m_bus.isConnected())
        return;
    QDBusMessage update = QDBusMessage::createSignal(launcherPath(), LauncherInterface, QStringLiteral("Update"));
    update << QStringLiteral("application://%1.desktop").arg(m_desktopId) << properties;
    m_bus.send(update);
}

void SessionBusNotices::notify(const QString& summary, const QString& body)
{
    if (!m_bus.isConnected())
        return;
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("/org/freedesktop/Notifications"),
        QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("Notify"));
    const QVariantMap hints{{QStringLiteral("desktop-entry"), m_desktopId}};
    // Notify fixes the order and D-Bus types of these arguments, hence the casts: 0 replaces no
    // earlier notice, and -1 leaves the expiry time to the server.
    call << QStringLiteral("TRAVOLEN") << uint(0) << m_desktopId << summary << body << QStringList() << hints
         << qint32(-1);
    // The answer (the notice's number, or that no server runs) would change nothing: none is asked for.
    m_bus.send(call);
}
