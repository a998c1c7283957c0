// The player as users hear it: the system's default output (no TRAVOLEN_AUDIO_SINK), here a sound
// server of the test's own with a silent output whose monitor is recorded. Every way of playing a
// file again is judged by the sounds in the recording, counted, never timed.
//
// Run with the argument "noSoundServer" for the machine with no sound output at all: that needs a
// process of its own, because the sound server's connections are shared within a process.
#include "app/desktopsession.h"
#include "app/fmrencode.h"
#include "app/frminicio.h"
#include "fakes/fakes.h"
#include "fakes/program.h"
#include "platform/flatbutton.h"
#include "player/frmarchivorep.h"
#include "player/frmrepconfig.h"
#include "player/gstmediaplayer.h"
#include "player/mprisservice.h"
#include "player/playerrules.h"
#include "privatebus.h"
#include "soundfiles.h"
#include "soundserver.h"
#include "teststep.h"
#include "ui_fmrencode.h"
#include "ui_frmarchivorep.h"
#include "ui_frmrepconfig.h"
#include "viewrows.h"

#include <QApplication>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QDir>
#include <QProcess>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>
#include <cmath>

using soundserver::Heard;
using soundserver::Recorder;
Q_DECLARE_METATYPE(playerrules::Failure)

#define HEARD(condition) QVERIFY2(condition, qPrintable(rec.heard().describe()))

namespace {

constexpr int Wait = 30000;  // ms; only ever reached when something is wrong
constexpr qint64 Second = Recorder::Rate;
const QString PickerFolder = QStringLiteral("C:\\WINDOWS\\MEDIA\\");

// The program up to its main window, on fakes but for the real player on the default output.
struct Listening : Program {
    explicit Listening(const QString& mode = QString())
        : Program([&mode](TestContext& ctx) { storeRepeatMode(ctx, mode); }, Player::Real, false)
    {}
    // Files must be in place before the windows list their folders.
    bool beep(const QString& programPath, double toneSeconds, double silenceSeconds, double frequency = 440.0)
    {
        QDir().mkpath(QFileInfo(ctx.native(programPath)).path());
        return soundfiles::writeBeepWav(ctx.native(programPath), toneSeconds, silenceSeconds, frequency);
    }
    bool open()
    {
        show();
        if (!realPlayer)
            return false;
        ends = std::make_unique<QSignalSpy>(realPlayer, &MediaPlayerComponent::endOfStream);
        return QTest::qWaitForWindowExposed(main);
    }
    QToolButton* transport(const char* name) const { return main->findChild<QToolButton*>(QLatin1String(name)); }

