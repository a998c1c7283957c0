// The desktop's media controls: the MPRIS 2 service over a private session bus of the test's own,
// steering the real player and following what it really does.
#include "app/desktopsession.h"
#include "app/fmrencode.h"
#include "fakes/fakes.h"
#include "fakes/program.h"
#include "player/frmrepconfig.h"
#include "player/gstmediaplayer.h"
#include "player/mprisservice.h"
#include "player/playerrules.h"
#include "privatebus.h"
#include "soundfiles.h"
#include "teststep.h"
#include "ui_fmrencode.h"
#include "ui_frmrepconfig.h"
#include "viewrows.h"

#include <QDBusArgument>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>
#include <cmath>
#include <limits>

using namespace Qt::StringLiterals;

namespace {

constexpr int Wait = 15000;  // ms; generous for a loaded machine
const QString Service = QStringLiteral("org.mpris.MediaPlayer2.travolen");
const QString Root = QStringLiteral("org.mpris.MediaPlayer2");
const QString PlayerIface = QStringLiteral("org.mpris.MediaPlayer2.Player");
const QString NoTrack = QStringLiteral("/org/mpris/MediaPlayer2/TrackList/NoTrack");

// What a sound menu does: it calls and reads over its own connection. The service lives on this
// very thread, so every call lets the event loop run while it waits.
class Remote : public QObject {
    Q_OBJECT
public:
    explicit Remote(const QDBusConnection& bus)
        : m_bus(bus)
    {
        m_bus.connect(Service, MprisService::objectPath(), QStringLiteral("org.freedesktop.DBus.Properties"),
                      QStringLiteral("PropertiesChanged"), this, SLOT(onChanged(QString, QVariantMap, QStringList)));
        m_bus.connect(Service, MprisService::objectPath(), PlayerIface, QStringLiteral("Seeked"), this,
                      SLOT(onSeeked(qlonglong)));
    }

    QDBusMessage call(const QString& iface, const QString& method, const QVariantList& arguments = {})
    {
        QDBusMessage message = QDBusMessage::createMethodCall(Service, MprisService::objectPath(), iface, method);
        message.setArguments(arguments);
        return m_bus.call(message, QDBus::BlockWithGui);
    }
    QDBusMessage set(const QString& name, const QVariant& value)
    {
        return call(QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Set"),
                    {PlayerIface, name, QVariant::fromValue(QDBusVariant(value))});
    }
    QVariant get(const QString& iface, const QString& name)
    {
        const QDBusMessage reply =
            call(QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"), {iface, name});
        return reply.arguments().value(0).value<QDBusVariant>().variant();
    }
    QString status() { return get(PlayerIface, QStringLiteral("PlaybackStatus")).toString(); }
    QVariantMap metadata() { return qdbus_cast<QVariantMap>(get(PlayerIface, QStringLiteral("Metadata"))); }
    qint64 position() { return get(PlayerIface, QStringLiteral("Position")).toLongLong(); }
    QString track() { return metadata().value(QStringLiteral("mpris:trackid")).value<QDBusObjectPath>().path(); }

    QStringList statuses;  // every PlaybackStatus the service announced, in order
    QStringList titles;    // every title it announced
    QList<qlonglong> seeks;
    QList<double> volumes;
    QStringList loops;
    QList<bool> nexts;  // CanGoNext
    QList<bool> previouses;

private slots:
    void onChanged(const QString& iface, const QVariantMap& changed, const QStringList&)
    {
        if (iface != PlayerIface)
            return;
        if (changed.contains(QStringLiteral("PlaybackStatus")))
            statuses << changed.value(QStringLiteral("PlaybackStatus")).toString();
        if (changed.contains(QStringLiteral("Metadata"))) {
            const auto data = qdbus_cast<QVariantMap>(changed.value(QStringLiteral("Metadata")));
            titles << data.value(QStringLiteral("xesam:title")).toString();
        }
        if (changed.contains(QStringLiteral("Volume")))
            volumes << changed.value(QStringLiteral("Volume")).toDouble();
        if (changed.contains(QStringLiteral("LoopStatus")))
            loops << changed.value(QStringLiteral("LoopStatus")).toString();
        if (changed.contains(QStringLiteral("CanGoNext")))
            nexts << changed.value(QStringLiteral("CanGoNext")).toBool();
        if (changed.contains(QStringLiteral("CanGoPrevious")))
            previouses << changed.value(QStringLiteral("CanGoPrevious")).toBool();
    }
    void onSeeked(qlonglong position) { seeks << position; }

private:
    QDBusConnection m_bus;
};

// The real player on a temporary folder mapped as drive C:, published on the bus.
struct Published {
    QTemporaryDir dir;
    std::unique_ptr<GstMediaPlayer> player;
    std::unique_ptr<MprisService> service;
    int raises = 0;
    int quits = 0;
    bool usable = true;  // the player panel is not locked by a batch

