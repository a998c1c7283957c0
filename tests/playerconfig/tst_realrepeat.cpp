// The end-of-playback handling with the real GStreamer player, playing into the sink that CTest names
// (TRAVOLEN_AUDIO_SINK, a clocked fakesink): repeat mode really plays the file again, and a play count
// of two plays it twice and then stops.
#include "app/fmrencode.h"
#include "app/frminicio.h"
#include "fakes/fakes.h"
#include "platform/flatbutton.h"
#include "player/frmrepconfig.h"
#include "player/gstmediaplayer.h"
#include "soundfiles.h"
#include "ui_fmrencode.h"
#include "ui_frmrepconfig.h"

#include <QElapsedTimer>
#include <QRadioButton>
#include <QSignalSpy>
#include <QTest>

namespace {

constexpr double ToneSeconds = 1.0;

// The program up to its main window, on fakes but for the real player.
struct Program {
    TestContext ctx;
    fmrencode* main = nullptr;
    GstMediaPlayer* player = nullptr;
    QString tone;

    explicit Program(const QString& mode = QString())
    {
        if (!mode.isEmpty())
            ctx.settings.save(QStringLiteral("TRAVOLEN"), QStringLiteral("QUENTARIS"), QStringLiteral("Oseleccionada"),
                              mode);
        ctx.context.makePlayer = [this](QWidget* parent) -> MediaPlayerComponent* {
            player = GstMediaPlayer::create(ctx.context.dialogs,
                                            [this](const QString& path) { return ctx.files->toNative(path); }, parent);
            return player;
        };
        tone = QStringLiteral("C:\\tono.wav");
        soundfiles::writeToneWav(ctx.native(tone), ToneSeconds);
        main = ctx.windows->get<fmrencode>();
        main->show();
    }
};

}  // namespace

class TestRealRepeat : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { travolenInitResources(); }

    void repeatPlaysAgain()
    {
        Program p(QStringLiteral("2"));
        QVERIFY(p.player);
        QSignalSpy ends(p.player, &MediaPlayerComponent::endOfStream);
        QVERIFY(p.player->setFileName(p.tone));
        // Each end of playback starts the file again, so the ends keep coming while it plays on.
        QTRY_VERIFY_WITH_TIMEOUT(ends.count() >= 2, 15000);
        QCOMPARE(p.player->state(), GstMediaPlayer::State::Playing);
        QCOMPARE(p.ctx.dialogs.messages.size(), 0);
        // The configuration window was built hidden by the first end, its buttons in their stopped look.
        frmrepconfig* w = p.ctx.windows->find<frmrepconfig>();
        QVERIFY(w);
        QVERIFY(!w->isVisible());
        QVERIFY(!w->form()->btnstop2->isEnabled());
        p.player->stop();
    }

    void playTwiceThenStop()
    {
        Program p;
        QVERIFY(p.player);
        // The user chooses "Reproducir" 2 times and accepts.
        QTest::mouseClick(p.main->form()->cmdrepconfiguracion, Qt::LeftButton);
        frmrepconfig* w = p.ctx.windows->find<frmrepconfig>();
        QVERIFY(w);
        auto* f = w->form();
        QTest::mouseClick(f->Option1, Qt::LeftButton, {}, QPoint(6, f->Option1->height() / 2));
        f->Text1->setFocus();
        QTest::keyClick(f->Text1, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClicks(f->Text1, QStringLiteral("2"));
        QTest::mouseClick(f->btnaceptar, Qt::LeftButton);
        QCOMPARE(p.player->playCount(), 2);

        QSignalSpy ends(p.player, &MediaPlayerComponent::endOfStream);
        QSignalSpy sounding(p.player, &GstMediaPlayer::firstBuffer);
        QVERIFY(p.player->setFileName(p.tone));
        QTRY_VERIFY_WITH_TIMEOUT(sounding.count() >= 1, 10000);
        QElapsedTimer clock;
        clock.start();
        QTRY_VERIFY_WITH_TIMEOUT(ends.count() == 1, 15000);
        const qint64 elapsed = clock.elapsed();
        // The output runs on its own clock: two plays cannot end sooner than the file lasts twice. (How
        // many plays ran exactly is counted on the recorded output in the engine's own tests.)
        QVERIFY2(elapsed >= qint64(2 * ToneSeconds * 900), qPrintable(QString::number(elapsed)));
        QCOMPARE(p.player->state(), GstMediaPlayer::State::Stopped);
        // Not in repeat mode: it stays stopped.
        QTest::qWait(int(ToneSeconds * 1500));
        QCOMPARE(ends.count(), 1);
        QCOMPARE(p.player->state(), GstMediaPlayer::State::Stopped);
    }
};

QTEST_MAIN(TestRealRepeat)
#include "tst_realrepeat.moc"
