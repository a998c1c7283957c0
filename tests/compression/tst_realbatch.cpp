/*
 * Drives the main window through real LAME encodes of generated WAV files and checks the MP3s on
 * disk, the messages and the progress bar. Each test fills a TestContext with an encoder factory
 * before it shows the window, then queues files and clicks cmdencode. The first test swaps in Qt
 * timers and lets the event loop carry the batch to its notice. The second keeps fake timers and
 * fires them by hand, so it can read the tick and the bar's maximum right after the start.
 */
#include "app/fmrencode.h"
#include "app/frminicio.h"
#include "compression/compressionqueue.h"
#include "compression/frmcompterm.h"
#include "encoder/lameencoder.h"
#include "encoder/wavlengthprober.h"
#include "fakes/fakes.h"
#include "mp3read.h"
#include "musicwav.h"
#include "platform/flatbutton.h"
#include "ui_fmrencode.h"

#include <QDir>
#include <QFile>
#include <QProgressBar>
#include <QTest>
#include <sndfile.h>

#include <cmath>
#include <vector>

// One whole batch with the LAME component and real timers, from the start button to the notice.
class TestRealBatch : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { travolenInitResources(); }

    void realBatch_compressesEveryGoodFileAndNamesTheBrokenOne()
    {
        TestContext ctx;
        QtTimerFactory timers;
        ctx.context.timers = &timers;
        FileSystem* files = ctx.files.get();
        ctx.context.makeEncoder = [files] {
            return std::make_unique<LameEncoder>([files](const QString& p) { return files->toNative(p); });
        };
        // Three different lengths, so outputs swapped between files would fail the frame counts at
        // the end.
        const sf_count_t lengths[] = {44100, 66150, 22050};
        const QStringList names{QStringLiteral("uno.wav"), QStringLiteral("dos años.wav"), QStringLiteral("roto.wav"),
                                QStringLiteral("tres.wav")};
        // The broken file is queued third, ahead of a good one, so tres.mp3 only appears if the
        // batch goes on after the failure.
        ctx.touch(QStringLiteral("C:\\M\\roto.wav"), QByteArray("esto no es audio"));
        QVERIFY(writeMusicWav(ctx.native(QStringLiteral("C:\\M\\uno.wav")), lengths[0]));
        QVERIFY(writeMusicWav(ctx.native(QStringLiteral("C:\\M\\dos años.wav")), lengths[1]));
        QVERIFY(writeMusicWav(ctx.native(QStringLiteral("C:\\M\\tres.wav")), lengths[2]));

        fmrencode* w = ctx.windows->show<fmrencode>();
        QVERIFY(ctx.files->folderExists(QStringLiteral("C:\\TRAVOLEN MUSIC")));
        w->queue()->add(QStringLiteral("C:\\M"), names);
        QCOMPARE(w->queue()->count(), 4);

        bool noticeShown = false;
        // Set before the click so that the notice finds its handler. The cast relies on
        // frmcompterm being the one modal form this batch opens.
        ctx.dialogs.onModal = [&](QWidget* notice) {
            noticeShown = true;
            QTest::mouseClick(static_cast<frmcompterm*>(notice)->cmdaceptar, Qt::LeftButton);
        };
        QTest::mouseClick(w->form()->cmdencode, Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(noticeShown, 60000);

        // The file that failed has left the queue too, and the single message gives its full path.
        QCOMPARE(w->queue()->count(), 0);
        QCOMPARE(ctx.dialogs.messages.size(), 1);
        QVERIFY(ctx.dialogs.messages[0].prompt.contains(QStringLiteral("C:\\M\\roto.wav")));
        QVERIFY(!ctx.dialogs.messages[0].prompt.contains(QStringLiteral("uno.wav")));
        const QString out = ctx.native(QStringLiteral("C:\\TRAVOLEN MUSIC"));
        // The counts must match exactly, so no encoder delay or padding may remain in what is
        // decoded.
        QCOMPARE(decode(out + QStringLiteral("/uno.mp3")).frames(), lengths[0]);
        QCOMPARE(decode(out + QStringLiteral("/dos años.mp3")).frames(), lengths[1]);
        QCOMPARE(decode(out + QStringLiteral("/tres.mp3")).frames(), lengths[2]);
        QVERIFY(!QFile::exists(out + QStringLiteral("/roto.mp3")));
        QCOMPARE(QDir(out).entryList(QDir::Files | QDir::Hidden).size(), 3);  // no temporary file left behind
    }

    // With the file's length read while it waited in the queue, the start reads set ticks of 20 ms or
    // more and a bar that ends when the file is expected to: its own length at the measured speed.
    void start_sizesTheBarOnTheQueuedFilesLength()
    {
        TestContext ctx;
        FileSystem* files = ctx.files.get();
        WavLengthProber lengths([files](const QString& p) { return files->toNative(p); });
        ctx.context.lengths = &lengths;
        // The factory gives the encoder away and keeps this pointer for the test. It must have run
        // before the throughput wait below reads it.
        LameEncoder* encoder = nullptr;
        ctx.context.makeEncoder = [&] {
            auto made =
                std::make_unique<LameEncoder>([files](const QString& p) { return files->toNative(p); }, &lengths);
            encoder = made.get();
            return made;
        };
        const sf_count_t frames = 44100 * 2;
        QVERIFY(QDir().mkpath(ctx.native(QStringLiteral("C:\\M"))));
        QVERIFY(writeMusicWav(ctx.native(QStringLiteral("C:\\M\\larga.wav")), frames));

        fmrencode* w = ctx.windows->show<fmrencode>();
        w->modo = 1;  // stereo kept: two channels to encode
        w->queue()->add(QStringLiteral("C:\\M"), {QStringLiteral("larga.wav")});
        // Both waits come before the click, because the estimate needs the file's length and a
        // measured speed.
        QTRY_VERIFY(lengths.lookup(QStringLiteral("C:\\M\\larga.wav")).has_value());
        QTRY_VERIFY_WITH_TIMEOUT(encoder->throughput() > 0, 20000);
        encoder->setDownMixOff(true);  // as the start routine will set it, for the estimate below
        const double expectedMs = encoder->expectedEncodeMs(*lengths.lookup(QStringLiteral("C:\\M\\larga.wav")));
        QVERIFY(expectedMs > 0);

        QTest::mouseClick(w->form()->cmdencode, Qt::LeftButton);
        FakeTimer* ticker = static_cast<FakeTimer*>(w->Timer1());
        QVERIFY(ticker->ticking());
        QVERIFY2(ticker->interval() >= 20, qPrintable(QString::number(ticker->interval())));
        const int bar = w->form()->ProgressBar1->maximum();
        QCOMPARE(double(w->batchDriver()->progressMaximum()), double(bar));
        // Whole ticks can miss the estimate by up to one interval. With 20 ms ticks and 1010 ms
        // expected, a bar of 50 (1000 ms) or 51 (1020 ms) passes.
        QVERIFY2(std::abs(double(bar) * ticker->interval() - expectedMs) <= ticker->interval(),
                 qPrintable(QStringLiteral("%1 x %2 ms for %3 ms").arg(bar).arg(ticker->interval()).arg(expectedMs)));

        bool noticeShown = false;
        ctx.dialogs.onModal = [&](QWidget*) { noticeShown = true; };
        // Each evaluation fires the timer once, so the polling itself moves the batch on until the
        // ticker stops. Timer2 is then fired by hand to bring up the notice.
        QTRY_VERIFY_WITH_TIMEOUT(!ticker->fire() || !ticker->ticking(), 30000);
        QVERIFY(static_cast<FakeTimer*>(w->Timer2())->fire());
        QVERIFY(noticeShown);
    }
};

QTEST_MAIN(TestRealBatch)
#include "tst_realbatch.moc"
