// The real MP3 encoder's progress statuses: the bar sized on the files done so far, or on each file's
// own length and the speed measured on this machine.

#include "batch/batchrules.h"
#include "encoder/encodespeed.h"
#include "encoder/lamecalibration.h"
#include "encodertest.h"
#include "fakes/fakes.h"

#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <cmath>

// A file that ended, as the speed model is told of it.
struct DoneFile {
    double channelSeconds;
    int parts;
    double wallSeconds;
};
using DoneFiles = QList<DoneFile>;
Q_DECLARE_METATYPE(DoneFiles)

class TestEncoderProgress : public QObject {
    Q_OBJECT

private slots:
    void startStatusFollowsTheFilesDoneSoFar_data();
    void startStatusFollowsTheFilesDoneSoFar();
    void startStatusFollowsTheHintedLength_data();
    void startStatusFollowsTheHintedLength();
    void speedModelFollowsWhatWasMeasured_data();
    void speedModelFollowsWhatWasMeasured();
};

void TestEncoderProgress::startStatusFollowsTheFilesDoneSoFar_data()
{
    QTest::addColumn<bool>("withHints");
    QTest::newRow("no hints at all") << false;
    QTest::newRow("hints that do not know the file") << true;
}

void TestEncoderProgress::startStatusFollowsTheFilesDoneSoFar()
{
    // Without the file's length the bar is sized on what the files before it took.
    QFETCH(bool, withHints);
    QTemporaryDir dir;
    const QString shortWav = dir.filePath(QStringLiteral("short.wav"));
    const QString longWav = dir.filePath(QStringLiteral("long.wav"));
    QVERIFY(writeWav(shortWav, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 2, 44100, 0.2));
    QVERIFY(writeWav(longWav, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 2, 44100, 20.0, {}, true));

    FakeLengthHints hints;
    LameEncoder afterShort({}, withHints ? &hints : nullptr);
    LameEncoder afterLong({}, withHints ? &hints : nullptr);
    afterShort.setDownMixOff(true);
    afterLong.setDownMixOff(true);
    const Run first = encode(afterShort, shortWav, dir.filePath(QStringLiteral("a.mp3")));
    encode(afterLong, longWav, dir.filePath(QStringLiteral("b.mp3")));
    const Run a = encode(afterShort, shortWav, dir.filePath(QStringLiteral("c.mp3")));
    const Run b = encode(afterLong, shortWav, dir.filePath(QStringLiteral("d.mp3")));
    const auto barMs = [](const Run& r) { return double(r.second) * batch::tickInterval(r.first); };
    for (const Run& r : {first, a, b}) {
        QCOMPARE(kindName(r.outcome.kind), "Compressed");
        QVERIFY2(batch::tickInterval(r.first) >= 20, qPrintable(QString::number(r.first)));
        QVERIFY(r.second >= 1 && r.second <= 32767);
        QCOMPARE(r.third, r.second);
    }
    QVERIFY2(barMs(b) > 2 * barMs(a), qPrintable(QStringLiteral("%1 vs %2").arg(barMs(b)).arg(barMs(a))));
}

void TestEncoderProgress::startStatusFollowsTheHintedLength_data()
{
    QTest::addColumn<int>("channels");
    QTest::addColumn<int>("rate");
    QTest::addColumn<double>("seconds");
    QTest::addColumn<bool>("downMixOff");
    QTest::addColumn<double>("channelSeconds");  // what LAME will have to encode
    QTest::addColumn<int>("instances");
    QTest::addColumn<double>("share");  // of one instance's time the file takes

    QTest::newRow("stereo kept") << 2 << 44100 << 90.0 << true << 180.0 << 1 << 1.0;
    QTest::newRow("stereo down-mixed") << 2 << 44100 << 90.0 << false << 90.0 << 1 << 1.0;
    QTest::newRow("mono, down-mix off") << 1 << 22050 << 90.0 << true << 90.0 << 1 << 1.0;
    QTest::newRow("six channels kept as stereo") << 6 << 48000 << 30.0 << true << 60.0 << 1 << 1.0;
    QTest::newRow("a second") << 2 << 44100 << 1.0 << true << 2.0 << 1 << 1.0;
    // Ten days of stereo: ticks slow down so that the bar's steps still fit in 16 bits.
    QTest::newRow("ten days") << 2 << 44100 << 864000.0 << true << 1728000.0 << 1 << 1.0;
    // On two cores a long file takes about half the time; a short one is not split.
    QTest::newRow("stereo kept, two cores") << 2 << 44100 << 90.0 << true << 180.0 << 2 << 0.68;
    QTest::newRow("a second, two cores") << 2 << 44100 << 1.0 << true << 2.0 << 2 << 1.0;
}

