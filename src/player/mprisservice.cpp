#include "player/mprisservice.h"

#include "platform/mediaplayercomponent.h"
#include "player/configrep.h"
#include "player/playerrules.h"

#include <QCoreApplication>
#include <QDBusAbstractAdaptor>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QFileInfo>
#include <QUrl>
#include <algorithm>
#include <limits>

namespace {

const QString PlayerInterface = QStringLiteral("org.mpris.MediaPlayer2.Player");
const QString ServiceName = QStringLiteral("org.mpris.MediaPlayer2.travolen");
const QString NoTrack = QStringLiteral("/org/mpris/MediaPlayer2/TrackList/NoTrack");

// The root interface: who the player is and what the desktop may ask of its window.
class RootAdaptor : public QDBusAbstractAdaptor {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.mpris.MediaPlayer2")
    Q_PROPERTY(bool CanQuit READ yes)
    Q_PROPERTY(bool CanRaise READ yes)
    Q_PROPERTY(bool HasTrackList READ no)
    Q_PROPERTY(QString Identity READ identity)
    Q_PROPERTY(QString DesktopEntry READ desktopEntry)
    Q_PROPERTY(QStringList SupportedUriSchemes READ schemes)
    Q_PROPERTY(QStringList SupportedMimeTypes READ mimeTypes)
public:
    explicit RootAdaptor(MprisService* service)
        : QDBusAbstractAdaptor(service)
        , m_service(service)
    {}
    bool yes() const { return true; }
    bool no() const { return false; }
    QString identity() const { return QStringLiteral("TRAVOLEN"); }
    QString desktopEntry() const { return QStringLiteral(TRAVOLEN_APP_ID); }
    QStringList schemes() const { return {QStringLiteral("file")}; }
    // The kinds the desktop entry declares: WAV, MP3, WMA and MIDI under their usual names.
    QStringList mimeTypes() const
    {
        return {QStringLiteral("audio/x-wav"), QStringLiteral("audio/wav"),      QStringLiteral("audio/vnd.wave"),
                QStringLiteral("audio/mpeg"),  QStringLiteral("audio/x-ms-wma"), QStringLiteral("audio/midi"),
                QStringLiteral("audio/x-midi")};
    }

public slots:
    void Raise() { m_service->raise(); }
    void Quit() { m_service->quit(); }

private:
    MprisService* m_service;
};

// The player interface. One file at a time, at its own speed: no rate to change. Next and Previous move
// in the compression queue when the file playing came from it. The level set here is heard at once and
// forgotten at the end of the program: the configuration window keeps the one that is stored.
class PlayerAdaptor : public QDBusAbstractAdaptor {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.mpris.MediaPlayer2.Player")
    Q_PROPERTY(QString PlaybackStatus READ playbackStatus)
    Q_PROPERTY(QString LoopStatus READ loopStatus WRITE setLoopStatus)
    Q_PROPERTY(double Rate READ rate)
    Q_PROPERTY(double MinimumRate READ rate)
    Q_PROPERTY(double MaximumRate READ rate)
    Q_PROPERTY(QVariantMap Metadata READ metadata)
    Q_PROPERTY(double Volume READ volume WRITE setVolume)
    Q_PROPERTY(qlonglong Position READ position)
    Q_PROPERTY(bool CanGoNext READ canGoNext)
    Q_PROPERTY(bool CanGoPrevious READ canGoPrevious)
    Q_PROPERTY(bool CanPlay READ canPlay)
    Q_PROPERTY(bool CanPause READ canPlay)
    Q_PROPERTY(bool CanSeek READ canSeek)
    Q_PROPERTY(bool CanControl READ yes)
public:
    explicit PlayerAdaptor(MprisService* service)
        : QDBusAbstractAdaptor(service)
        , m_service(service)
    {
        connect(service, &MprisService::seeked, this, &PlayerAdaptor::Seeked);
    }
    QString playbackStatus() const { return m_service->playbackStatus(); }
    QString loopStatus() const { return m_service->loopStatus(); }
    void setLoopStatus(const QString& status) { m_service->setLoopStatus(status); }
    double rate() const { return 1.0; }
    QVariantMap metadata() const { return m_service->metadata(); }
    double volume() const { return m_service->volume(); }
    void setVolume(double volume) { m_service->setVolume(volume); }
    qlonglong position() const { return m_service->positionUs(); }
    bool canGoNext() const { return m_service->canStep(1); }
    bool canGoPrevious() const { return m_service->canStep(-1); }
    bool yes() const { return true; }
    bool canPlay() const { return m_service->canPlay(); }
    bool canSeek() const { return m_service->canSeek(); }

public slots:
    void Next() { m_service->step(1); }
    void Previous() { m_service->step(-1); }
    void Play() { m_service->play(); }
    void Pause() { m_service->pause(); }
    void PlayPause() { m_service->playPause(); }
    void Stop() { m_service->stop(); }
    void Seek(qlonglong Offset) { m_service->seekBy(Offset); }
    void SetPosition(const QDBusObjectPath& TrackId, qlonglong Position)
    {
        m_service->setPosition(TrackId.path(), Position);
    }
    void OpenUri(const QString& Uri) { m_service->openUri(Uri); }

signals:
    void Seeked(qlonglong Position);

private:
    MprisService* m_service;
};

// The name shown for a program path such as C:\MÚSICA\tema.wav.
QString shownName(const QString& path)
{
    const qsizetype cut = std::max(path.lastIndexOf(u'\\'), path.lastIndexOf(u'/'));
    return path.mid(cut + 1);
}

}  // namespace