    explicit Published(const QDBusConnection& bus)
    {
        player.reset(GstMediaPlayer::create(
            [this](const QString& path) -> QString {
                return path.startsWith(QStringLiteral("C:\\")) ? dir.path() + u'/' + path.mid(3) : QString();
            },
            qgetenv("TRAVOLEN_AUDIO_SINK")));
        MprisService::Window window;
        window.raise = [this] { ++raises; };
        window.quit = [this] { ++quits; };
        window.playerUsable = [this] { return usable; };
        service = std::make_unique<MprisService>(player.get(), bus, window);
    }
    bool tone(const QString& name, double seconds, double amplitude = 0.3)
    {
        return soundfiles::writeToneWav(dir.filePath(name), seconds, 2, 0, 440.0, amplitude);
    }
};

// Tagged fixtures, each a playable file of its kind with its tags written byte by byte.
enum class Fixture { Mp3Id3v2, Mp3LongTitle, Mp3Id3v1, WavInfo, Wav, Wma, Midi };

QByteArray syncSafe(quint32 value)
{
    const char bytes[] = {char((value >> 21) & 0x7f), char((value >> 14) & 0x7f), char((value >> 7) & 0x7f),
                          char(value & 0x7f)};
    return QByteArray(bytes, 4);
}

// An ID3v2.4 text frame in UTF-8; several values go apart by a zero byte.
QByteArray id3Frame(const char* id, const QStringList& values)
{
    const QByteArray body = '\x03' + values.join(QChar(0)).toUtf8();
    return QByteArray(id) + syncSafe(quint32(body.size())) + QByteArray(2, '\0') + body;
}

// An ID3v1 field: Latin-1, padded with zero bytes.
QByteArray id3v1Field(const QString& text, int size)
{
    return text.toLatin1().leftJustified(size, '\0', true);
}

QByteArray littleEndian(quint32 value)
{
    const char bytes[] = {char(value & 0xff), char((value >> 8) & 0xff), char((value >> 16) & 0xff),
                          char((value >> 24) & 0xff)};
    return QByteArray(bytes, 4);
}

// A RIFF LIST/INFO chunk as writers put it after the sound: zero-ended texts, each padded to even length.
QByteArray infoChunk(const QList<std::pair<QByteArray, QString>>& entries)
{
    QByteArray body = "INFO";
    for (const auto& [id, text] : entries) {
        QByteArray value = text.toUtf8() + '\0';
        if (value.size() % 2)
            value += '\0';
        body += id + littleEndian(quint32(value.size())) + value;
    }
    return "LIST" + littleEndian(quint32(body.size())) + body;
}

bool rewrite(const QString& path, const std::function<void(QByteArray&)>& change)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadWrite))
        return false;
    QByteArray bytes = file.readAll();
    change(bytes);
    return file.seek(0) && file.write(bytes) == bytes.size();
}

bool makeFixture(Fixture fixture, const QString& path)
{
    switch (fixture) {
    case Fixture::Mp3Id3v2:
        return soundfiles::writeToneMp3(path, 0.5) && rewrite(path, [](QByteArray& bytes) {
                   const QByteArray frames = id3Frame("TIT2", {u"Canción del mar"_s})
                                             + id3Frame("TPE1", {u"Ana"_s, u"Luis"_s}) + id3Frame("TALB", {u"Olas"_s});
                   bytes.prepend(QByteArray("ID3\x04\x00\x00", 6) + syncSafe(quint32(frames.size())) + frames);
               });
    case Fixture::Mp3LongTitle:
        return soundfiles::writeToneMp3(path, 0.5) && rewrite(path, [](QByteArray& bytes) {
                   const QByteArray frames = id3Frame("TIT2", {QString(50000, u'a')});
                   bytes.prepend(QByteArray("ID3\x04\x00\x00", 6) + syncSafe(quint32(frames.size())) + frames);
               });
    case Fixture::Mp3Id3v1:
        return soundfiles::writeToneMp3(path, 0.5) && rewrite(path, [](QByteArray& bytes) {
                   bytes += "TAG" + id3v1Field(u"Añejo"_s, 30) + id3v1Field(u"Pérez"_s, 30)
                            + id3v1Field(u"Disco viejo"_s, 30) + "1999" + id3v1Field({}, 30) + '\xff';
               });
    case Fixture::WavInfo:
        return soundfiles::writeToneWav(path, 0.5, 2, 0, 440.0, 0.3) && rewrite(path, [](QByteArray& bytes) {
                   bytes +=
                       infoChunk({{"INAM", u"Canción de prueba"_s}, {"IART", u"Artista Uno"_s}, {"IPRD", u"Disco"_s}});
                   bytes.replace(4, 4, littleEndian(quint32(bytes.size() - 8)));
               });
    case Fixture::Wav:
        return soundfiles::writeToneWav(path, 0.5, 2, 0, 440.0, 0.3);
    case Fixture::Wma:
        return soundfiles::writeToneWma(path, 0.5, u"Título WMA"_s, u"Ana"_s);
    case Fixture::Midi:
        return soundfiles::writeMidi(path, 2);
    }
    return false;
}

