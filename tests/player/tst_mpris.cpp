// The desktop's media controls: the MPRIS 2 service over a private session bus of the test's own,
// steering the real player and following what it really does.
#include "fakes/fakes.h"
#include "player/gstmediaplayer.h"
#include "player/mprisservice.h"
#include "soundfiles.h"

#include <QDBusArgument>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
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
        service = std::make_unique<MprisService>(
            player.get(), bus,
            MprisService::Window{[this] { ++raises; }, [this] { ++quits; }, [this] { return usable; }});
    }
    bool tone(const QString& name, double seconds, double amplitude = 0.3)
    {
        return soundfiles::writeToneWav(dir.filePath(name), seconds, 2, 0, 440.0, amplitude);
    }
};

}  // namespace

class TestMpris : public QObject {
    Q_OBJECT

    QProcess m_daemon;
    QString m_address;
    int m_connections = 0;

    QDBusConnection connect()
    {
        return QDBusConnection::connectToBus(m_address, QStringLiteral("c%1").arg(++m_connections));
    }

private slots:
    void initTestCase()
    {
        m_daemon.start(QStringLiteral("dbus-daemon"), {u"--session"_s, u"--nofork"_s, u"--print-address=1"_s});
        QVERIFY2(m_daemon.waitForStarted(), "dbus-daemon missing");
        while (!m_daemon.canReadLine())
            QVERIFY(m_daemon.waitForReadyRead(Wait));
        m_address = QString::fromUtf8(m_daemon.readLine()).trimmed();
        QVERIFY(connect().isConnected());
    }
    void cleanupTestCase()
    {
        m_daemon.kill();
        m_daemon.waitForFinished();
    }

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
};

QTEST_MAIN(TestMpris)
#include "tst_mpris.moc"
