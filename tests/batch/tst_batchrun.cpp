// The queue as data and the batch without a window, under QCoreApplication: the real encoder and
// real timers, signals instead of dialogs.
#include "batch/batchqueue.h"
#include "batch/batchrun.h"
#include "batch/encodesettings.h"
#include "encoder/lameencoder.h"
#include "platform/timer.h"
#include "wavwrite.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <cmath>

using namespace Qt::StringLiterals;

namespace {

// Records what the encoder is told, in order.
class RecordingEncoder : public EncoderComponent {
public:
    bool setBitRate(qint16 kbps) override { return log(u"bitrate %1"_s.arg(kbps)); }
    bool setOriginal(bool on) override { return log(u"original %1"_s.arg(on)); }
    bool setCopyright(bool on) override { return log(u"copyright %1"_s.arg(on)); }
    bool setDownMixOff(bool off) override { return log(u"downmixoff %1"_s.arg(off)); }
    bool setFiles(const QString&, QString&) override { return true; }
    bool start() override { return true; }
    bool stop() override { return true; }
    qint32 status() override { return -1; }
    EncodeOutcome lastOutcome() const override { return {}; }
    QStringList calls;

private:
    bool log(const QString& call)
    {
        calls << call;
        return true;
    }
};

bool writeTone(const QString& path, double seconds, int channels = 2)
{
    return writeSoundFile(path, SF_FORMAT_WAV | SF_FORMAT_PCM_16, channels, 44100, sf_count_t(seconds * 44100),
                          [](sf_count_t frame, int) { return float(0.3 * std::sin(double(frame) * 0.05)); });
}

QStringList column(const BatchQueue& queue, int role)
{
    QStringList out;
    for (int row = 0; row < queue.rowCount(); ++row)
        out << queue.index(row).data(role).toString();
    return out;
}

}  // namespace

class TestBatchRun : public QObject {
    Q_OBJECT
private slots:
    // The model carries name, program path and native path; a path queued already, and anything past
    // the limit, stays out and is counted.
    void queue_addsOncePerPathUpToItsLimit()
    {
        BatchQueue queue(nullptr, nullptr, nullptr, 3);
        QSignalSpy inserted(&queue, &QAbstractItemModel::rowsInserted);
        const queue::AddPlan plan = queue.add(QList<queue::FolderFiles>{
            {u"C:\\M"_s, {u"a.wav"_s, u"b.wav"_s, u"a.wav"_s}}, {u"C:\\"_s, {u"c.wav"_s, u"d.wav"_s}}});
        QCOMPARE(plan.duplicates, 1);
        QCOMPARE(plan.overLimit, 1);
        QCOMPARE(inserted.count(), 1);  // one model change for the whole pass
        QCOMPARE(column(queue, BatchQueue::NameRole), QStringList({u"a.wav"_s, u"b.wav"_s, u"c.wav"_s}));
        QCOMPARE(column(queue, BatchQueue::PathRole),
                 QStringList({u"C:\\M\\a.wav"_s, u"C:\\M\\b.wav"_s, u"C:\\c.wav"_s}));
        // Without a file system the program path is the native one.
        QCOMPARE(queue.nativePath(2), u"C:\\c.wav"_s);
        QCOMPARE(queue.fullPath(3), QString());
        QCOMPARE(queue.fullPath(-1), QString());

        // Removing 0 and 2 leaves b, and both can go in again.
        QSignalSpy removed(&queue, &QAbstractItemModel::rowsRemoved);
        QCOMPARE(queue.remove({2, 0, 7}), 2);
        QCOMPARE(removed.count(), 2);
        QCOMPARE(column(queue, BatchQueue::NameRole), QStringList({u"b.wav"_s}));
        QCOMPARE(queue.add(QList<QueueEntry>{{u"C:\\c.wav"_s, u"c.wav"_s, {}}, {u"C:\\M\\b.wav"_s, u"b.wav"_s, {}}}),
                 1);
        QCOMPARE(queue.count(), 2);
        queue.clear();
        QCOMPARE(queue.count(), 0);
        QVERIFY(!queue.contains(u"C:\\c.wav"_s));
    }