double desktopVolumeOf(qint32 level)
{
    return level <= playerrules::VolumeMin ? 0.0 : std::cbrt(std::pow(10.0, level / 2000.0));
}

// The program's main window on the real player, published on the bus as the program publishes it.
struct Window : Program {
    explicit Window(const QDBusConnection& bus, const QStringList& tones)
        : Program({}, Player::Real, false)
    {
        for (const QString& name : tones)
            soundfiles::writeToneWav(ctx.native(u"C:\\"_s + name), 0.5, 2, 0, 440.0, 0.3);
        show();
        if (main)
            service = desktopsession::publish(main, bus);
    }
    QString nativeUri(const QString& name) const
    {
        return QUrl::fromLocalFile(ctx.native(u"C:\\"_s + name)).toString(QUrl::FullyEncoded);
    }
    MprisService* service = nullptr;
};
}  // namespace

Q_DECLARE_METATYPE(Fixture)

class TestMpris : public QObject {
    Q_OBJECT

    std::unique_ptr<PrivateBus> m_bus;

    QDBusConnection connect() { return m_bus->connect(); }

private slots:
    void initTestCase()
    {
        m_bus = std::make_unique<PrivateBus>();
        QVERIFY2(m_bus->running(), "dbus-daemon missing");
        QVERIFY(connect().isConnected());
    }
    void cleanupTestCase() { m_bus.reset(); }

    void rootNamesTheProgramAndReachesItsWindow()
    {
        QDBusConnection bus = connect();
        Published p(bus);
        QVERIFY(p.service->registered());
        Remote remote(connect());
        QVERIFY(bus.interface()->isServiceRegistered(Service));
        QCOMPARE(remote.get(Root, QStringLiteral("Identity")).toString(), QStringLiteral("TRAVOLEN"));
        QCOMPARE(remote.get(Root, QStringLiteral("DesktopEntry")).toString(), QStringLiteral(TRAVOLEN_APP_ID));
        QCOMPARE(remote.get(Root, QStringLiteral("CanRaise")).toBool(), true);
        QCOMPARE(remote.get(Root, QStringLiteral("CanQuit")).toBool(), true);
        QCOMPARE(remote.get(Root, QStringLiteral("SupportedUriSchemes")).toStringList(), QStringList{u"file"_s});
        // The same kinds as the desktop entry offers the program for.
        QFile entry(QStringLiteral(TRAVOLEN_DESKTOP_FILE));
        QVERIFY(entry.open(QIODevice::ReadOnly | QIODevice::Text));
        QStringList declared;
        for (const QString& line : QString::fromUtf8(entry.readAll()).split(u'\n')) {
            if (line.startsWith(u"MimeType="_s))
                declared = line.mid(9).split(u';', Qt::SkipEmptyParts);
        }
        QVERIFY(declared.contains(u"audio/x-ms-wma"_s));
        QCOMPARE(remote.get(Root, QStringLiteral("SupportedMimeTypes")).toStringList(), declared);
        remote.call(Root, QStringLiteral("Raise"));
        QCOMPARE(p.raises, 1);
        remote.call(Root, QStringLiteral("Quit"));
        QCOMPARE(p.quits, 1);

        // A copy running beside it takes the instance name; one without a bus is simply not published.
        Published second(connect());
        QVERIFY(second.service->registered());
        QCOMPARE(second.service->serviceName(),
                 Service + QStringLiteral(".instance%1").arg(QCoreApplication::applicationPid()));
        Published none(
            QDBusConnection::connectToBus(QStringLiteral("unix:path=/nonexistent/bus"), QStringLiteral("nobus")));
        QVERIFY(!none.service->registered());
    }