    std::unique_ptr<QSignalSpy> ends;
};

// The note button, a file in the picker's folder, then the picker's accept button.
void pickAndPlay(Listening& p, const QString& name)
{
    QTest::mouseClick(p.main->form()->cmdrepopen, Qt::LeftButton);
    frmarchivorep* picker = p.ctx.windows->find<frmarchivorep>();
    QVERIFY(picker);
    STEP(clickItem(picker->form()->File1, name));
    QTest::mouseClick(picker->form()->btnaceptar, Qt::LeftButton);
}

// Waits until the recording holds this many sounds, and then this much silence after the last.
bool soundsHeard(Recorder& rec, int count, qint64 silenceAfter = Second / 2)
{
    return QTest::qWaitFor(
        [&] {
            const Heard heard = rec.heard();
            return heard.sounds.size() >= count && heard.silentTail() >= silenceAfter;
        },
        Wait);
}

// Waits until the recording ends in this much sound, or in this much silence.
bool soundingNow(Recorder& rec, qint64 frames)
{
    return QTest::qWaitFor([&] { return rec.heard().soundingTail() >= frames; }, Wait);
}

bool silentNow(Recorder& rec, qint64 frames)
{
    return QTest::qWaitFor([&] { return rec.heard().silentTail() >= frames; }, Wait);
}

// The streams the sound server holds for programs now, as its own tool lists them.
struct ServerStream {
    QString index;
    QString mediaName;
    QString applicationName;
    bool corked = false;
};

QList<ServerStream> serverStreams()
{
    QProcess pactl;
    pactl.start(QStringLiteral("pactl"), {QStringLiteral("list"), QStringLiteral("sink-inputs")});
    if (!pactl.waitForFinished(Wait) || pactl.exitCode() != 0)
        return {{QStringLiteral("?"), QString::fromUtf8(pactl.readAllStandardError()), {}, false}};
    QList<ServerStream> streams;
    const QString listed = QString::fromUtf8(pactl.readAllStandardOutput());
    for (QString line : listed.split(u'\n')) {
        line = line.trimmed();
        const auto quoted = [&line] { return line.section(u'"', 1, -2); };
        if (line.startsWith(QStringLiteral("Sink Input #")))
            streams.append({line.mid(12), {}, {}, false});
        else if (streams.isEmpty())
            continue;
        else if (line.startsWith(QStringLiteral("Corked:")))
            streams.last().corked = line.endsWith(QStringLiteral("yes"));
        else if (line.startsWith(QStringLiteral("media.name = ")))
            streams.last().mediaName = quoted();
        else if (line.startsWith(QStringLiteral("application.name = ")))
            streams.last().applicationName = quoted();
    }
    return streams;
}

QList<ServerStream> heldStreams()
{
    QList<ServerStream> held = serverStreams();
    held.removeIf([](const ServerStream& s) { return s.mediaName != QStringLiteral("TRAVOLEN"); });
    return held;
}

QString describe(const QList<ServerStream>& streams)
{
    QStringList said;
    for (const ServerStream& s : streams)
        said << QStringLiteral("#%1 %2 (%3)%4")
                    .arg(s.index, s.mediaName, s.applicationName, s.corked ? QStringLiteral(" corked") : QString());
    return said.join(QStringLiteral(", "));
}

enum class Way {
    FirstPlay,
    StopThenPlay,
    AgainAfterEnd,
    ConfigurationPlay,
    RepeatStored,
    ThreeTimes,
    QueueAfterPicker,
    SentToTheEnd
};

}  // namespace

Q_DECLARE_METATYPE(Way)

