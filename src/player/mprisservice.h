#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QPointer>
#include <QVariantMap>
#include <functional>

class MediaPlayerComponent;

// The player as the desktop's media keys and sound menu see it: the MPRIS 2 interfaces on the
// session bus, under org.mpris.MediaPlayer2.travolen. What it reports is read from the player
// each time, and every change the player announces is passed on, so it follows the on-screen
// controls and the configuration's repeats as closely as its own commands.
class MprisService : public QObject {
    Q_OBJECT
public:
    struct Window {
        std::function<void()> raise;  // bring the main window to the front
        std::function<void()> quit;   // end the program as its own exit does
        // Whether the player panel takes commands now (a batch locks it); unset: always.
        std::function<bool()> playerUsable;
    };

    // Registers on the bus; registered() tells whether the bus took it.
    MprisService(MediaPlayerComponent* player, QDBusConnection bus, Window window, QObject* parent = nullptr);
    ~MprisService() override;

    bool registered() const { return m_registered; }
    QString serviceName() const { return m_serviceName; }

    static QString objectPath();

    // Read by the adaptors.
    QString playbackStatus() const;
    QVariantMap metadata() const;
    qint64 positionUs() const;
    bool canPlay() const;
    bool canSeek() const;
    void play();
    void pause();
    void playPause();
    void stop();
    void seekBy(qint64 offsetUs);
    void setPosition(const QString& trackId, qint64 positionUs);
    void raise();
    void quit();

signals:
    void seeked(qint64 positionUs);

private:
    void announce();
    QString trackId() const;
    qint64 lengthUs() const;
    void seekTo(qint64 positionUs);

    QPointer<MediaPlayerComponent> m_player;
    QDBusConnection m_bus;
    Window m_window;
    bool m_registered = false;
    QString m_serviceName;
    // What the bus was last told, so only real changes are announced.
    QVariantMap m_told;
    // The track number goes up with every new file, so a stale SetPosition is told apart.
    QString m_trackFile;
    quint64 m_track = 0;
};