    void commandsSteerThePlayerAndItsOwnChangesAreAnnounced()
    {
        Published p(connect());
        Remote remote(connect());
        QCOMPARE(remote.status(), QStringLiteral("Stopped"));
        QCOMPARE(remote.track(), NoTrack);
        QCOMPARE(remote.get(PlayerIface, QStringLiteral("CanPlay")).toBool(), false);
        remote.call(PlayerIface, QStringLiteral("Play"));  // nothing to play
        QCOMPARE(p.player->state(), MediaPlayerComponent::State::Stopped);

        QVERIFY(p.tone(QStringLiteral("tono largo.wav"), 6.0));
        QVERIFY(p.player->setFileName(QStringLiteral("C:\\tono largo.wav")));
        QTRY_COMPARE_WITH_TIMEOUT(remote.status(), QStringLiteral("Playing"), Wait);
        QTRY_VERIFY_WITH_TIMEOUT(remote.metadata().contains(QStringLiteral("mpris:length")), Wait);
        const QVariantMap data = remote.metadata();
        QCOMPARE(data.value(QStringLiteral("xesam:title")).toString(), QStringLiteral("tono largo.wav"));
        QVERIFY2(qAbs(data.value(QStringLiteral("mpris:length")).toLongLong() - 6000000) < 50000,
                 qPrintable(data.value(QStringLiteral("mpris:length")).toString()));
        const QString track = remote.track();
        QVERIFY(track != NoTrack);

        remote.call(PlayerIface, QStringLiteral("Pause"));
        QCOMPARE(p.player->state(), MediaPlayerComponent::State::Paused);
        remote.call(PlayerIface, QStringLiteral("PlayPause"));
        QCOMPARE(p.player->state(), MediaPlayerComponent::State::Playing);
        // The on-screen pause button, not the bus: the desktop hears of it all the same.
        p.player->pause();
        QTRY_COMPARE_WITH_TIMEOUT(remote.status(), QStringLiteral("Paused"), Wait);

        remote.call(PlayerIface, QStringLiteral("SetPosition"),
                    {QVariant::fromValue(QDBusObjectPath(track)), qlonglong(2000000)});
        QTRY_VERIFY_WITH_TIMEOUT(qAbs(p.player->positionMs() - 2000) < 100, Wait);
        remote.call(PlayerIface, QStringLiteral("Seek"), {qlonglong(1500000)});
        QTRY_VERIFY_WITH_TIMEOUT(qAbs(p.player->positionMs() - 3500) < 100, Wait);
        QVERIFY(qAbs(remote.position() - 3500000) < 100000);
        // A position meant for another file, or past the end, is dropped.
        remote.call(PlayerIface, QStringLiteral("SetPosition"),
                    {QVariant::fromValue(QDBusObjectPath(QStringLiteral("/example/travolen/Travolen/track/999"))),
                     qlonglong(500000)});
        remote.call(PlayerIface, QStringLiteral("SetPosition"),
                    {QVariant::fromValue(QDBusObjectPath(track)), qlonglong(60000000)});
        QTRY_COMPARE_WITH_TIMEOUT(remote.seeks, (QList<qlonglong>{2000000, 3500000}), Wait);
        QVERIFY(qAbs(p.player->positionMs() - 3500) < 100);

        remote.call(PlayerIface, QStringLiteral("Stop"));
        QCOMPARE(p.player->state(), MediaPlayerComponent::State::Stopped);
        // A batch has locked the player panel: the media keys start nothing either.
        p.usable = false;
        remote.call(PlayerIface, QStringLiteral("Play"));
        remote.call(PlayerIface, QStringLiteral("PlayPause"));
        QCOMPARE(p.player->state(), MediaPlayerComponent::State::Stopped);
        QTRY_COMPARE_WITH_TIMEOUT(
            remote.statuses, (QStringList{u"Playing"_s, u"Paused"_s, u"Playing"_s, u"Paused"_s, u"Stopped"_s}), Wait);
    }

    // Offsets and positions come from any program on the bus, at the ends of 64 bits too: past the end
    // stops the play, before the start goes to the start, and nothing wraps round into a seek elsewhere.
    void extremeTimesNeitherWrapNorWander_data()
    {
        QTest::addColumn<QString>("method");
        QTest::addColumn<qlonglong>("value");
        QTest::addColumn<bool>("stops");
        QTest::addColumn<qlonglong>("seekedTo");  // -1: no seek announced
        constexpr qlonglong Max = std::numeric_limits<qlonglong>::max();
        constexpr qlonglong Min = std::numeric_limits<qlonglong>::min();
        QTest::newRow("Seek by the largest offset") << u"Seek"_s << Max << true << -1LL;
        QTest::newRow("Seek just short of overflowing") << u"Seek"_s << Max - 2000000 << true << -1LL;
        QTest::newRow("Seek by the smallest offset") << u"Seek"_s << Min << false << 0LL;
        QTest::newRow("Seek back past the start") << u"Seek"_s << -5000000LL << false << 0LL;
        QTest::newRow("SetPosition to the largest time") << u"SetPosition"_s << Max << false << -1LL;
        QTest::newRow("SetPosition to the smallest time") << u"SetPosition"_s << Min << false << -1LL;
        QTest::newRow("SetPosition before the start") << u"SetPosition"_s << -1LL << false << -1LL;
    }
    void extremeTimesNeitherWrapNorWander()
    {
        QFETCH(QString, method);
        QFETCH(qlonglong, value);
        QFETCH(bool, stops);
        QFETCH(qlonglong, seekedTo);
        Published p(connect());
        Remote remote(connect());
        QVERIFY(p.tone(QStringLiteral("tono.wav"), 6.0));
        QVERIFY(p.player->setFileName(QStringLiteral("C:\\tono.wav")));
        QTRY_VERIFY_WITH_TIMEOUT(remote.metadata().contains(QStringLiteral("mpris:length")), Wait);
        p.player->pause();
        QTRY_COMPARE_WITH_TIMEOUT(remote.status(), QStringLiteral("Paused"), Wait);
        const QString track = remote.track();
        remote.call(PlayerIface, QStringLiteral("SetPosition"),
                    {QVariant::fromValue(QDBusObjectPath(track)), qlonglong(2000000)});
        QTRY_COMPARE_WITH_TIMEOUT(remote.seeks, QList<qlonglong>{2000000}, Wait);
        // Seeked goes out when the seek is asked of the pipeline; the pipeline gets there a moment later.
        QTRY_VERIFY_WITH_TIMEOUT(qAbs(p.player->positionMs() - 2000) < 100, Wait);

        if (method == QLatin1String("Seek"))
            remote.call(PlayerIface, method, {value});
        else
            remote.call(PlayerIface, method, {QVariant::fromValue(QDBusObjectPath(track)), value});
        if (stops) {
            QTRY_COMPARE_WITH_TIMEOUT(p.player->state(), MediaPlayerComponent::State::Stopped, Wait);
        } else {
            // A round trip on the bus: everything the call announced has arrived by its answer.
            remote.get(PlayerIface, QStringLiteral("Position"));
            QCOMPARE(p.player->state(), MediaPlayerComponent::State::Paused);
        }
        const QList<qlonglong> expected =
            seekedTo < 0 ? QList<qlonglong>{2000000} : QList<qlonglong>{2000000, seekedTo};
        QTRY_COMPARE_WITH_TIMEOUT(remote.seeks, expected, Wait);
        if (seekedTo == 0)
            QTRY_VERIFY_WITH_TIMEOUT(p.player->positionMs() < 100, Wait);
        else if (!stops)
            QVERIFY(qAbs(p.player->positionMs() - 2000) < 100);
    }