class TestHeard : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        travolenInitResources();
        QVERIFY2(qEnvironmentVariableIsEmpty("TRAVOLEN_AUDIO_SINK"), "these tests play into the default output");
        qRegisterMetaType<playerrules::Failure>();
    }

    void eachWayToPlayIsHeard_data()
    {
        QTest::addColumn<Way>("way");
        QTest::addColumn<QString>("mode");
        QTest::addColumn<double>("toneSeconds");
        QTest::addColumn<int>("sounds");  // exactly this many, but for the endless repeat: at least
        QTest::newRow("first play") << Way::FirstPlay << QString() << 0.6 << 1;
        QTest::newRow("stop, then play") << Way::StopThenPlay << QString() << 2.0 << 2;
        QTest::newRow("play again after the end") << Way::AgainAfterEnd << QString() << 0.6 << 2;
        QTest::newRow("configuration's play after a play") << Way::ConfigurationPlay << QString() << 0.6 << 2;
        QTest::newRow("repeat stored at start, 5 s") << Way::RepeatStored << QStringLiteral("2") << 0.6 << 3;
        QTest::newRow("play 3 times") << Way::ThreeTimes << QString() << 0.6 << 3;
        QTest::newRow("queue click after a picker play") << Way::QueueAfterPicker << QString() << 0.6 << 2;
        // Paused, resumed and sent to the end by the keyboard before the resume has settled.
        QTest::newRow("sent to the end while resuming") << Way::SentToTheEnd << QString() << 11.0 << 2;
    }
    void eachWayToPlayIsHeard()
    {
        QFETCH(Way, way);
        QFETCH(QString, mode);
        QFETCH(double, toneSeconds);
        QFETCH(int, sounds);
        soundserver::Server server;
        QVERIFY2(server.running(), qPrintable(server.error()));
        Recorder rec(server);
        QVERIFY(rec.start());

        Listening p(mode);
        QVERIFY(p.beep(PickerFolder + QStringLiteral("uno.wav"), toneSeconds, 0.4));
        QVERIFY(p.beep(QStringLiteral("C:\\cola.wav"), 0.6, 0.4, 1000.0));
        QVERIFY(p.open());

        if (way == Way::ThreeTimes)
            STEP(p.acceptPlayCount(3));
        STEP(pickAndPlay(p, QStringLiteral("uno.wav")));
        switch (way) {
        case Way::FirstPlay:
        case Way::ThreeTimes:
            QTRY_COMPARE_WITH_TIMEOUT(p.ends->count(), 1, Wait);
            HEARD(soundsHeard(rec, sounds));
            break;
        case Way::StopThenPlay:
            HEARD(soundingNow(rec, Second / 4));
            QTest::mouseClick(p.transport("cmddetener"), Qt::LeftButton);
            HEARD(silentNow(rec, Second / 4));
            QTest::mouseClick(p.transport("cmdreproducirpausa"), Qt::LeftButton);
            QTRY_COMPARE_WITH_TIMEOUT(p.ends->count(), 1, Wait);
            HEARD(soundsHeard(rec, 2));
            break;
        case Way::AgainAfterEnd:
            QTRY_COMPARE_WITH_TIMEOUT(p.ends->count(), 1, Wait);
            QTest::mouseClick(p.transport("cmdreproducirpausa"), Qt::LeftButton);
            QTRY_COMPARE_WITH_TIMEOUT(p.ends->count(), 2, Wait);
            HEARD(soundsHeard(rec, 2));
            break;
        case Way::ConfigurationPlay: {
            QTRY_COMPARE_WITH_TIMEOUT(p.ends->count(), 1, Wait);
            QTest::mouseClick(p.main->form()->cmdrepconfiguracion, Qt::LeftButton);
            frmrepconfig* w = p.ctx.windows->find<frmrepconfig>();
            QVERIFY(w);
            QTest::mouseClick(w->form()->btnplay2, Qt::LeftButton);
            QTRY_COMPARE_WITH_TIMEOUT(p.ends->count(), 2, Wait);
            HEARD(soundsHeard(rec, 2));
            break;
        }
        case Way::RepeatStored: {
            // Five seconds of recording from the first sound on.
            QTRY_VERIFY_WITH_TIMEOUT(!rec.heard().sounds.isEmpty(), Wait);
            const qint64 first = rec.heard().sounds.first().start;
            QTRY_VERIFY_WITH_TIMEOUT(rec.frames() >= first + 5 * Second, Wait);
            break;
        }
        case Way::SentToTheEnd: {
            HEARD(soundingNow(rec, Second / 4));
            QToolButton* playPause = p.transport("cmdreproducirpausa");
            p.main->activateWindow();
            QVERIFY(QTest::qWaitForWindowActive(p.main));
            playPause->setFocus(Qt::TabFocusReason);
            QTest::keyClick(playPause, Qt::Key_Space);
            QTRY_COMPARE_WITH_TIMEOUT(p.realPlayer->state(), GstMediaPlayer::State::Paused, Wait);
            HEARD(silentNow(rec, Second / 4));
            QTest::keyClick(playPause, Qt::Key_Space);
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            QWidget* slider = QApplication::focusWidget();
            QVERIFY(slider);
            QCOMPARE(slider->objectName(), QStringLiteral("sldposicion"));
            // Five seconds a step: the third lands on the end.
            for (int i = 0; i < 3; ++i)
                QTest::keyClick(slider, Qt::Key_Right);
            // The play ends there and falls silent; the next one starts from the top.
            QCOMPARE(p.ends->count(), 1);
            QCOMPARE(p.realPlayer->state(), GstMediaPlayer::State::Stopped);
            HEARD(silentNow(rec, Second / 2));
            QTest::mouseClick(playPause, Qt::LeftButton);
            HEARD(soundingNow(rec, Second / 2));
            QVERIFY2(p.realPlayer->positionMs() < 5000, qPrintable(QString::number(p.realPlayer->positionMs())));
            p.realPlayer->stop();
            break;
        }
        case Way::QueueAfterPicker:
            QTRY_COMPARE_WITH_TIMEOUT(p.ends->count(), 1, Wait);
            STEP(clickItem(p.main->form()->File1, QStringLiteral("cola.wav"), true));
            QCOMPARE(rowCount(p.main->form()->List1), 1);
            STEP(clickItem(p.main->form()->List1, QStringLiteral("cola.wav")));
            QTRY_COMPARE_WITH_TIMEOUT(p.ends->count(), 2, Wait);
            HEARD(soundsHeard(rec, 2));
            break;
        }

        const Heard heard = rec.heard();
        const QString said = heard.describe();
        qInfo("%s", qPrintable(said));
        if (way == Way::RepeatStored) {
            const qint64 until = heard.sounds.first().start + 5 * Second;
            const auto within = std::count_if(heard.sounds.begin(), heard.sounds.end(),
                                              [until](const Heard::Sound& s) { return s.start < until; });
            QVERIFY2(within >= sounds, qPrintable(said));
            QCOMPARE(p.realPlayer->state(), GstMediaPlayer::State::Playing);
            p.realPlayer->stop();
        } else if (way == Way::SentToTheEnd) {
            // The first play may be heard in two parts, either side of the pause.
            QVERIFY2(heard.sounds.size() >= sounds, qPrintable(said));
        } else {
            QVERIFY2(heard.sounds.size() == sounds, qPrintable(said));
        }
        // Half-scale sine on both sides: -9 dB full scale.
        QVERIFY2(std::abs(heard.leftDb + 9.03) < 1.0 && std::abs(heard.rightDb + 9.03) < 1.0, qPrintable(said));
        QVERIFY2(std::abs(heard.sounds.first().frequency - 440) < 20, qPrintable(said));
        if (way == Way::QueueAfterPicker)
            QVERIFY2(std::abs(heard.sounds.last().frequency - 1000) < 30, qPrintable(said));
        QVERIFY2(p.ctx.dialogs.messages.isEmpty(), qPrintable(p.ctx.dialogs.messages.value(0).prompt));
    }

    // Plays that follow one another, on a tone with no silence of its own: a pause between two plays
    // is the player's, and is heard as one. The tone runs a whole second, long enough for the output's
    // stream to be given back and made again if a play went through the pipeline's start-up; five plays
    // in a row are listened to, not just the first one or two.
    void repeatsFollowWithoutAGap_data()
    {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<int>("count");
        QTest::newRow("\"Repetir\" stored") << QStringLiteral("2") << 1;
        QTest::newRow("played 5 times") << QString() << 5;
    }
    void repeatsFollowWithoutAGap()
    {
        QFETCH(QString, mode);
        QFETCH(int, count);
        constexpr int Plays = 5;
        constexpr qint64 LongestPause = Second * 15 / 100;
        soundserver::Server server;
        QVERIFY2(server.running(), qPrintable(server.error()));
        Recorder rec(server);
        QVERIFY(rec.start());
        Listening p(mode);
        QVERIFY(p.beep(PickerFolder + QStringLiteral("tono.wav"), 1.0, 0.0));
        QVERIFY(p.open());
        if (count > 1)
            STEP(p.acceptPlayCount(count));
        QSignalSpy plays(p.realPlayer, &MediaPlayerComponent::playStarted);
        STEP(pickAndPlay(p, QStringLiteral("tono.wav")));

        QTRY_VERIFY_WITH_TIMEOUT(!rec.heard().sounds.isEmpty(), Wait);
        if (count > 1) {
            QTRY_COMPARE_WITH_TIMEOUT(p.ends->count(), 1, Wait);
            HEARD(soundsHeard(rec, 1));
        } else {
            // Listened to until five plays have sounded in a row, the very first one among them.
            HEARD(soundingNow(rec, Plays * Second));
        }
        const Heard heard = rec.heard();
        const QString said = heard.describe();
        qInfo("%s", qPrintable(said));
        // No pause long enough to part two plays, and none longer than a moment inside.
        const Heard::Sound& sound = heard.sounds.last();
        QVERIFY2(sound.longestGap <= LongestPause, qPrintable(said));
        QVERIFY2(sound.end - sound.start >= Plays * Second - Second / 20, qPrintable(said));
        if (count > 1) {
            // Exactly five, all of them in one sound: a sixth play would sound a sixth second.
            QVERIFY2(heard.sounds.size() == 1, qPrintable(said));
            QVERIFY2(sound.end - sound.start < (Plays + 1) * Second - Second / 20, qPrintable(said));
            QCOMPARE(plays.count(), Plays);
        } else {
            // The first play joins the next as closely as any two later ones.
            QVERIFY2(heard.sounds.size() == 1, qPrintable(said));
            QVERIFY2(plays.count() >= Plays + 1, qPrintable(QString::number(plays.count())));
            QCOMPARE(p.realPlayer->state(), GstMediaPlayer::State::Playing);
            p.realPlayer->stop();
        }
        QVERIFY2(std::abs(sound.frequency - 440) < 20, qPrintable(said));
        QVERIFY2(p.ctx.dialogs.messages.isEmpty(), qPrintable(p.ctx.dialogs.messages.value(0).prompt));
    }

    // The panel's stop in "Repetir": pressed just as a play ends and the next one is on its way, or a
    // moment into that next play. The file is heard up to the place the stop took it from, and not a
    // moment more: neither a restart already queued nor sound the output was given before the stop.
    void stopDuringRepeatIsSilent_data()
    {
        QTest::addColumn<int>("intoNextMs");  // how far into the next play the stop comes; 0: at the end
        QTest::newRow("at the end") << 0;
        QTest::newRow("into the next play") << 300;
    }
    void stopDuringRepeatIsSilent()
    {
        QFETCH(int, intoNextMs);
        constexpr int EndsBeforeStop = 2;
        soundserver::Server server;
        QVERIFY2(server.running(), qPrintable(server.error()));
        Recorder rec(server);
        QVERIFY(rec.start());
        Listening p(QStringLiteral("2"));
        QVERIFY(p.beep(PickerFolder + QStringLiteral("tono.wav"), 1.0, 0.0));
        QVERIFY(p.open());
        qint64 playedMs = -1;  // how much of the file had been played when the stop came
        const auto stop = [&] {
            playedMs = EndsBeforeStop * 1000 + (intoNextMs > 0 ? p.realPlayer->positionMs() : 0);
            QTest::mouseClick(p.transport("cmddetener"), Qt::LeftButton);
        };
        // The repeat mode hears of the end before this does, and has asked for the next play already.
        connect(p.realPlayer, &MediaPlayerComponent::endOfStream, this, [&] {
            if (intoNextMs == 0 && p.ends->count() == EndsBeforeStop)
                stop();
        });
        STEP(pickAndPlay(p, QStringLiteral("tono.wav")));
        QTRY_COMPARE_WITH_TIMEOUT(p.ends->count(), EndsBeforeStop, Wait);
        if (intoNextMs > 0) {
            QTRY_VERIFY_WITH_TIMEOUT(p.realPlayer->positionMs() >= intoNextMs, Wait);
            stop();
        }
        QVERIFY(playedMs >= 0);
        QCOMPARE(p.realPlayer->state(), GstMediaPlayer::State::Stopped);
        // Long enough after the stop for a stream started anew to have sounded.
        const qint64 stoppedAt = rec.frames();
        QTRY_VERIFY_WITH_TIMEOUT(rec.frames() >= stoppedAt + 3 * Second, Wait);
        const Heard heard = rec.heard();
        const QString said = QStringLiteral("%1 ms played; %2").arg(playedMs).arg(heard.describe());
        qInfo("%s", qPrintable(said));
        QVERIFY2(!heard.sounds.isEmpty(), qPrintable(said));
        // Everything heard lies within what was played, the moment the output takes to fall silent
        // allowed for. Counted in recorded frames of sound, a click after the last sound among them: the
        // pauses between plays are not the file's, and grow as the machine is busier (the output of a
        // sound server just started takes its first stream at its long latency).
        qint64 soundFrames = heard.lastLoudEnd - heard.sounds.last().end;
        for (const Heard::Sound& s : heard.sounds)
            soundFrames += s.end - s.start;
        const qint64 allowance = EndsBeforeStop * Second * 15 / 100 + Second * 3 / 10;
        QVERIFY2(soundFrames <= playedMs * Second / 1000 + allowance, qPrintable(said));
        QCOMPARE(p.realPlayer->state(), GstMediaPlayer::State::Stopped);
        QCOMPARE(p.ends->count(), EndsBeforeStop);
    }

    // The level a desktop mixer sets over the media controls is what comes out: half way up the
    // slider is an eighth of the gain, 18 dB down.
    void aLevelSetFromTheDesktopIsHeard()
    {
        soundserver::Server server;
        QVERIFY2(server.running(), qPrintable(server.error()));
        Recorder rec(server);
        QVERIFY(rec.start());
        PrivateBus bus;
        QVERIFY(bus.running());

        Listening p;
        QVERIFY(p.beep(PickerFolder + QStringLiteral("uno.wav"), 0.6, 0.4));
        QVERIFY(p.open());
        MprisService* service = desktopsession::publish(p.main, bus.connect());
        QVERIFY(service->registered());
        QDBusMessage set =
            QDBusMessage::createMethodCall(service->serviceName(), MprisService::objectPath(),
                                           QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Set"));
        set.setArguments({QStringLiteral("org.mpris.MediaPlayer2.Player"), QStringLiteral("Volume"),
                          QVariant::fromValue(QDBusVariant(0.5))});
        QCOMPARE(bus.connect().call(set, QDBus::BlockWithGui).type(), QDBusMessage::ReplyMessage);

        STEP(pickAndPlay(p, QStringLiteral("uno.wav")));
        QTRY_COMPARE_WITH_TIMEOUT(p.ends->count(), 1, Wait);
        HEARD(soundsHeard(rec, 1));
        const Heard heard = rec.heard();
        const QString said = heard.describe();
        // Half-scale sine, -9 dB full scale, then 18 dB down.
        QVERIFY2(std::abs(heard.leftDb + 27.09) < 1.0 && std::abs(heard.rightDb + 27.09) < 1.0, qPrintable(said));
    }

    // The ear itself: a tone reads as its own pitch wherever it starts against the analysis' windows.
    // A 1000 Hz tone fits its windows exactly, so a crossing between two windows used to be missed in
    // all of them at once.
    void theEarReadsAToneAtAnyPhase_data()
    {
        QTest::addColumn<double>("frequency");
        QTest::newRow("440 Hz") << 440.0;
        QTest::newRow("1000 Hz, ten periods to a window") << 1000.0;
        QTest::newRow("3000 Hz") << 3000.0;
    }
    void theEarReadsAToneAtAnyPhase()
    {
        QFETCH(double, frequency);
        const qint64 tone = Second * 6 / 10;
        // Every start across one period, to the frame.
        for (int startAt = 0; startAt < int(Second / frequency) + 1; ++startAt) {
            QByteArray samples(int((Second + tone) * 4), '\0');
            auto* s = reinterpret_cast<qint16*>(samples.data());
            for (qint64 f = 0; f < tone; ++f) {
                const auto v = qint16(std::lround(16384 * std::sin(2 * M_PI * frequency * double(f) / Second)));
                s[(Second / 2 + startAt + f) * 2] = v;
                s[(Second / 2 + startAt + f) * 2 + 1] = v;
            }
            const Heard heard = soundserver::analyse(samples);
            QVERIFY2(heard.sounds.size() == 1, qPrintable(heard.describe()));
            QVERIFY2(std::abs(heard.sounds.first().frequency - frequency) < frequency / 200,
                     qPrintable(QStringLiteral("from frame %1: %2").arg(startAt).arg(heard.describe())));
        }
    }

    // Once a file has played, the default output keeps one silent stream of the program's, corked, from
    // file to file: a server output that has a stream open stays on the short buffer the streams ask
    // for, and a new file's stream is heard at once instead of after the seconds a null or network
    // output runs ahead with nothing open. Nothing of it is ever heard, and it goes with the program.
    void theOutputIsHeldFromFileToFile()
    {
        soundserver::Server server;
        QVERIFY2(server.running(), qPrintable(server.error()));
        Recorder rec(server);
        QVERIFY(rec.start());
        {
            Listening p;
            QVERIFY(p.beep(PickerFolder + QStringLiteral("uno.wav"), 0.6, 0.4));
            QVERIFY(p.beep(QStringLiteral("C:\\cola.wav"), 0.6, 0.4, 1000.0));
            QVERIFY(p.open());
            QVERIFY2(heldStreams().isEmpty(), qPrintable(describe(serverStreams())));
            STEP(pickAndPlay(p, QStringLiteral("uno.wav")));
            QTRY_COMPARE_WITH_TIMEOUT(p.ends->count(), 1, Wait);
            QTRY_VERIFY2_WITH_TIMEOUT(heldStreams().size() == 1, qPrintable(describe(serverStreams())), Wait);
            const ServerStream held = heldStreams().constFirst();
            QVERIFY2(held.corked && held.applicationName == QStringLiteral("TRAVOLEN"),
                     qPrintable(describe(serverStreams())));

            STEP(clickItem(p.main->form()->File1, QStringLiteral("cola.wav"), true));
            STEP(clickItem(p.main->form()->List1, QStringLiteral("cola.wav")));
            QTRY_COMPARE_WITH_TIMEOUT(p.ends->count(), 2, Wait);
            HEARD(soundsHeard(rec, 2));
            const QList<ServerStream> after = heldStreams();
            QVERIFY2(after.size() == 1 && after.first().index == held.index && after.first().corked,
                     qPrintable(describe(serverStreams())));
            const Heard heard = rec.heard();
            QVERIFY2(heard.sounds.size() == 2 && std::abs(heard.sounds.last().frequency - 1000) < 30,
                     qPrintable(heard.describe()));
        }
        QTRY_VERIFY2_WITH_TIMEOUT(serverStreams().isEmpty(), qPrintable(describe(serverStreams())), Wait);
    }

    // Stop and play again, twenty times over, on one file: every play sounds.
    void twentyStopPlayCycles()
    {
        soundserver::Server server;
        QVERIFY2(server.running(), qPrintable(server.error()));
        Recorder rec(server);
        QVERIFY(rec.start());
        Listening p;
        QVERIFY(p.beep(PickerFolder + QStringLiteral("largo.wav"), 30.0, 0.0));
        QVERIFY(p.open());
        STEP(pickAndPlay(p, QStringLiteral("largo.wav")));
        for (int cycle = 1; cycle <= 20; ++cycle) {
            HEARD(soundingNow(rec, Second / 5));
            QTest::mouseClick(p.transport("cmddetener"), Qt::LeftButton);
            HEARD(silentNow(rec, Second / 5));
            QVERIFY2(rec.heard().sounds.size() == cycle, qPrintable(rec.heard().describe()));
            QTest::mouseClick(p.transport("cmdreproducirpausa"), Qt::LeftButton);
        }
        HEARD(soundingNow(rec, Second / 5));
        QCOMPARE(rec.heard().sounds.size(), 21);
        QVERIFY2(p.ctx.dialogs.messages.isEmpty(), qPrintable(p.ctx.dialogs.messages.value(0).prompt));
        p.realPlayer->stop();
    }

    // No sound output at all: one clear message for each file the user tries, and the program goes on.
    void noSoundServer_data()
    {
        QTest::addColumn<int>("picks");
        QTest::addColumn<bool>("pressPlay");
        QTest::newRow("one pick") << 1 << false;
        QTest::newRow("one pick, then stop and play") << 1 << true;
        QTest::newRow("two picks") << 2 << false;
    }
    void noSoundServer()
    {
        QFETCH(int, picks);
        QFETCH(bool, pressPlay);
        soundserver::useNoServer();
        Listening p;
        QVERIFY(p.beep(PickerFolder + QStringLiteral("uno.wav"), 0.6, 0.4));
        QVERIFY(p.open());
        QSignalSpy failed(p.realPlayer, &GstMediaPlayer::failed);
        for (int pick = 1; pick <= picks; ++pick) {
            STEP(pickAndPlay(p, QStringLiteral("uno.wav")));
            QTRY_COMPARE_WITH_TIMEOUT(failed.count(), pick, Wait);
            if (pressPlay) {
                QTest::mouseClick(p.transport("cmddetener"), Qt::LeftButton);
                QTest::mouseClick(p.transport("cmdreproducirpausa"), Qt::LeftButton);
            }
            // Whatever the pipeline still had to say has been said by the time it is down.
            p.realPlayer->waitForWorker();
            QCoreApplication::processEvents();
            QCOMPARE(p.ctx.dialogs.messages.size(), pick);
            QVERIFY2(p.ctx.dialogs.messages.last().prompt.contains(
                         playerrules::failureReason(playerrules::Failure::NoDevice)),
                     qPrintable(p.ctx.dialogs.messages.last().prompt));
        }
        QCOMPARE(failed.count(), picks);
        QCOMPARE(p.realPlayer->state(), GstMediaPlayer::State::Stopped);
        // Still answers: the configuration window opens.
        QTest::mouseClick(p.main->form()->cmdrepconfiguracion, Qt::LeftButton);
        QVERIFY(p.ctx.windows->find<frmrepconfig>());
    }
};

QTEST_MAIN(TestHeard)
#include "tst_heard.moc"