    void settings_data()
    {
        QTest::addColumn<QList<int>>("positions");  // bitrate, derechos, modo, original
        QTest::addColumn<QStringList>("calls");
        QTest::newRow("start") << QList<int>{7, 1, 0, 1}
                               << QStringList{u"bitrate 160"_s, u"copyright 0"_s, u"downmixoff 0"_s, u"original 0"_s};
        QTest::newRow("all on") << QList<int>{11, 0, 1, 0}
                                << QStringList{u"bitrate 320"_s, u"copyright 1"_s, u"downmixoff 1"_s, u"original 1"_s};
        QTest::newRow("outside the lists")
            << QList<int>{-1, 2, -1, 5}
            << QStringList{u"bitrate 160"_s, u"copyright 0"_s, u"downmixoff 0"_s, u"original 0"_s};
    }
    // Positions become values once, and go to the encoder in the window's order.
    void settings()
    {
        QFETCH(QList<int>, positions);
        QFETCH(QStringList, calls);
        RecordingEncoder encoder;
        const EncodeSettings s = EncodeSettings::fromPositions(qint16(positions[0]), qint16(positions[1]),
                                                               qint16(positions[2]), qint16(positions[3]));
        s.applyTo(&encoder);
        QCOMPARE(encoder.calls, calls);
        const EncodeSettings::Positions at = EncodeSettings::StartPositions;
        QCOMPARE(EncodeSettings::atStart(),
                 EncodeSettings::fromPositions(at.bitrate, at.derechos, at.modo, at.original));
    }

    void finishSummary_data()
    {
        QTest::addColumn<int>("made");
        QTest::addColumn<int>("problems");
        QTest::addColumn<QString>("text");
        QTest::newRow("one, clean") << 1 << 0 << u"1 archivo comprimido"_s;
        QTest::newRow("many, clean") << 12 << 0 << u"12 archivos comprimidos"_s;
        QTest::newRow("many, one with problems") << 12 << 1 << u"12 archivos comprimidos, 1 con problemas"_s;
        QTest::newRow("none made") << 0 << 2 << QString::fromUtf8("Ningún archivo comprimido, 2 con problemas");
    }
    // The one line a notification gives of a batch, singular and plural right.
    void finishSummary()
    {
        QFETCH(int, made);
        QFETCH(int, problems);
        QFETCH(QString, text);
        QCOMPARE(batch::finishSummary(made, problems), text);
    }

    // A whole batch on the real encoder: every entry starts and ends by signal, a broken WAV is
    // reported with its reason, two entries wanting one MP3 get two, the queue is left as it was.
    void run_reportsEveryEntryBySignal()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString a = dir.filePath(u"a.wav"_s);
        const QString roto = dir.filePath(u"roto.wav"_s);
        const QString b = dir.filePath(u"sub/a.wav"_s);
        QVERIFY(QDir(dir.path()).mkpath(u"sub"_s));
        QVERIFY(writeTone(a, 0.5));
        QVERIFY(writeTone(b, 0.3, 1));
        QFile broken(roto);
        QVERIFY(broken.open(QIODevice::WriteOnly));
        broken.write("RIFF\x10\0\0\0WAVEjunk", 16);
        broken.close();

        BatchQueue queue;
        QCOMPARE(queue.add(QList<QueueEntry>{{a, u"a.wav"_s, a}, {roto, u"roto.wav"_s, roto}, {b, u"a.wav"_s, b}}), 3);
        LameEncoder encoder;
        QtTimerFactory timers;
        BatchRun run(timers, queue, &encoder);
        const QString out = dir.filePath(u"a.mp3"_s);
        run.setOutputSource([&](int position) -> std::optional<QString> {
            return position == 1 ? dir.filePath(u"roto.mp3"_s) : out;  // entries 0 and 2 want one MP3
        });
        EncodeSettings stereo = EncodeSettings::atStart();
        stereo.downMixOff = true;
        run.setSettingsSource([stereo] { return stereo; });
        run.setHandOverInterval(1);