    void aNewFileIsANewTrackAndItsEndStops()
    {
        Published p(connect());
        Remote remote(connect());
        QCOMPARE(remote.status(), QStringLiteral("Stopped"));
        QVERIFY(p.tone(QStringLiteral("uno.wav"), 5.0));
        QVERIFY(p.tone(QStringLiteral("dos.wav"), 0.5));
        p.player->setFileName(QStringLiteral("C:\\uno.wav"));
        QTRY_COMPARE_WITH_TIMEOUT(remote.status(), QStringLiteral("Playing"), Wait);
        const QString first = remote.track();
        p.player->setFileName(QStringLiteral("C:\\dos.wav"));
        QTRY_COMPARE_WITH_TIMEOUT(remote.metadata().value(QStringLiteral("xesam:title")).toString(),
                                  QStringLiteral("dos.wav"), Wait);
        QVERIFY(remote.track() != first);
        QTRY_COMPARE_WITH_TIMEOUT(p.player->state(), MediaPlayerComponent::State::Stopped, Wait);
        QTRY_COMPARE_WITH_TIMEOUT(remote.statuses, (QStringList{u"Playing"_s, u"Stopped"_s}), Wait);
        QCOMPARE(remote.titles.first(), QStringLiteral("uno.wav"));
        QCOMPARE(remote.titles.last(), QStringLiteral("dos.wav"));
        // Played to its end, it plays again on the media key.
        remote.call(PlayerIface, QStringLiteral("PlayPause"));
        QTRY_COMPARE_WITH_TIMEOUT(remote.status(), QStringLiteral("Playing"), Wait);
    }

