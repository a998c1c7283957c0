#pragma once

#include <QDBusConnection>
#include <QString>
#include <QtGlobal>

#include <optional>

// What the desktop hears of a batch beyond the program's own windows: its progress on the launcher's
// entry (a dock's bar and badge) and a notification when it ends unseen.
class DesktopNotices {
public:
    virtual ~DesktopNotices() = default;
    // The whole batch's progress, 0..1, and the files still to be compressed.
    virtual void showBatchProgress(double done, qint64 filesLeft) = 0;
    // The batch is over, however it ended: the bar and the badge go.
    virtual void hideBatchProgress() = 0;
    virtual void notify(const QString& summary, const QString& body) = 0;
};

// The freedesktop notification server and the launcher entry signal on a session bus. Every message
// is sent without waiting for an answer, and without a bus nothing is sent at all.
class SessionBusNotices : public DesktopNotices {
public:
    // desktopId names the launcher (its .desktop file without the suffix) and the icon.
    SessionBusNotices(const QDBusConnection& bus, const QString& desktopId);

    void showBatchProgress(double done, qint64 filesLeft) override;
    void hideBatchProgress() override;
    void notify(const QString& summary, const QString& body) override;

    // Where the launcher entry's signal comes from.
    static QString launcherPath();

private:
    void sendLauncherUpdate(const QVariantMap& properties);

    QDBusConnection m_bus;
    QString m_desktopId;
    // What the launcher was last told: a dock redraws on every signal, so only a new whole percent
    // or a new count is sent.
    struct Shown {
        int percent;
        qint64 filesLeft;
    };
    std::optional<Shown> m_shown;
};