void TestEncoderProgress::startStatusFollowsTheHintedLength()
{
    QFETCH(int, channels);
    QFETCH(int, rate);
    QFETCH(double, seconds);
    QFETCH(bool, downMixOff);
    QFETCH(double, channelSeconds);
    QFETCH(int, instances);
    QFETCH(double, share);
    QTemporaryDir dir;
    const QString wav = dir.filePath(QStringLiteral("a.wav"));
    QVERIFY(writeWav(wav, SF_FORMAT_WAV | SF_FORMAT_PCM_16, channels, rate, 0.5));
    FakeLengthHints hints;
    hints.lengths[wav] = AudioLength{qint64(seconds * rate), rate, channels};
    LameEncoder enc({}, &hints);
    enc.setInstances(unsigned(instances));
    enc.setDownMixOff(downMixOff);
    // The speed is measured in the background from construction on, one instance alone and then two at
    // once; the bar is sized only on what was measured, so the test waits for both.
    QTRY_VERIFY_WITH_TIMEOUT(enc.calibrated(), 60000);
    QVERIFY(enc.throughput() > 0);
    const double expectedMs = channelSeconds / enc.throughput() * 1000 * share;
    // A split file's share grows by what two instances at once lose against one alone, which the
    // calibration measures on this machine and holds within 1 to 2.
    const double slowestMs = instances > 1 && share < 1 ? 2 * expectedMs : expectedMs;

    QString out = dir.filePath(QStringLiteral("a.mp3"));
    enc.setFiles(wav, out);
    QVERIFY(enc.start());
    const qint32 first = enc.status();
    const qint32 second = enc.status();
    const qint32 third = enc.status();
    const int interval = batch::tickInterval(first);
    QVERIFY2(interval >= 20, qPrintable(QString::number(first)));
    QCOMPARE(third, second);
    QVERIFY(second >= 1 && second <= 32767);
    // The bar ends with the file, to within one tick.
    const double barMs = double(second) * interval;
    QVERIFY2(barMs >= expectedMs - std::max(interval, 1) && barMs <= slowestMs + std::max(interval, 1),
             qPrintable(QStringLiteral("%1 steps of %2 ms for %3 to %4 ms")
                            .arg(second)
                            .arg(interval)
                            .arg(expectedMs)
                            .arg(slowestMs)));
    // Every later status fits the 16 bits the driver narrows it to.
    qint32 highest = 0;
    waitForEnd(enc, [&highest](qint32 s) { highest = std::max(highest, s); });
    QVERIFY2(highest <= 32767, qPrintable(QString::number(highest)));
    QCOMPARE(kindName(enc.lastOutcome().kind), "Compressed");
}