    // What the file says of itself, read by the player as it plays; the name for a file that says nothing.
    void tagsBecomeTheMetadata_data()
    {
        QTest::addColumn<Fixture>("fixture");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QStringList>("artists");
        QTest::addColumn<QString>("album");
        QTest::newRow("MP3 with ID3v2, two artists") << Fixture::Mp3Id3v2 << u"tema.mp3"_s << u"Canción del mar"_s
                                                     << QStringList{u"Ana"_s, u"Luis"_s} << u"Olas"_s;
        // A desktop shows one line: a title the size of a book costs no more than its start.
        QTest::newRow("MP3 whose title runs to 50,000 characters")
            << Fixture::Mp3LongTitle << u"largo.mp3"_s << QString(1000, u'a') << QStringList() << QString();
        QTest::newRow("MP3 with ID3v1 only, in Latin-1")
            << Fixture::Mp3Id3v1 << u"viejo.mp3"_s << u"Añejo"_s << QStringList{u"Pérez"_s} << u"Disco viejo"_s;
        QTest::newRow("WAV with LIST/INFO after the sound")
            << Fixture::WavInfo << u"info.wav"_s << u"Canción de prueba"_s << QStringList{u"Artista Uno"_s}
            << u"Disco"_s;
        QTest::newRow("WAV without tags")
            << Fixture::Wav << u"sin etiquetas.wav"_s << u"sin etiquetas.wav"_s << QStringList() << QString();
        // GStreamer's ASF writer keeps title and artist, not the album.
        QTest::newRow("WMA with ASF tags")
            << Fixture::Wma << u"tema.wma"_s << u"Título WMA"_s << QStringList{u"Ana"_s} << QString();
        QTest::newRow("MIDI") << Fixture::Midi << u"melodía.mid"_s << u"melodía.mid"_s << QStringList() << QString();
    }
    void tagsBecomeTheMetadata()
    {
        QFETCH(Fixture, fixture);
        QFETCH(QString, name);
        QFETCH(QString, title);
        QFETCH(QStringList, artists);
        QFETCH(QString, album);
        Published p(connect());
        Remote remote(connect());
        QVERIFY(makeFixture(fixture, p.dir.filePath(name)));
        QVERIFY(p.player->setFileName(u"C:\\"_s + name));
        // Played to its end: by then every tag the file holds has been read.
        QTRY_COMPARE_WITH_TIMEOUT(remote.statuses, (QStringList{u"Playing"_s, u"Stopped"_s}), Wait);

        const QVariantMap data = remote.metadata();
        QCOMPARE(data.value(u"xesam:title"_s).toString(), title);
        QCOMPARE(data.value(u"xesam:artist"_s).toStringList(), artists);
        QCOMPARE(data.contains(u"xesam:album"_s), !album.isEmpty());
        QCOMPARE(data.value(u"xesam:album"_s).toString(), album);
        // The file itself as a URI any program can open: encoded, absolute, native.
        const QString url = data.value(u"xesam:url"_s).toString();
        QVERIFY2(url.startsWith(u"file:///"_s) && !url.contains(u' '), qPrintable(url));
        QCOMPARE(QUrl(url, QUrl::StrictMode).toLocalFile(), QFileInfo(p.dir.filePath(name)).absoluteFilePath());
        // The tags were announced as they came, not only there to be read.
        QCOMPARE(remote.titles.last(), title);
        QCOMPARE(p.player->tags().title.isEmpty(), title == name);
    }

    // The level as desktop mixers show it: the cube root of the gain, 1.0 the full level. Written, it is
    // the player's level at once; whatever sets the level is announced.
    void volumeFollowsTheLevelBothWays_data()
    {
        QTest::addColumn<double>("written");
        QTest::addColumn<int>("level");  // hundredths of a decibel
        QTest::newRow("full") << 1.0 << 0;
        QTest::newRow("half: an eighth of the gain") << 0.5 << -1806;
        QTest::newRow("silence") << 0.0 << -9000;
        QTest::newRow("below the lowest level the player has") << 0.01 << -9000;
        QTest::newRow("negative") << -0.5 << -9000;
        QTest::newRow("above full") << 2.0 << 0;
        QTest::newRow("infinite") << std::numeric_limits<double>::infinity() << 0;
        QTest::newRow("not a number: ignored") << std::numeric_limits<double>::quiet_NaN() << -1000;
        QTest::newRow("the same again: nothing to announce") << desktopVolumeOf(-1000) << -1000;
    }
    void volumeFollowsTheLevelBothWays()
    {
        QFETCH(double, written);
        QFETCH(int, level);
        Published p(connect());
        Remote remote(connect());
        QCOMPARE(remote.get(PlayerIface, u"Volume"_s).toDouble(), 1.0);
        // The configuration's level, as its Aceptar sets it.
        p.player->setVolume(-1000);
        QTRY_COMPARE_WITH_TIMEOUT(remote.volumes.size(), 1, Wait);
        QVERIFY(qAbs(remote.volumes.first() - desktopVolumeOf(-1000)) < 1e-9);

        QCOMPARE(remote.set(u"Volume"_s, written).type(), QDBusMessage::ReplyMessage);
        QCOMPARE(p.player->volume(), level);
        const double read = remote.get(PlayerIface, u"Volume"_s).toDouble();
        QVERIFY2(qAbs(read - desktopVolumeOf(level)) < 1e-9, qPrintable(QString::number(read)));
        if (written >= 0.05 && written <= 1.0)
            QVERIFY2(qAbs(read - written) < 1e-3, qPrintable(QString::number(read)));
        QTRY_COMPARE_WITH_TIMEOUT(remote.volumes.size(), level == -1000 ? 1 : 2, Wait);
        QVERIFY(qAbs(remote.volumes.last() - read) < 1e-9);
    }

