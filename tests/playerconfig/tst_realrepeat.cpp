// The end-of-playback handling with the real GStreamer player, playing into the sink that CTest names
// (TRAVOLEN_AUDIO_SINK, a clocked fakesink): repeat mode really plays the file again, and a play count
// of two plays it twice and then stops.
#include "app/fmrencode.h"
#include "app/frminicio.h"
#include "fakes/fakes.h"
#include "fakes/program.h"
#include "platform/flatbutton.h"
#include "player/frmrepconfig.h"
#include "player/gstmediaplayer.h"
#include "soundfiles.h"
#include "ui_fmrencode.h"
#include "ui_frmrepconfig.h"

#include <QRadioButton>
#include <QSignalSpy>
#include <QTest>

namespace {

constexpr double ToneSeconds = 1.0;

const QString Tone = QStringLiteral("C:\\tono.wav");

// The program up to its main window, on fakes but for the real player, with a tone to play.
struct ToneProgram : Program {
    explicit ToneProgram(const QString& mode = QString())
        : Program(
            [&mode](TestContext& ctx) {
                storeRepeatMode(ctx, mode);
                soundfiles::writeToneWav(ctx.native(Tone), ToneSeconds);
            },
            Player::Real)
    {}
};

}  // namespace

class TestRealRepeat : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { travolenInitResources(); }

    void repeatPlaysAgain()
    {
        ToneProgram p(QStringLiteral("2"));
        QVERIFY(p.realPlayer);
        QSignalSpy ends(p.realPlayer, &MediaPlayerComponent::endOfStream);
        QVERIFY(p.realPlayer->setFileName(Tone));
        // Each end of playback starts the file again, so the ends keep coming while it plays on.
        QTRY_VERIFY_WITH_TIMEOUT(ends.count() >= 2, 15000);
        QCOMPARE(p.realPlayer->state(), GstMediaPlayer::State::Playing);
        QCOMPARE(p.ctx.dialogs.messages.size(), 0);
        // The configuration window was built hidden by the first end, its buttons in their stopped look.
        frmrepconfig* w = p.ctx.windows->find<frmrepconfig>();
        QVERIFY(w);
        QVERIFY(!w->isVisible());
        QVERIFY(!w->form()->btnstop2->isEnabled());
        p.realPlayer->stop();
    }

    void playTwiceThenStop()
    {
        ToneProgram p;
        QVERIFY(p.realPlayer);
        // The user chooses "Reproducir" 2 times and accepts.
        p.acceptPlayCount(2);
        QVERIFY(!QTest::currentTestFailed());
        QCOMPARE(p.realPlayer->playCount(), 2);

        QSignalSpy ends(p.realPlayer, &MediaPlayerComponent::endOfStream);
        QSignalSpy started(p.realPlayer, &MediaPlayerComponent::playStarted);
        QVERIFY(p.realPlayer->setFileName(Tone));
        QTRY_VERIFY_WITH_TIMEOUT(ends.count() == 1, 15000);
        // Two plays, then the one end. (That the second play really sounds is checked on the recorded
        // output in the engine's own tests.)
        QCOMPARE(started.count(), 2);
        QCOMPARE(p.realPlayer->state(), GstMediaPlayer::State::Stopped);
        // Not in repeat mode: it stays stopped.
        QTest::qWait(int(ToneSeconds * 1500));
        QCOMPARE(ends.count(), 1);
        QCOMPARE(started.count(), 2);
        QCOMPARE(p.realPlayer->state(), GstMediaPlayer::State::Stopped);
    }
};

QTEST_MAIN(TestRealRepeat)
#include "tst_realrepeat.moc"
