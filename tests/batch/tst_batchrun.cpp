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

// Records what the encoder is told, in order; every file it is given is over at once.
class RecordingEncoder : public EncoderComponent {
public:
    bool setBitRate(qint16 kbps) override { return log(u"bitrate %1"_s.arg(kbps)); }
    bool setOriginal(bool on) override { return log(u"original %1"_s.arg(on)); }
    bool setCopyright(bool on) override { return log(u"copyright %1"_s.arg(on)); }
    bool setDownMixOff(bool off) override { return log(u"downmixoff %1"_s.arg(off)); }
    bool setFiles(const QString& input, QString& output) override
    {
        return !filesToo || log(u"files %1 > %2"_s.arg(input, output));
    }
    bool start() override { return !filesToo || log(u"start"_s); }
    bool stop() override { return true; }
    qint32 status() override { return -1; }
    EncodeOutcome lastOutcome() const override { return {EncodeOutcome::Kind::Compressed, {}}; }
    void setUpcoming(const QList<UpcomingFile>& files) override
    {
        QStringList told;
        for (const UpcomingFile& f : files)
            told << u"%1 > %2 %3 %4%5%6"_s.arg(f.input, f.output)
                        .arg(f.bitRate)
                        .arg(int(f.copyright))
                        .arg(int(f.downMixOff))
                        .arg(int(f.original));
        log(u"upcoming ["_s + told.join(u", "_s) + u']');
    }
    QStringList calls;
    bool filesToo = false;  // the files and starts too, not only the settings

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

    void run_encoderHistory_data()
    {
        QTest::addColumn<bool>("outputsFinal");
        QTest::addColumn<int>("upcoming");
        QTest::addColumn<QString>("second");  // the second entry's MP3 path
        QTest::addColumn<QString>("toldFirst");
        QTest::newRow("window") << false << 4 << u"/o/X (2).mp3"_s
                                << u"/m/b.wav > /o/X (2).mp3 160 010, /m/d.wav > /o/y.mp3 160 010"_s;
        QTest::newRow("final paths, one told") << true << 1 << u"/o/X.mp3"_s << u"/m/b.wav > /o/X.mp3 160 010"_s;
    }
    // The whole batch as the encoder hears it: after each start, the entries that follow with the MP3
    // paths and settings they will get, same-named outputs numbered as they will be (unless the paths
    // are final), entries without an output left out, and a setting changed during the batch told from
    // then on.
    void run_encoderHistory()
    {
        QFETCH(bool, outputsFinal);
        QFETCH(int, upcoming);
        QFETCH(QString, second);
        QFETCH(QString, toldFirst);
        BatchQueue queue;
        QCOMPARE(queue.add(QList<QueueEntry>{{u"/m/a.wav"_s, u"a.wav"_s, {}},
                                             {u"/m/b.wav"_s, u"b.wav"_s, {}},
                                             {u"/m/c.wav"_s, u"c.wav"_s, {}},
                                             {u"/m/d.wav"_s, u"d.wav"_s, {}}}),
                 4);
        RecordingEncoder encoder;
        encoder.filesToo = true;
        QtTimerFactory timers;
        BatchRun run(timers, queue, &encoder);
        run.setHandOverInterval(1);
        run.setOutputsFinal(outputsFinal);
        run.setUpcomingEntries(upcoming);
        run.setOutputSource([](int position) -> std::optional<QString> {
            const QStringList outputs{u"/o/x.mp3"_s, u"/o/X.mp3"_s, {}, u"/o/y.mp3"_s};
            return outputs.at(position).isEmpty() ? std::nullopt : std::optional(outputs.at(position));
        });
        EncodeSettings settings = EncodeSettings::atStart();
        settings.downMixOff = true;
        run.setSettingsSource([&] { return settings; });
        connect(&run, &BatchRun::entryStarted, this, [&](int position) {
            if (position == 2)
                settings.bitRate = 128;
        });
        QSignalSpy finished(&run, &BatchRun::finished);
        QVERIFY(run.start());
        QVERIFY(finished.wait(60000));

        const auto settingsAt = [](int kbps) {
            return QStringList{u"bitrate %1"_s.arg(kbps), u"copyright 0"_s, u"downmixoff 1"_s, u"original 0"_s};
        };
        QStringList expected;
        expected << settingsAt(160) << u"files /m/a.wav > /o/x.mp3"_s << u"start"_s
                 << u"upcoming ["_s + toldFirst + u']';
        expected << settingsAt(160) << u"files /m/b.wav > "_s + second << u"start"_s
                 << u"upcoming [/m/d.wav > /o/y.mp3 160 010]"_s;
        expected << settingsAt(160) << u"files /m/c.wav > "_s << u"start"_s
                 << u"upcoming [/m/d.wav > /o/y.mp3 128 010]"_s;
        expected << settingsAt(128) << u"files /m/d.wav > /o/y.mp3"_s << u"start"_s << u"upcoming []"_s;
        QCOMPARE(encoder.calls, expected);
    }