    // The main window's queue: Next and Previous play its neighbours as a click on them does, only while
    // the file playing came from it and the panel takes commands.
    void nextAndPreviousMoveInTheQueue()
    {
        Window w(connect(), {u"uno.wav"_s, u"dos.wav"_s, u"tres.wav"_s, u"suelto.wav"_s});
        QVERIFY(w.service && w.service->registered());
        Remote remote(connect());
        const auto can = [&remote] {
            return std::pair{remote.get(PlayerIface, u"CanGoPrevious"_s).toBool(),
                             remote.get(PlayerIface, u"CanGoNext"_s).toBool()};
        };
        auto* f = w.form();
        for (const QString& name : {u"uno.wav"_s, u"dos.wav"_s, u"tres.wav"_s})
            STEP(clickItem(f->File1, name, true));
        QCOMPARE(rowCount(f->List1), 3);
        QCOMPARE(can(), std::pair(false, false));  // nothing plays yet

        STEP(clickItem(f->List1, u"dos.wav"_s));
        QCOMPARE(w.realPlayer->fileName(), u"C:\\dos.wav"_s);
        QCOMPARE(can(), std::pair(true, true));
        remote.call(PlayerIface, u"Next"_s);
        QCOMPARE(w.realPlayer->fileName(), u"C:\\tres.wav"_s);
        QCOMPARE(can(), std::pair(true, false));
        remote.call(PlayerIface, u"Next"_s);  // at the last entry: nothing
        QCOMPARE(w.realPlayer->fileName(), u"C:\\tres.wav"_s);
        remote.call(PlayerIface, u"Previous"_s);
        remote.call(PlayerIface, u"Previous"_s);
        QCOMPARE(w.realPlayer->fileName(), u"C:\\uno.wav"_s);
        QCOMPARE(can(), std::pair(false, true));
        QTRY_COMPARE_WITH_TIMEOUT(remote.nexts, (QList<bool>{true, false, true}), Wait);
        QTRY_COMPARE_WITH_TIMEOUT(remote.previouses, (QList<bool>{true, false}), Wait);

        // A batch locks the panel: the queue is out of reach, and the desktop is told.
        w.main->bloquear();
        QTRY_COMPARE_WITH_TIMEOUT(remote.nexts, (QList<bool>{true, false, true, false}), Wait);
        remote.call(PlayerIface, u"Next"_s);
        QCOMPARE(w.realPlayer->fileName(), u"C:\\uno.wav"_s);
        w.main->desbloquear();
        QTRY_COMPARE_WITH_TIMEOUT(remote.nexts, (QList<bool>{true, false, true, false, true}), Wait);

        // The entry playing leaves the queue: no neighbours any more.
        STEP(clickItem(f->List1, u"uno.wav"_s));
        QTest::mouseClick(f->cmsborrarlista, Qt::LeftButton);
        QCOMPARE(rowCount(f->List1), 2);
        QTRY_COMPARE_WITH_TIMEOUT(remote.nexts.last(), false, Wait);

        // A file from elsewhere has none either, even with the queue beside it.
        STEP(clickItem(f->List1, u"dos.wav"_s));
        QTRY_COMPARE_WITH_TIMEOUT(remote.nexts.last(), true, Wait);
        QCOMPARE(remote.call(PlayerIface, u"OpenUri"_s, {w.nativeUri(u"suelto.wav"_s)}).type(),
                 QDBusMessage::ReplyMessage);
        QTRY_COMPARE_WITH_TIMEOUT(w.realPlayer->fileName(), u"C:\\suelto.wav"_s, Wait);
        QCOMPARE(can(), std::pair(false, false));
        remote.call(PlayerIface, u"Next"_s);
        QCOMPARE(w.realPlayer->fileName(), u"C:\\suelto.wav"_s);
    }

    // A local file plays as a drop of it on the player does; anything else is refused with an error and
    // nothing plays.
    void openUriPlaysALocalFileAndRefusesTheRest()
    {
        Window w(connect(), {u"abierto.wav"_s, u"otro.wav"_s});
        w.ctx.touch(u"C:\\nota.txt"_s, "texto");
        Remote remote(connect());
        QDBusMessage reply = remote.call(PlayerIface, u"OpenUri"_s, {w.nativeUri(u"abierto.wav"_s)});
        QCOMPARE(reply.type(), QDBusMessage::ReplyMessage);
        QTRY_COMPARE_WITH_TIMEOUT(w.realPlayer->fileName(), u"C:\\abierto.wav"_s, Wait);
        QTRY_COMPARE_WITH_TIMEOUT(remote.status(), u"Playing"_s, Wait);

        const QString invalid = u"org.freedesktop.DBus.Error.InvalidArgs"_s;
        const QList<std::pair<QString, QString>> refused{
            {u"http://example.com/tema.wav"_s, invalid},
            {u"file://otro-equipo/tema.wav"_s, invalid},
            {w.nativeUri(u"no existe.wav"_s), invalid},
            {w.nativeUri(u"nota.txt"_s), invalid},
            {QUrl::fromLocalFile(w.ctx.native(u"C:\\"_s)).toString(), invalid},
            {u"no es una dirección"_s, invalid},
        };
        for (const auto& [uri, error] : refused) {
            reply = remote.call(PlayerIface, u"OpenUri"_s, {uri});
            QCOMPARE(reply.type(), QDBusMessage::ErrorMessage);
            QVERIFY2(reply.errorName() == error, qPrintable(uri + u": "_s + reply.errorName()));
        }
        // While a batch runs the player takes nothing, as the locked panel takes no drop.
        w.main->bloquear();
        reply = remote.call(PlayerIface, u"OpenUri"_s, {w.nativeUri(u"otro.wav"_s)});
        QCOMPARE(reply.type(), QDBusMessage::ErrorMessage);
        w.main->desbloquear();
        remote.get(PlayerIface, u"Position"_s);  // a round trip: anything queued has run
        QCOMPARE(w.realPlayer->fileName(), u"C:\\abierto.wav"_s);
        QVERIFY(w.ctx.dialogs.messages.isEmpty());
    }

