// Files started ahead of their turn on cores the current file leaves free: they reach their
// destination only at their turn, are what the file encoded alone would be, are encoded afresh when
// anything changed in between, leave nothing behind when the batch stops, and never take more LAME
// instances than the encoder has.

#include "encoder/pendingfile.h"
#include "encodertest.h"

#include <QDir>
#include <QMap>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

using namespace Qt::StringLiterals;

namespace {

constexpr int kStereo = SF_FORMAT_WAV | SF_FORMAT_PCM_16;

UpcomingFile upcoming(const QString& input, const QString& output, qint16 bitRate = 160)
{
    return {input, output, bitRate, false, false, false};
}

// The lengths the queue would have read.
class Lengths : public AudioLengthHints {
public:
    void probe(const QString&) override {}
    std::optional<AudioLength> lookup(const QString& path) const override
    {
        return seconds.contains(path) ? std::optional(AudioLength{qint64(seconds.value(path) * 44100), 44100, 2})
                                      : std::nullopt;
    }
    QMap<QString, double> seconds;
};

// Reads the status as the driver's ticker does, until `n` files started ahead are done and wait.
void waitReadyAhead(LameEncoder& enc, int n)
{
    while (enc.filesReadyAhead() < n) {
        enc.status();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

// The MP3 one encoder with nothing ahead makes of `wav`.
QByteArray alone(const QString& wav, const QString& folder, int bitRate = 160)
{
    LameEncoder enc(PathMapper{}, nullptr, 2);
    enc.setBitRate(qint16(bitRate));
    const QString mp3 = QDir(folder).filePath(u"alone.mp3"_s);
    const Run r = encode(enc, wav, mp3);
    if (r.outcome.kind != EncodeOutcome::Kind::Compressed)
        return {};
    QByteArray bytes = readBytes(mp3);
    QFile::remove(mp3);
    return bytes;
}

}  // namespace

class TestEncoderAhead : public QObject {
    Q_OBJECT

private slots:
    void waitsForItsTurnAndIsTheFileAlone_data();
    void waitsForItsTurnAndIsTheFileAlone();
    void changeBeforeItsTurn_data();
    void changeBeforeItsTurn();
    void stopLeavesNothing_data();
    void stopLeavesNothing();
    void neverMoreInstancesThanItHas_data();
    void neverMoreInstancesThanItHas();
    void freedCoresAreTakenWithoutAStatusRead();
};

void TestEncoderAhead::waitsForItsTurnAndIsTheFileAlone_data()
{
    QTest::addColumn<bool>("stillEncoding");  // given while the file ahead is still encoded, or once done
    QTest::newRow("done ahead") << false;
    QTest::newRow("given while encoded ahead") << true;
}

// Ahead, the next MP3 is written to a pending file while the one that stood at its destination stays;
// given in its turn, the work is taken up as it is, encoded once in all, byte for byte the file alone.
void TestEncoderAhead::waitsForItsTurnAndIsTheFileAlone()
{
    QFETCH(bool, stillEncoding);
    QTemporaryDir dir;
    const QString a = dir.filePath(u"a.wav"_s);
    const QString b = dir.filePath(u"b.wav"_s);
    QVERIFY(writeWav(a, kStereo, 2, 44100, 1.0));
    QVERIFY(writeWav(b, kStereo, 2, 44100, 2.0, {"Canto", "Voz", {}, {}, {}, {}, {}}));
    const QString bMp3 = dir.filePath(u"b.mp3"_s);
    const QByteArray before("the MP3 that was here before");
    QVERIFY(writeBytes(bMp3, before));
    int writesAlone = 0;
    QByteArray expected;
    {
        LameEncoder enc(PathMapper{}, nullptr, 2);
        enc.setWriteWatch([&](const std::atomic<bool>&) { ++writesAlone; });
        const QString mp3 = dir.filePath(u"alone.mp3"_s);
        QCOMPARE(kindName(encode(enc, b, mp3).outcome.kind), "Compressed");
        expected = readBytes(mp3);
        QVERIFY(QFile::remove(mp3));
    }

    // Once b is ahead and the hold is on, its writes wait until the test lets go.
    std::mutex mutex;
    std::condition_variable changed;
    bool hold = false;
    bool letGo = false;
    int writes = 0;
    LameEncoder enc(PathMapper{}, nullptr, 2);
    enc.setWriteWatch([&](const std::atomic<bool>&) {
        std::unique_lock lock(mutex);
        if (!hold)
            return;
        ++writes;
        changed.notify_all();
        changed.wait(lock, [&] { return letGo; });
    });
    QString out = dir.filePath(u"a.mp3"_s);
    enc.setFiles(a, out);
    QVERIFY(enc.start());
    waitForEnd(enc);
    QCOMPARE(kindName(enc.lastOutcome().kind), "Compressed");
    {
        std::lock_guard lock(mutex);
        hold = true;
        letGo = !stillEncoding;
    }
    // Told during the hand-over: both instances are free.
    enc.setUpcoming({upcoming(b, bMp3)});
    if (stillEncoding) {
        std::unique_lock lock(mutex);
        QVERIFY(changed.wait_for(lock, std::chrono::seconds(120), [&] { return writes > 0; }));
    } else {
        waitReadyAhead(enc, 1);
    }
    QCOMPARE(readBytes(bMp3), before);  // not its turn yet

    QString given = bMp3;
    enc.setFiles(b, given);
    QVERIFY(enc.start());
    QCOMPARE(enc.filesAhead(), 0);
    {
        std::lock_guard lock(mutex);
        letGo = true;
    }
    changed.notify_all();
    waitForEnd(enc);
    QCOMPARE(kindName(enc.lastOutcome().kind), "Compressed");
    QCOMPARE(writes, writesAlone);  // taken up, not encoded again
    QVERIFY(readBytes(bMp3) == expected);
    QCOMPARE(filesIn(dir.path()), QStringList({u"a.mp3"_s, u"a.wav"_s, u"b.mp3"_s, u"b.wav"_s}));
}

enum class Change { SourceSameSize, SourceLonger, SourceRemoved, DestinationTaken, OtherBitRate, OtherDestination };

void TestEncoderAhead::changeBeforeItsTurn_data()
{
    QTest::addColumn<Change>("change");
    QTest::newRow("source rewritten, same size") << Change::SourceSameSize;
    QTest::newRow("source rewritten, longer") << Change::SourceLonger;
    QTest::newRow("source removed") << Change::SourceRemoved;
    QTest::newRow("destination taken") << Change::DestinationTaken;
    QTest::newRow("other bit rate") << Change::OtherBitRate;
    QTest::newRow("other destination") << Change::OtherDestination;
}

// Whatever changed between the look-ahead and the file's turn, what lands is what the file as it is
// then makes alone, or the failure it meets; never the work done ahead.
void TestEncoderAhead::changeBeforeItsTurn()
{
    QFETCH(Change, change);
    QTemporaryDir dir;
    const QString a = dir.filePath(u"a.wav"_s);
    const QString b = dir.filePath(u"b.wav"_s);
    QVERIFY(writeWav(a, kStereo, 2, 44100, 0.5));
    QVERIFY(writeWav(b, kStereo, 2, 44100, 1.5));
    const QString bMp3 = dir.filePath(u"b.mp3"_s);

    std::atomic<int> writes{0};
    LameEncoder enc(PathMapper{}, nullptr, 2);
    enc.setWriteWatch([&](const std::atomic<bool>&) { ++writes; });
    QString out = dir.filePath(u"a.mp3"_s);
    enc.setFiles(a, out);
    QVERIFY(enc.start());
    enc.setUpcoming({upcoming(b, bMp3)});
    waitForEnd(enc);
    waitReadyAhead(enc, 1);
    const int writesAhead = writes.load();

    QString target = bMp3;
    int bitRate = 160;
    switch (change) {
    case Change::SourceSameSize:
        QVERIFY(writeWav(b, kStereo, 2, 44100, 1.5, {}, true));
        break;
    case Change::SourceLonger:
        QVERIFY(writeWav(b, kStereo, 2, 44100, 2.5));
        break;
    case Change::SourceRemoved:
        QVERIFY(QFile::remove(b));
        break;
    case Change::DestinationTaken:
        QVERIFY(writeBytes(bMp3, "taken meanwhile"));
        break;
    case Change::OtherBitRate:
        bitRate = 128;
        break;
    case Change::OtherDestination:
        target = dir.filePath(u"otro.mp3"_s);
        break;
    }
    QVERIFY(enc.setBitRate(qint16(bitRate)));
    const Run r = encode(enc, b, target);
    QCOMPARE(enc.filesAhead(), 0);
    if (change == Change::SourceRemoved) {
        QCOMPARE(kindName(r.outcome.kind), "Failed");
        QVERIFY(!r.outcome.reason.isEmpty());
        QCOMPARE(filesIn(dir.path()), QStringList({u"a.mp3"_s, u"a.wav"_s}));
        return;
    }
    QCOMPARE(kindName(r.outcome.kind), "Compressed");
    QVERIFY(writes.load() > writesAhead);  // encoded afresh
    QVERIFY(readBytes(target) == alone(b, dir.path(), bitRate));
    QCOMPARE(QFileInfo::exists(bMp3), target == bMp3);
}

void TestEncoderAhead::stopLeavesNothing_data()
{
    QTest::addColumn<bool>("encoding");  // stopped while the file ahead is encoded, or once it waits
    QTest::addColumn<bool>("destroy");   // the window closes (the encoder goes) instead of "ALTO"
    QTest::newRow("stop while encoding ahead") << true << false;
    QTest::newRow("stop while waiting for its turn") << false << false;
    QTest::newRow("closed while encoding ahead") << true << true;
    QTest::newRow("closed while waiting for its turn") << false << true;
}

// "ALTO" or the end of the encoder throws away what was started ahead: its pending file (named here,
// so that it can be seen) goes, and nothing reaches a destination.
void TestEncoderAhead::stopLeavesNothing()
{
    QFETCH(bool, encoding);
    QFETCH(bool, destroy);
    PendingFile::setUnnamedAllowed(false);
    const auto unnamedBack = qScopeGuard([] { PendingFile::setUnnamedAllowed(true); });
    QTemporaryDir dir;
    const QString a = dir.filePath(u"a.wav"_s);
    const QString b = dir.filePath(u"b.wav"_s);
    QVERIFY(writeWav(a, kStereo, 2, 44100, 0.5));
    QVERIFY(writeWav(b, kStereo, 2, 44100, 3.0, {}, true));

    // While held, every write waits until its file is asked to stop: the stop then comes in the middle
    // of both files, whatever this machine's speed.
    std::mutex mutex;
    std::condition_variable changed;
    bool hold = encoding;
    int held = 0;
    auto enc = std::make_unique<LameEncoder>(PathMapper{}, nullptr, 2);
    enc->setWriteWatch([&](const std::atomic<bool>& stopRequested) {
        std::unique_lock lock(mutex);
        if (!hold)
            return;
        ++held;
        changed.notify_all();
        while (!stopRequested.load())
            changed.wait_for(lock, std::chrono::milliseconds(1));
    });
    QString out = dir.filePath(u"a.mp3"_s);
    enc->setFiles(a, out);
    QVERIFY(enc->start());
    enc->setUpcoming({upcoming(b, dir.filePath(u"b.mp3"_s))});
    if (encoding) {
        // The status reads, as the driver's ticks, are what let the encoder start the file ahead.
        for (bool both = false; !both;) {
            enc->status();
            std::unique_lock lock(mutex);
            both = changed.wait_for(lock, std::chrono::milliseconds(2), [&] { return held >= 2; });
        }
    } else {
        waitForEnd(*enc);
        waitReadyAhead(*enc, 1);
    }
    QCOMPARE(enc->filesAhead(), 1);
    QVERIFY(!filesIn(dir.path()).contains(u"b.mp3"_s));
    QVERIFY(filesIn(dir.path()).filter(u"~TRV"_s).size() >= 1);  // the file ahead is being written

    if (destroy) {
        enc.reset();
    } else {
        QVERIFY(enc->stop());
        QCOMPARE(enc->filesAhead(), 0);
        waitForEnd(*enc);
        // The workers thrown away go at their own pace; the status reads are what let the encoder see it.
        while (filesIn(dir.path()).filter(u"~TRV"_s).size() > 0) {
            enc->status();
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }
    const QStringList left = filesIn(dir.path());
    QVERIFY(!left.contains(u"b.mp3"_s));
    QCOMPARE(left.filter(u"~TRV"_s), QStringList());
    if (encoding)
        QVERIFY(!left.contains(u"a.mp3"_s));  // held too, so stopped before it was done
}

void TestEncoderAhead::neverMoreInstancesThanItHas_data()
{
    QTest::addColumn<int>("instances");
    QTest::addColumn<double>("seconds");  // the current file's length, stereo
    QTest::addColumn<int>("aheadWhileRunning");
    QTest::newRow("one instance") << 1 << 1.0 << 0;
    QTest::newRow("two, a short file on one") << 2 << 1.0 << 1;
    // Long enough for the second instance to write into the file too: it is held like the first.
    QTest::newRow("two, a long file split on both") << 2 << 40.0 << 0;
    QTest::newRow("three, a long file split on two") << 3 << 40.0 << 1;
    // The second instance keeps a part this short in memory for the first to write, and ends: its
    // core goes to the next file while the first instance is still held.
    QTest::newRow("two, the split's second instance ended") << 2 << 12.0 << 1;
}

// Files ahead take only the instances the current file leaves; once it is done, its own too.
void TestEncoderAhead::neverMoreInstancesThanItHas()
{
    QFETCH(int, instances);
    QFETCH(double, seconds);
    QFETCH(int, aheadWhileRunning);
    QTemporaryDir dir;
    const QString a = dir.filePath(u"a.wav"_s);
    QVERIFY(writeWav(a, kStereo, 2, 44100, seconds));
    // Known to be short, the files after it leave a long one both instances.
    Lengths lengths;
    lengths.seconds[a] = seconds;
    QList<UpcomingFile> next;
    for (int i = 0; i < 4; ++i) {
        const QString wav = dir.filePath(u"n%1.wav"_s.arg(i));
        QVERIFY(writeWav(wav, kStereo, 2, 44100, 0.3));
        lengths.seconds[wav] = 0.3;
        next << upcoming(wav, dir.filePath(u"n%1.mp3"_s.arg(i)));
        next.last().downMixOff = true;
    }

    // Every write is held until the test lets go: no file can end and free its instance meanwhile,
    // so the files started ahead are all the instances there were to spare.
    std::mutex mutex;
    std::condition_variable changed;
    bool letGo = false;
    int held = 0;
    LameEncoder enc(PathMapper{}, &lengths, unsigned(instances));
    enc.setDownMixOff(true);
    enc.setWriteWatch([&](const std::atomic<bool>&) {
        std::unique_lock lock(mutex);
        ++held;
        changed.notify_all();
        changed.wait(lock, [&] { return letGo; });
    });
    QString out = dir.filePath(u"a.mp3"_s);
    enc.setFiles(a, out);
    QVERIFY(enc.start());
    enc.setUpcoming(next);
    {
        std::unique_lock lock(mutex);
        QVERIFY(changed.wait_for(lock, std::chrono::seconds(120), [&] { return held >= 1; }));
    }
    // The status reads are what give the encoder its chance to start files (this test has no event loop).
    QTRY_VERIFY_WITH_TIMEOUT((enc.status(), enc.filesAhead() >= aheadWhileRunning), 120000);
    for (int i = 0; i < 20; ++i) {
        enc.status();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    const int ahead = enc.filesAhead();
    {
        std::lock_guard lock(mutex);
        letGo = true;
    }
    changed.notify_all();
    QCOMPARE(ahead, aheadWhileRunning);
    waitForEnd(enc);
    QCOMPARE(kindName(enc.lastOutcome().kind), "Compressed");
    QCOMPARE(enc.lastParts(), seconds > 10 && instances > 1 ? 2 : 1);
    // Its instances free now: as many files ahead as there are, up to twice the instances.
    waitReadyAhead(enc, std::min(2 * instances, 4));
}

// During the window's hand-over nothing reads the status for a while: a core that a file lets go of
// meanwhile (it ended, or it waits for its turn) still goes to the next file.
void TestEncoderAhead::freedCoresAreTakenWithoutAStatusRead()
{
    QTemporaryDir dir;
    QList<UpcomingFile> next;
    for (int i = 0; i < 5; ++i) {
        const QString wav = dir.filePath(u"n%1.wav"_s.arg(i));
        QVERIFY(writeWav(wav, kStereo, 2, 44100, 0.3));
        if (i > 0)
            next << upcoming(wav, dir.filePath(u"n%1.mp3"_s.arg(i)));
    }
    LameEncoder enc(PathMapper{}, nullptr, 2);
    QString out = dir.filePath(u"n0.mp3"_s);
    enc.setFiles(dir.filePath(u"n0.wav"_s), out);
    QVERIFY(enc.start());
    enc.setUpcoming(next);
    // Only the event loop runs from here on: no status is read.
    QTRY_VERIFY_WITH_TIMEOUT(enc.filesReadyAhead() == 4, 60000);
    QCOMPARE(enc.filesAhead(), 4);
}

QTEST_GUILESS_MAIN(TestEncoderAhead)
#include "tst_encoderahead.moc"