MprisService::MprisService(MediaPlayerComponent* player, QDBusConnection bus, Window window, QObject* parent)
    : QObject(parent)
    , m_player(player)
    , m_bus(std::move(bus))
    , m_window(std::move(window))
{
    new RootAdaptor(this);
    new PlayerAdaptor(this);
    if (m_player) {
        connect(m_player, &MediaPlayerComponent::stateChanged, this, &MprisService::announce);
        connect(m_player, &MediaPlayerComponent::durationChanged, this, &MprisService::announce);
        connect(m_player, &MediaPlayerComponent::tagsChanged, this, &MprisService::announce);
        // The configuration window sets the player's options before it stores the play mode: the mode
        // is read again once it is stored.
        connect(m_player, &MediaPlayerComponent::optionsChanged, this, &MprisService::announce, Qt::QueuedConnection);
    }
    announce();
    if (!m_bus.isConnected() || !m_bus.registerObject(objectPath(), this))
        return;
    // A second copy running on its own registers under its own instance name, as media-player clients expect.
    m_serviceName = ServiceName;
    if (!m_bus.registerService(m_serviceName)) {
        m_serviceName = ServiceName + QStringLiteral(".instance%1").arg(QCoreApplication::applicationPid());
        if (!m_bus.registerService(m_serviceName)) {
            m_bus.unregisterObject(objectPath());
            m_serviceName.clear();
            return;
        }
    }
    m_registered = true;
}

MprisService::~MprisService()
{
    if (m_registered) {
        m_bus.unregisterService(m_serviceName);
        m_bus.unregisterObject(objectPath());
    }
}

QString MprisService::objectPath()
{
    return QStringLiteral("/org/mpris/MediaPlayer2");
}

QString MprisService::playbackStatus() const
{
    if (!m_player)
        return QStringLiteral("Stopped");
    switch (m_player->state()) {
    case MediaPlayerComponent::State::Playing:
        return QStringLiteral("Playing");
    case MediaPlayerComponent::State::Paused:
        return QStringLiteral("Paused");
    case MediaPlayerComponent::State::Stopped:
        break;
    }
    return QStringLiteral("Stopped");
}

QString MprisService::trackId() const
{
    if (m_trackFile.isEmpty())
        return NoTrack;
    return QStringLiteral("/example/travolen/Travolen/track/%1").arg(m_track);
}

qint64 MprisService::lengthUs() const
{
    const qint64 ms = m_player ? m_player->durationMs() : -1;
    return ms >= 0 ? ms * 1000 : -1;
}

QVariantMap MprisService::metadata() const
{
    QVariantMap data;
    data.insert(QStringLiteral("mpris:trackid"), QVariant::fromValue(QDBusObjectPath(trackId())));
    if (m_trackFile.isEmpty())
        return data;
    // A file without tags of its own still shows by its name.
    const MediaPlayerComponent::Tags tags = m_player ? m_player->tags() : MediaPlayerComponent::Tags{};
    data.insert(QStringLiteral("xesam:title"), tags.title.isEmpty() ? shownName(m_trackFile) : tags.title);
    if (!tags.artists.isEmpty())
        data.insert(QStringLiteral("xesam:artist"), tags.artists);
    if (!tags.album.isEmpty())
        data.insert(QStringLiteral("xesam:album"), tags.album);
    const QString native = m_player ? m_player->nativeFileName() : QString();
    if (!native.isEmpty())
        data.insert(QStringLiteral("xesam:url"), QUrl::fromLocalFile(native).toString(QUrl::FullyEncoded));
    const qint64 length = lengthUs();
    if (length >= 0)
        data.insert(QStringLiteral("mpris:length"), qlonglong(length));
    return data;
}

qint64 MprisService::positionUs() const
{
    return m_player ? m_player->positionMs() * 1000 : 0;
}

bool MprisService::canPlay() const
{
    return m_player && !m_player->fileName().isEmpty();
}

bool MprisService::canSeek() const
{
    return canPlay() && lengthUs() > 0;
}

void MprisService::play()
{
    // While a batch runs the panel is locked and nothing starts; pausing and stopping stay possible.
    if (canPlay() && (!m_window.playerUsable || m_window.playerUsable()))
        m_player->play();
}

void MprisService::pause()
{
    if (canPlay())
        m_player->pause();
}

void MprisService::playPause()
{
    if (m_player && m_player->state() == MediaPlayerComponent::State::Playing)
        pause();
    else
        play();
}

void MprisService::stop()
{
    if (canPlay())
        m_player->stop();
}

