// The real MP3 encoder and the files it leaves: nothing half-written after a failed write or a stop,
// temporaries that suit every volume, and program paths mapped to the disk's.

#include "encoder/pendingfile.h"
#include "encodertest.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <sys/resource.h>

#include <csignal>

#include <chrono>
#include <condition_variable>
#include <mutex>

using namespace Qt::StringLiterals;

class TestEncoderFiles : public QObject {
    Q_OBJECT

private slots:
    void writeFailureLeavesNothing_data();
    void writeFailureLeavesNothing();
    void pendingFileOnFat_data();
    void pendingFileOnFat();
    void programPathsAreMapped();
    void stopInTheMiddle_data();
    void stopInTheMiddle();
    void fatVolumeTakesLongFiles();
};

void TestEncoderFiles::writeFailureLeavesNothing_data()
{
    QTest::addColumn<double>("seconds");
    QTest::newRow("one instance") << 10.0;
    QTest::newRow("long file on two cores") << 45.0;
}

void TestEncoderFiles::writeFailureLeavesNothing()
{
    QFETCH(double, seconds);
    QTemporaryDir dir;
    const QString wavPath = dir.filePath(QStringLiteral("a.wav"));
    const QString mp3Path = dir.filePath(QStringLiteral("a.mp3"));
    QVERIFY(writeWav(wavPath, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 2, 44100, seconds, {}, true));
    const QByteArray previous("the MP3 that was here before");
    QVERIFY(writeBytes(mp3Path, previous));

    // A file-size limit makes the writes fail part way, as a full disk or a pulled stick would.
    rlimit old{};
    QVERIFY(getrlimit(RLIMIT_FSIZE, &old) == 0);
    rlimit small = old;
    small.rlim_cur = 64 * 1024;
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    QVERIFY(setrlimit(RLIMIT_FSIZE, &small) == 0);
    LameEncoder enc;
    enc.setInstances(2);
    enc.setDownMixOff(true);
    const Run run = encode(enc, wavPath, mp3Path);
    setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, oldHandler);

    QCOMPARE(kindName(run.outcome.kind), "Failed");
    QCOMPARE(run.outcome.reason, QString::fromUtf8("No se puede escribir el archivo de destino"));
    QCOMPARE(filesIn(dir.path()), QStringList({QStringLiteral("a.mp3"), QStringLiteral("a.wav")}));
    QCOMPARE(readBytes(mp3Path), previous);
}

void TestEncoderFiles::pendingFileOnFat_data()
{
    QTest::addColumn<bool>("unnamed");
    QTest::newRow("named temporary (FAT)") << false;
    QTest::newRow("unnamed temporary") << true;
}

void TestEncoderFiles::pendingFileOnFat()
{
    QFETCH(bool, unnamed);
    PendingFile::setUnnamedAllowed(unnamed);
    const auto restore = qScopeGuard([] { PendingFile::setUnnamedAllowed(true); });

    QTemporaryDir dir;
    const QString wavPath = dir.filePath(QStringLiteral("a.wav"));
    QVERIFY(writeWav(wavPath, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1, 22050, 0.5));
    // A crash left one of ours behind; another run is still writing a second one; a user file
    // merely looks alike.
    QVERIFY(writeBytes(dir.filePath(QStringLiteral("~TRV00AB.TMP")), "stale"));
    PendingFile live;
    QVERIFY(live.open(dir.filePath(QStringLiteral("other.mp3"))));
    const QString liveName = unnamed ? QString() : QFileInfo(live.temporaryPath()).fileName();
    QVERIFY(writeBytes(dir.filePath(QStringLiteral("~TRV.TMP")), "not ours"));

    // The longest name a folder takes: the old "name.mp3.XXXXXX" temporary could not be made.
    const QString longName = QString(251, u'n') + QStringLiteral(".mp3");
    LameEncoder enc;
    const Run run = encode(enc, wavPath, dir.filePath(longName));
    QCOMPARE(kindName(run.outcome.kind), "Compressed");
    QStringList expected{longName, QStringLiteral("a.wav"), QStringLiteral("~TRV.TMP")};
    if (!liveName.isEmpty())
        expected << liveName;
    expected.sort();
    QStringList got = filesIn(dir.path());
    got.sort();
    QCOMPARE(got, expected);
    QVERIFY(readMp3Frames(readBytes(dir.filePath(longName))).error.isEmpty());
}

void TestEncoderFiles::programPathsAreMapped()
{
    QTemporaryDir dir;
    QVERIFY(writeWav(dir.filePath(QStringLiteral("x.wav")), SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1, 22050, 0.3));
    const QString root = dir.path();
    LameEncoder enc([root](const QString& p) {
        if (!p.startsWith(QLatin1String("C:\\")))
            return QString();
        return root + QLatin1Char('/') + p.mid(3).replace(QLatin1Char('\\'), QLatin1Char('/'));
    });
    const Run run = encode(enc, QStringLiteral("C:\\x.wav"), QStringLiteral("C:\\x.mp3"));
    QCOMPARE(kindName(run.outcome.kind), "Compressed");
    QVERIFY(QFileInfo::exists(dir.filePath(QStringLiteral("x.mp3"))));
}

void TestEncoderFiles::stopInTheMiddle_data()
{
    QTest::addColumn<bool>("destroy");
    QTest::newRow("stop") << false;
    QTest::newRow("component destroyed (program ends)") << true;
}

