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
#include "ui_fmrencode.h"
#include "ui_frmarchivorep.h"
#include "ui_frmrepconfig.h"
#include "viewrows.h"

#include <QDBusMessage>
#include <QDBusVariant>
#include <QDir>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>
#include <cmath>

using soundserver::Heard;
using soundserver::Recorder;
Q_DECLARE_METATYPE(playerrules::Failure)

#define HEARD(condition) QVERIFY2(condition, qPrintable(rec.heard().describe()))
// Helpers that check with QVERIFY leave only themselves on a failure; the test stops too.
#define STEP(call)                                                                                                     \
    do {                                                                                                               \
        call;                                                                                                          \
        if (QTest::currentTestFailed())                                                                                \
            return;                                                                                                    \
    } while (false)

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

enum class Way {
    FirstPlay,
    StopThenPlay,
    AgainAfterEnd,
    ConfigurationPlay,
    RepeatStored,
    ThreeTimes,
    QueueAfterPicker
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