    // On the real encoder with a core to spare, the files after a long one are done ahead of it: each
    // still ends in its turn, the report keeps batch order, a renamed MP3 keeps its " (2)" name and is
    // byte for byte the file encoded alone.
    void run_aheadKeepsNamesAndBatchOrder()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString first = dir.filePath(u"largo.wav"_s);
        const QString second = dir.filePath(u"sub/largo.wav"_s);
        const QString roto = dir.filePath(u"roto.wav"_s);
        QVERIFY(QDir(dir.path()).mkpath(u"sub"_s));
        // Mono and under eight seconds: one instance, the other is free for the files after it. One
        // sample beyond full scale earns it a remark, so that it is reported too.
        QVERIFY(writeSoundFile(first, SF_FORMAT_WAV | SF_FORMAT_FLOAT, 1, 44100, 7 * 44100, [](sf_count_t frame, int) {
            return frame == 1000 ? 3.0f : float(0.3 * std::sin(double(frame) * 0.05));
        }));
        QVERIFY(writeTone(second, 0.4, 1));
        QFile broken(roto);
        QVERIFY(broken.open(QIODevice::WriteOnly));
        broken.write("RIFF\x10\0\0\0WAVEjunk", 16);
        broken.close();

        BatchQueue queue;
        QCOMPARE(queue.add(QList<QueueEntry>{
                     {first, u"largo.wav"_s, first}, {second, u"largo.wav"_s, second}, {roto, u"roto.wav"_s, roto}}),
                 3);
        LameEncoder encoder(PathMapper{}, nullptr, 2);
        QtTimerFactory timers;
        BatchRun run(timers, queue, &encoder);
        const QString out = dir.filePath(u"largo.mp3"_s);
        run.setOutputSource(
            [&](int position) -> std::optional<QString> { return position == 2 ? dir.filePath(u"roto.mp3"_s) : out; });
        QSignalSpy ended(&run, &BatchRun::entryFinished);
        QSignalSpy finished(&run, &BatchRun::finished);
        QVERIFY(run.start());
        QVERIFY(finished.wait(120000));

        QCOMPARE(ended.count(), 3);
        for (int i = 0; i < 3; ++i)
            QCOMPARE(ended.at(i).at(0).toInt(), i);
        const auto problems = finished.at(0).at(0).value<QList<batch::Problem>>();
        QStringList sources;
        for (const batch::Problem& p : problems)
            sources << p.source;
        QCOMPARE(sources, QStringList({first, second, roto}));
        const QString renamed = dir.filePath(u"largo (2).mp3"_s);
        QCOMPARE(problems.at(1).renamedTo, renamed);
        QCOMPARE(problems.at(2).outcome.kind, EncodeOutcome::Kind::Failed);
        QVERIFY(QFileInfo(out).size() > 0);
        QVERIFY(!QFileInfo::exists(dir.filePath(u"roto.mp3"_s)));

        LameEncoder aloneEncoder;
        QString aloneOut = dir.filePath(u"alone.mp3"_s);
        aloneEncoder.setFiles(second, aloneOut);
        QVERIFY(aloneEncoder.start());
        while (aloneEncoder.status() >= 0)
            QTest::qWait(5);
        QCOMPARE(aloneEncoder.lastOutcome().kind, EncodeOutcome::Kind::Compressed);
        QFile renamedFile(renamed);
        QFile aloneFile(aloneOut);
        QVERIFY(renamedFile.open(QIODevice::ReadOnly) && aloneFile.open(QIODevice::ReadOnly));
        QVERIFY(renamedFile.readAll() == aloneFile.readAll());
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