void TestEncoderProgress::speedModelFollowsWhatWasMeasured_data()
{
    // The calibration encodes 10 channel-seconds; alone in 1 s unless said otherwise. A pair's wall
    // time is that of two instances at once over the same audio (0: not run).
    QTest::addColumn<double>("calibrationWall");
    QTest::addColumn<double>("pairWall");
    QTest::addColumn<DoneFiles>("done");
    QTest::addColumn<double>("seconds");  // of the next file, at 44100 Hz
    QTest::addColumn<int>("channels");
    QTest::addColumn<bool>("downMixOff");
    QTest::addColumn<int>("instances");
    QTest::addColumn<double>("expectedMs");
    QTest::addColumn<double>("fileMs");  // what a file of unknown length is given

    const DoneFiles none;
    QTest::newRow("nothing measured") << 0.0 << 0.0 << none << 60.0 << 2 << true << 1 << 0.0 << 2500.0;
    QTest::newRow("no length") << 1.0 << 0.0 << none << 0.0 << 2 << true << 1 << 0.0 << 2500.0;
    QTest::newRow("calibration, stereo kept") << 1.0 << 0.0 << none << 60.0 << 2 << true << 1 << 12000.0 << 2500.0;
    QTest::newRow("calibration, down-mixed") << 1.0 << 0.0 << none << 60.0 << 2 << false << 1 << 6000.0 << 2500.0;
    QTest::newRow("mono, down-mix off") << 1.0 << 0.0 << none << 60.0 << 1 << true << 1 << 6000.0 << 2500.0;
    QTest::newRow("six channels kept as stereo") << 1.0 << 0.0 << none << 60.0 << 6 << true << 1 << 12000.0 << 2500.0;
    // 40 channel-seconds in 3 s.
    QTest::newRow("files of one instance join the calibration")
        << 1.0 << 0.0 << DoneFiles{{30, 1, 2}} << 60.0 << 2 << true << 1 << 9000.0 << 2000.0;
    QTest::newRow("a file that made nothing says nothing")
        << 1.0 << 0.0 << DoneFiles{{0, 1, 5}} << 60.0 << 2 << true << 1 << 12000.0 << 2500.0;
    // Split over two cores: before the first split file, the share measured on two free cores.
    QTest::newRow("two free cores") << 1.0 << 0.0 << none << 60.0 << 2 << true << 2 << 8160.0 << 2500.0;
    QTest::newRow("two busy cores") << 1.0 << 1.5 << none << 60.0 << 2 << true << 2 << 12240.0 << 2500.0;
    QTest::newRow("a pair slower than twice one") << 1.0 << 5.0 << none << 60.0 << 2 << true << 2 << 16320.0 << 2500.0;
    QTest::newRow("a pair faster than one") << 1.0 << 0.5 << none << 60.0 << 2 << true << 2 << 8160.0 << 2500.0;
    QTest::newRow("too short to split") << 1.0 << 1.5 << none << 1.0 << 2 << true << 2 << 200.0 << 2500.0;
    // A split file's time is a share of one instance's, and not a measure of one instance's speed.
    QTest::newRow("after a split file") << 1.0 << 1.5 << DoneFiles{{120, 2, 6}} << 60.0 << 2 << true << 2 << 6000.0
                                        << 6000.0;
    QTest::newRow("after split files, the average share")
        << 1.0 << 0.0 << DoneFiles{{120, 2, 6}, {60, 2, 4.8}} << 60.0 << 2 << true << 2 << 7800.0 << 5400.0;
    QTest::newRow("a split file, then one instance")
        << 1.0 << 0.0 << DoneFiles{{120, 2, 6}, {30, 1, 2}} << 60.0 << 2 << false << 1 << 4500.0 << 4000.0;
}

void TestEncoderProgress::speedModelFollowsWhatWasMeasured()
{
    QFETCH(double, calibrationWall);
    QFETCH(double, pairWall);
    QFETCH(DoneFiles, done);
    QFETCH(double, seconds);
    QFETCH(int, channels);
    QFETCH(bool, downMixOff);
    QFETCH(int, instances);
    QFETCH(double, expectedMs);
    QFETCH(double, fileMs);

    EncodeSpeed speed;
    if (calibrationWall > 0) {
        const LameCalibration alone{10, calibrationWall};
        speed.addCalibration(alone);
        if (pairWall > 0)
            speed.addPairCalibration(alone, LameCalibration{10, pairWall});
    }
    for (const DoneFile& file : done)
        speed.addFile(file.channelSeconds, file.parts, file.wallSeconds);
    const AudioLength length{qint64(seconds * 44100), 44100, channels};
    const double ms = speed.expectedEncodeMs(length, downMixOff, unsigned(instances));
    QVERIFY2(std::abs(ms - expectedMs) < 1e-6, qPrintable(QString::number(ms)));
    QVERIFY2(std::abs(speed.expectedFileMs() - fileMs) < 1e-6, qPrintable(QString::number(speed.expectedFileMs())));
}

QTEST_GUILESS_MAIN(TestEncoderProgress)
#include "tst_encoderprogress.moc"
