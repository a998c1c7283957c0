#pragma once

#include <QDBusConnection>
#include <QDBusContext>
#include <QObject>
#include <QPointer>
#include <QVariantMap>
#include <functional>

class MediaPlayerComponent;
class SettingsStore;

// The player as the desktop's media keys and sound menu see it: the MPRIS 2 interfaces on the
// session bus, under org.mpris.MediaPlayer2.travolen. What it reports is read from the player
// each time, and every change the player announces is passed on, so it follows the on-screen
// controls and the configuration's repeats as closely as its own commands.
class MprisService : public QObject, protected QDBusContext {
    Q_OBJECT
public:
    struct Window {
        std::function<void()> raise;  // bring the main window to the front
        std::function<void()> quit;   // end the program as its own exit does
        // Whether the player panel takes commands now (a batch locks it); unset: always.
        std::function<bool()> playerUsable;
        // Plays a local file, given by its native path, as a drop of it on the player does; false when
        // the player takes no file of its kind. Unset: nothing is opened.
        std::function<bool(const QString&)> open;
        // The compression queue around the file playing, when it came from there: whether an entry lies
        // `step` places away (+1 the next one, -1 the one before), and playing it as a click on it does.
        // Unset: there is no queue to move in.
        std::function<bool(int step)> canStep;
        std::function<void(int step)> step;
        // Where the play mode is kept; none: LoopStatus reads "None" and cannot be changed.
        SettingsStore* settings = nullptr;
        // Learns, once the settings file has it or not, whether a play mode chosen here was kept.
        std::function<void(bool kept)> modeWritten;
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
    double volume() const;
    void setVolume(double volume);
    QString loopStatus() const;
    void setLoopStatus(const QString& status);
    bool canStep(int step) const;
    void step(int step);
    void openUri(const QString& uri);

    // Reads everything again and tells the bus what changed: for the window's own changes that the player
    // does not announce (the queue, a batch locking the panel).
    void refresh() { announce(); }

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