    // The play mode of the player's configuration: "Reproducir" is None, "Repetir" is Track. Either way
    // round, it is the mode Aceptar stores and the end of playback reads.
    void loopStatusIsTheConfigurationsPlayMode()
    {
        Window w(connect(), {u"corto.wav"_s});
        Remote remote(connect());
        QCOMPARE(remote.get(PlayerIface, u"LoopStatus"_s).toString(), u"None"_s);
        const auto stored = [&w](const QString& key) {
            return w.ctx.settings.read(u"TRAVOLEN"_s, u"QUENTARIS"_s, key, QString());
        };

        // The configuration window: "Repetir" and a lower level, accepted.
        QTest::mouseClick(w.form()->cmdrepconfiguracion, Qt::LeftButton);
        frmrepconfig* config = w.ctx.windows->find<frmrepconfig>();
        QVERIFY(config);
        auto* f = config->form();
        QTest::mouseClick(f->Option2, Qt::LeftButton, {}, QPoint(6, f->Option2->height() / 2));
        f->Slider1->setFocus();
        QTest::keyClick(f->Slider1, Qt::Key_PageDown);
        QTest::mouseClick(f->btnaceptar, Qt::LeftButton);
        QCOMPARE(stored(u"Oseleccionada"_s), u"2"_s);
        QTRY_COMPARE_WITH_TIMEOUT(remote.loops, QStringList{u"Track"_s}, Wait);
        QVERIFY(w.realPlayer->volume() < 0);
        QTRY_COMPARE_WITH_TIMEOUT(remote.volumes.size(), 1, Wait);
        QVERIFY(qAbs(remote.volumes.first() - desktopVolumeOf(w.realPlayer->volume())) < 1e-9);

        // From the desktop: stored as Aceptar stores the option, the player told as Aceptar tells it.
        const int groups = int(w.ctx.settings.groups.size());
        QCOMPARE(remote.set(u"LoopStatus"_s, u"None"_s).type(), QDBusMessage::ReplyMessage);
        QCOMPARE(stored(u"Oseleccionada"_s), u"1"_s);
        QCOMPARE(stored(u"Aregresar"_s), u"True"_s);
        QVERIFY(w.realPlayer->autoRewind());
        QCOMPARE(w.realPlayer->playCount(), 1);
        QCOMPARE(w.ctx.settings.groups.size(), groups + 1);
        // No playlist to go round: refused, nothing changes.
        remote.set(u"LoopStatus"_s, u"Playlist"_s);
        remote.set(u"LoopStatus"_s, u"otra cosa"_s);
        QCOMPARE(remote.get(PlayerIface, u"LoopStatus"_s).toString(), u"None"_s);
        QCOMPARE(w.ctx.settings.groups.size(), groups + 1);

        remote.set(u"LoopStatus"_s, u"Track"_s);
        QCOMPARE(stored(u"Oseleccionada"_s), u"2"_s);
        QCOMPARE(stored(u"Aregresar"_s), u"False"_s);
        QVERIFY(!w.realPlayer->autoRewind());
        QTRY_COMPARE_WITH_TIMEOUT(remote.loops, (QStringList{u"Track"_s, u"None"_s, u"Track"_s}), Wait);
        // ... and the file starts again at its end.
        QSignalSpy plays(w.realPlayer, &MediaPlayerComponent::playStarted);
        w.main->playFile(w.ctx.native(u"C:\\corto.wav"_s));
        QTRY_VERIFY_WITH_TIMEOUT(plays.count() >= 2, Wait);
        w.realPlayer->stop();

        // A level set from the desktop is heard now and forgotten later: the store keeps the accepted one.
        const QString accepted = stored(u"Volumen"_s);
        const qsizetype saves = w.ctx.settings.saves.size();
        remote.set(u"Volume"_s, 0.5);
        QCOMPARE(w.realPlayer->volume(), -1806);
        QCOMPARE(stored(u"Volumen"_s), accepted);
        QCOMPARE(w.ctx.settings.saves.size(), saves);

        // A mode the settings file could not take is told, as Aceptar tells it.
        QVERIFY(w.ctx.dialogs.messages.isEmpty());
        w.ctx.settings.failSaves = true;
        remote.set(u"LoopStatus"_s, u"None"_s);
        QTRY_COMPARE_WITH_TIMEOUT(w.ctx.dialogs.messages.size(), 1, Wait);
        QCOMPARE(w.ctx.dialogs.messages.first().title, u"Configuración no guardada"_s);
    }
};

QTEST_MAIN(TestMpris)
#include "tst_mpris.moc"