void MprisService::seekBy(qint64 offsetUs)
{
    if (!canSeek())
        return;
    // Any 64-bit offset may come over the bus: the sum saturates rather than wrapping round, so a seek
    // far past the end stays past the end and one far before the start lands on the start.
    qint64 target = 0;
    if (__builtin_add_overflow(positionUs(), offsetUs, &target))
        target = offsetUs > 0 ? std::numeric_limits<qint64>::max() : 0;
    target = std::max<qint64>(0, target);
    // Past the end there is no next file to go on to: playback stops.
    if (target > lengthUs())
        stop();
    else
        seekTo(target);
}

void MprisService::setPosition(const QString& track, qint64 positionUs)
{
    // A position meant for a file that has been replaced since is dropped.
    if (!canSeek() || track != trackId() || positionUs < 0 || positionUs > lengthUs())
        return;
    seekTo(positionUs);
}

void MprisService::seekTo(qint64 positionUs)
{
    if (m_player->seekMs(positionUs / 1000))
        emit seeked(positionUs);
}

void MprisService::raise()
{
    if (m_window.raise)
        m_window.raise();
}

void MprisService::quit()
{
    if (m_window.quit)
        m_window.quit();
}

double MprisService::volume() const
{
    return playerrules::desktopVolume(m_player ? m_player->volume() : playerrules::VolumeMax);
}

void MprisService::setVolume(double volume)
{
    const std::optional<qint32> level = playerrules::volumeFromDesktop(volume);
    if (m_player && level)
        m_player->setVolume(*level);
}

QString MprisService::loopStatus() const
{
    return m_window.settings && configrep::repite(*m_window.settings) ? QStringLiteral("Track")
                                                                      : QStringLiteral("None");
}

void MprisService::setLoopStatus(const QString& status)
{
    // "Playlist" would go on through the queue at each end, which the player never does: a client that
    // steps through the three modes finds it refused and goes on to the next one.
    const bool repeat = status == QLatin1String("Track");
    if (!m_window.settings || (!repeat && status != QLatin1String("None")) || status == loopStatus())
        return;
    configrep::elegirmodo(repeat, m_player, *m_window.settings, m_window.modeWritten);
    announce();
}

bool MprisService::canStep(int step) const
{
    return m_window.canStep && m_window.step && (!m_window.playerUsable || m_window.playerUsable())
           && m_window.canStep(step);
}

void MprisService::step(int step)
{
    if (canStep(step))
        m_window.step(step);
}

void MprisService::openUri(const QString& uri)
{
    const auto refuse = [this](const QString& name, const QString& text) {
        if (calledFromDBus())
            sendErrorReply(name, text);
    };
    const QString invalid = QStringLiteral("org.freedesktop.DBus.Error.InvalidArgs");
    const QUrl url(uri, QUrl::StrictMode);
    // A file on another machine (file://host/...) is no file of this one.
    const bool local =
        url.isValid() && url.isLocalFile() && (url.host().isEmpty() || url.host() == QLatin1String("localhost"));
    if (!local) {
        refuse(invalid, QStringLiteral("Solo se abren archivos de este equipo (file://): %1").arg(uri));
        return;
    }
    const QString path = url.toLocalFile();
    if (!QFileInfo(path).isFile()) {
        refuse(invalid, QStringLiteral("No existe el archivo %1").arg(path));
        return;
    }
    if (m_window.playerUsable && !m_window.playerUsable()) {
        refuse(QStringLiteral("org.freedesktop.DBus.Error.Failed"),
               QStringLiteral("El reproductor no admite órdenes mientras se comprime."));
        return;
    }
    if (!m_window.open || !m_window.open(path))
        refuse(invalid, QStringLiteral("El reproductor no abre archivos de este tipo: %1").arg(path));
}

void MprisService::announce()
{
    const QString file = m_player ? m_player->fileName() : QString();
    if (file != m_trackFile) {
        m_trackFile = file;
        ++m_track;
    }
    const QVariantMap now{
        {QStringLiteral("PlaybackStatus"), playbackStatus()},
        {QStringLiteral("Metadata"), metadata()},
        {QStringLiteral("CanPlay"), canPlay()},
        {QStringLiteral("CanPause"), canPlay()},
        {QStringLiteral("CanSeek"), canSeek()},
        {QStringLiteral("CanGoNext"), canStep(1)},
        {QStringLiteral("CanGoPrevious"), canStep(-1)},
        {QStringLiteral("Volume"), volume()},
        {QStringLiteral("LoopStatus"), loopStatus()},
    };
    QVariantMap changed;
    for (auto it = now.cbegin(); it != now.cend(); ++it) {
        if (m_told.value(it.key()) != it.value())
            changed.insert(it.key(), it.value());
    }
    m_told = now;
    if (changed.isEmpty() || !m_registered)
        return;
    QDBusMessage signal = QDBusMessage::createSignal(objectPath(), QStringLiteral("org.freedesktop.DBus.Properties"),
                                                     QStringLiteral("PropertiesChanged"));
    signal << PlayerInterface << changed << QStringList();
    m_bus.send(signal);
}

#include "mprisservice.moc"