        QSignalSpy starting(&run, &BatchRun::entryStarting);
        QSignalSpy started(&run, &BatchRun::entryStarted);
        QSignalSpy ended(&run, &BatchRun::entryFinished);
        QSignalSpy finished(&run, &BatchRun::finished);
        QVERIFY(run.start());
        QVERIFY(run.running());
        QVERIFY(finished.wait(60000));
        QVERIFY(!run.running());

        QCOMPARE(starting.count(), 3);
        QCOMPARE(started.count(), 3);
        QCOMPARE(started.at(2).at(1).toString(), b);
        QCOMPARE(ended.count(), 3);
        const auto outcome = [&](int i) { return ended.at(i).at(2).value<EncodeOutcome>(); };
        QCOMPARE(outcome(0).kind, EncodeOutcome::Kind::Compressed);
        QCOMPARE(outcome(1).kind, EncodeOutcome::Kind::Failed);
        QVERIFY(!outcome(1).reason.isEmpty());
        QCOMPARE(outcome(2).kind, EncodeOutcome::Kind::Compressed);
        const QString second = dir.filePath(u"a (2).mp3"_s);
        QCOMPARE(ended.at(2).at(3).toString(), second);
        QCOMPARE(ended.at(2).at(4).toString(), second);
        QVERIFY(QFileInfo(out).size() > 0);
        QVERIFY(QFileInfo(second).size() > 0);
        QVERIFY(!QFileInfo::exists(dir.filePath(u"roto.mp3"_s)));

        const auto problems = finished.at(0).at(0).value<QList<batch::Problem>>();
        QCOMPARE(problems.size(), 2);
        QCOMPARE(problems.at(0).source, roto);
        QCOMPARE(problems.at(1).renamedTo, second);
        QCOMPARE(queue.count(), 3);  // emptying it is the front end's business
        QCOMPARE(run.position(), qint16(0));
    }

    // An empty queue starts nothing and says so; a stopped entry ends as stopped, with nothing written.
    void run_emptyQueueAndStop()
    {
        BatchQueue queue;
        QtTimerFactory timers;
        LameEncoder encoder;
        BatchRun run(timers, queue, &encoder);
        QSignalSpy empty(&run, &BatchRun::emptyQueue);
        QSignalSpy starting(&run, &BatchRun::entryStarting);
        QVERIFY(!run.start());
        QCOMPARE(empty.count(), 1);
        QCOMPARE(starting.count(), 0);
        QVERIFY(!run.running());

        QTemporaryDir dir;
        const QString wav = dir.filePath(u"largo.wav"_s);
        QVERIFY(writeTone(wav, 120));
        queue.add(QList<QueueEntry>{{wav, u"largo.wav"_s, wav}});
        const QString mp3 = dir.filePath(u"largo.mp3"_s);
        run.setOutputSource([&](int) { return std::optional<QString>(mp3); });
        QSignalSpy ended(&run, &BatchRun::entryFinished);
        QSignalSpy finished(&run, &BatchRun::finished);
        QVERIFY(run.start());
        run.stop();
        QVERIFY(finished.wait(60000));
        QCOMPARE(ended.count(), 1);
        QCOMPARE(ended.at(0).at(2).value<EncodeOutcome>().kind, EncodeOutcome::Kind::Stopped);
        QVERIFY(!QFileInfo::exists(mp3));
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList({u"largo.wav"_s}));
    }
};

QTEST_GUILESS_MAIN(TestBatchRun)
#include "tst_batchrun.moc"