void TestEncoderFiles::stopInTheMiddle()
{
    QFETCH(bool, destroy);

    QTemporaryDir dir;
    const QString wavPath = dir.filePath(QStringLiteral("long.wav"));
    const QString mp3Path = dir.filePath(QStringLiteral("long.mp3"));
    QVERIFY(writeWav(wavPath, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 2, 44100, 180.0, {}, true));
    const QByteArray previous("the MP3 that was here before");
    QVERIFY(writeBytes(mp3Path, previous));

    // Every thread that writes the MP3 is held from the tenth write on, until a stop has been asked for
    // and the test lets go: the stop comes in the middle of the file, whatever this machine's speed.
    std::mutex mutex;
    std::condition_variable changed;
    int writes = 0;
    int writesAfterStop = 0;
    int held = 0;
    bool letGo = false;
    bool heldTooLong = false;
    auto enc = std::make_unique<LameEncoder>();
    enc->setWriteWatch([&](const std::atomic<bool>& stopRequested) {
        std::unique_lock lock(mutex);
        if (stopRequested.load())
            ++writesAfterStop;
        if (++writes < 10)
            return;
        ++held;
        changed.notify_all();
        // Only a stop that waits for the worker could keep it here this long; the test then fails.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!(letGo && stopRequested.load()) && !heldTooLong)
            heldTooLong = changed.wait_for(lock, std::chrono::milliseconds(1)) == std::cv_status::timeout
                          && std::chrono::steady_clock::now() > deadline;
        --held;
    });
    enc->setInstances(2);  // a long file: both instances are stopped
    enc->setDownMixOff(true);
    QString out = mp3Path;
    enc->setFiles(wavPath, out);
    QVERIFY(enc->start());
    enc->status();
    const qint32 s = enc->status();
    QCOMPARE(enc->status(), s);
    {
        std::unique_lock lock(mutex);
        QVERIFY(changed.wait_for(lock, std::chrono::seconds(60), [&] { return held > 0; }));
    }
    QVERIFY(enc->status() >= 0);
    QVERIFY(!enc->start());  // one file at a time

    if (destroy) {
        {
            std::lock_guard lock(mutex);
            letGo = true;
        }
        // The destructor asks the worker to stop, which lets it out of the hold, and waits for it.
        enc.reset();
    } else {
        // Stop only asks: it returns while the worker is still held, and the worker reports the end
        // once it is let go and the MP3 is gone.
        QVERIFY(enc->stop());
        {
            std::lock_guard lock(mutex);
            QVERIFY(held > 0);
            QVERIFY(!heldTooLong);
            letGo = true;
        }
        QVERIFY(enc->status() >= 0);
        changed.notify_all();
        waitForEnd(*enc);
        QCOMPARE(kindName(enc->lastOutcome().kind), "Stopped");
        QCOMPARE(enc->lastOutcome().reason, QString::fromUtf8("detenido por el usuario"));
    }
    {
        std::lock_guard lock(mutex);
        QVERIFY(!heldTooLong);
        QCOMPARE(held, 0);
        // Each instance sees the stop within the block in hand, instead of encoding the rest of the file.
        QVERIFY2(writesAfterStop <= 4, qPrintable(QStringLiteral("%1 writes of %2").arg(writesAfterStop).arg(writes)));
    }
    QCOMPARE(filesIn(dir.path()), QStringList({QStringLiteral("long.mp3"), QStringLiteral("long.wav")}));
    QCOMPARE(readBytes(mp3Path), previous);
}

// A FAT volume (through the FUSE driver users of memory cards get) refuses a write far past the end of
// the file, which is where the second instance starts: the file is made whole all the same, and an
// empty volume is never called full.
void TestEncoderFiles::fatVolumeTakesLongFiles()
{
    if (QStandardPaths::findExecutable(QStringLiteral("fusefat")).isEmpty()
        || QStandardPaths::findExecutable(QStringLiteral("mkfs.vfat")).isEmpty() || !QFile::exists(u"/dev/fuse"_s))
        QSKIP("needs fusefat, mkfs.vfat and /dev/fuse");
    QTemporaryDir dir;
    const QString image = dir.filePath(QStringLiteral("tarjeta.img"));
    const QString mount = dir.filePath(QStringLiteral("tarjeta"));
    QVERIFY(QDir().mkpath(mount));
    QFile blank(image);
    QVERIFY(blank.open(QIODevice::WriteOnly) && blank.resize(64 * 1024 * 1024));
    blank.close();
    QCOMPARE(QProcess::execute(QStringLiteral("mkfs.vfat"), {QStringLiteral("-n"), QStringLiteral("TARJETA"), image}),
             0);
    if (QProcess::execute(QStringLiteral("fusefat"), {QStringLiteral("-o"), QStringLiteral("rw+"), image, mount}) != 0)
        QSKIP("this machine cannot mount a FUSE volume");
    const auto unmount = qScopeGuard([&mount] {
        QProcess::execute(QStringLiteral("fusermount"), {QStringLiteral("-u"), mount});
    });

    const QString wavPath = dir.filePath(QStringLiteral("largo.wav"));
    QVERIFY(writeWav(wavPath, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 2, 44100, 120.0, {}, true));
    LameEncoder enc;
    enc.setInstances(2);
    enc.setDownMixOff(true);
    const QString out = mount + QStringLiteral("/largo.mp3");
    const Run run = encode(enc, wavPath, out);
    QVERIFY2(run.outcome.kind == EncodeOutcome::Kind::Compressed, qPrintable(run.outcome.reason));
    const Mp3Facts facts = readMp3Frames(readBytes(out));
    QVERIFY2(facts.error.isEmpty(), qPrintable(facts.error));
    const Decoded d = decode(out);
    QCOMPARE(d.frames(), sf_count_t(120 * 44100));
}

QTEST_GUILESS_MAIN(TestEncoderFiles)
#include "tst_encoderfiles.moc"
