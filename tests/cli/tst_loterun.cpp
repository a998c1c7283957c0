// The console's batch from the inside: its files go through one encoder that starts the next ones
// ahead, under names claimed before the encoder hears of them, and an interrupt takes all of that back.
#include "clitest.h"

#include "batch/encodesettings.h"
#include "cli/loterun.h"
#include "encoder/lameencoder.h"
#include "encoder/pendingfile.h"
#include "platform/timer.h"

#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <memory>

using namespace Qt::StringLiterals;

namespace {

struct FileCloser {
    void operator()(FILE* f) const { std::fclose(f); }
};
using TempFile = std::unique_ptr<FILE, FileCloser>;

QByteArray contents(FILE* f)
{
    std::rewind(f);
    QFile file;
    return file.open(f, QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QByteArray readBytes(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The MP3 an encoder of one instance, with nothing ahead, makes of `wav` with the console's settings.
QByteArray alone(const QString& wav, const QString& folder)
{
    LameEncoder encoder(PathMapper{}, nullptr, 1);
    EncodeSettings::atStart().applyTo(&encoder);
    QString mp3 = QDir(folder).filePath(u"solo.mp3"_s);
    encoder.setFiles(wav, mp3);
    if (!encoder.start())
        return {};
    while (encoder.status() >= 0)
        QTest::qWait(2);
    const QByteArray bytes = readBytes(mp3);
    QFile::remove(mp3);
    return encoder.lastOutcome().kind == EncodeOutcome::Kind::Compressed ? bytes : QByteArray();
}

QStringList filesUnder(const QString& root)
{
    QStringList out;
    for (const QFileInfo& info : QDir(root).entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot)) {
        if (info.isDir()) {
            for (const QString& below : filesUnder(info.filePath()))
                out << info.fileName() + u'/' + below;
        } else {
            out << info.fileName();
        }
    }
    out.sort();
    return out;
}

}  // namespace

class TestLoteRun : public QObject {
    Q_OBJECT
private slots:
    void run_takesUpWorkDoneAheadUnderClaimedNames_data()
    {
        QTest::addColumn<int>("batchLimit");
        QTest::newRow("one batch") << 0;
        // The two files that want one name fall in different batches.
        QTest::newRow("batches of four") << 4;
    }
    // Two instances: while a file runs, the next ones are encoded ahead and their work is taken up at
    // their turn, as the destination (the claimed empty file) is as it was. Names that are one to the
    // window get " (2)" within the run, however many batches it takes; a name already taken on disk
    // moves on by its claim, and that claimed name is not numbered again by the batch, though it looks
    // like one it gave out. Lines and report follow the order given; each MP3 is the file encoded alone.
    void run_takesUpWorkDoneAheadUnderClaimedNames()
    {
        QFETCH(int, batchLimit);
        QTemporaryDir tmp;
        const QDir dir(tmp.path());
        const QString out = dir.filePath(u"out"_s);
        QStringList names;
        const auto source = [&](const QString& name, double seconds) {
            const QString path = dir.filePath(u"m/"_s + name);
            names << path;
            return writeTone(path, seconds);
        };
        QVERIFY(source(u"1.wav"_s, 3.0));
        QVERIFY(source(u"2.wav"_s, 0.5));
        QVERIFY(source(u"X (2).wav"_s, 0.4));
        QVERIFY(source(u"par.WAV"_s, 0.3));
        QVERIFY(source(u"par.wav"_s, 0.6));
        QVERIFY(source(u"x.wav"_s, 0.5));
        names << dir.filePath(u"m/roto.wav"_s);
        QVERIFY(writeBroken(names.last()));
        const QString mp3Folder = QFileInfo(lote::outputFor(names.first(), out)).path();
        QVERIFY(QDir().mkpath(mp3Folder));
        QFile foreign(QDir(mp3Folder).filePath(u"x.mp3"_s));
        QVERIFY(foreign.open(QIODevice::WriteOnly) && foreign.write("de otro programa") > 0);
        foreign.close();

        LoteOptions options;
        options.jobs = 2;
        options.outputRoot = out;
        const Collected files = lote::collect(names, false, out);
        QCOMPARE(files.files.size(), names.size());
        QtTimerFactory timers;
        const TempFile progress(std::tmpfile());
        const TempFile report(std::tmpfile());
        QVERIFY(progress && report);
        LoteRun run(options, files, timers, progress.get(), false, report.get());
        if (batchLimit > 0)
            run.setBatchLimit(batchLimit);
        QSignalSpy done(&run, &LoteRun::done);
        run.start();
        QVERIFY(done.wait(120000));
        QCOMPARE(done.at(0).at(0).toInt(), 1);  // the broken file

        const auto mp3 = [&](const QString& name) { return QDir(mp3Folder).filePath(name); };
        const QStringList outputs{mp3(u"1.mp3"_s),
                                  mp3(u"2.mp3"_s),
                                  mp3(u"X (2).mp3"_s),
                                  mp3(u"par.mp3"_s),
                                  mp3(u"par (2).mp3"_s),
                                  mp3(u"x (2).mp3"_s),
                                  {}};
        const QList<QJsonObject> lines = jsonLines(contents(report.get()));
        const QStringList progressLines = QString::fromLocal8Bit(contents(progress.get())).split(u'\n');
        QCOMPARE(run.results().size(), names.size());
        QCOMPARE(lines.size(), names.size());
        for (int i = 0; i < names.size(); ++i) {
            const LoteResult& r = run.results().at(i);
            QCOMPARE(r.source, names.at(i));
            QCOMPARE(r.output, outputs.at(i));
            QCOMPARE(r.result, outputs.at(i).isEmpty() ? u"rechazado"_s : u"hecho"_s);
            QCOMPARE(lines.at(i).value(u"source"_s).toString(), names.at(i));
            QVERIFY2(progressLines.at(i).startsWith(
                         u"[%1/%2] %3: %4"_s.arg(i + 1).arg(names.size()).arg(r.result, r.source)),
                     qPrintable(progressLines.at(i)));
            if (!r.output.isEmpty()) {
                QCOMPARE(r.instances, 1);
                QVERIFY(r.seconds > 0);
                QVERIFY2(readBytes(r.output) == alone(r.source, tmp.path()), qPrintable(r.output));
            }
        }
        QVERIFY(run.results().at(5).reason.contains(QString::fromUtf8("se guardó como ") + outputs.at(5)));
        QVERIFY(run.filesFromAhead() >= 1);
        QCOMPARE(readBytes(foreign.fileName()), QByteArray("de otro programa"));
        QCOMPARE(filesUnder(mp3Folder), QStringList({u"1.mp3"_s, u"2.mp3"_s, u"X (2).mp3"_s, u"par (2).mp3"_s,
                                                     u"par.mp3"_s, u"x (2).mp3"_s, u"x.mp3"_s}));
    }

    // Interrupted while a long file runs and a file after it is done ahead and waits for its turn: the
    // long file and every one ahead are abandoned, their temporaries and claimed names removed, the
    // file that finished stays, each file given to the encoder is reported as interrupted.
    void interrupt_leavesNothingOfTheFilesAhead()
    {
        PendingFile::setUnnamedAllowed(false);  // so that the temporaries have names to look for
        const auto unnamed = qScopeGuard([] { PendingFile::setUnnamedAllowed(true); });
        QTemporaryDir tmp;
        const QDir dir(tmp.path());
        const QString out = dir.filePath(u"out"_s);
        QVERIFY(writeTone(dir.filePath(u"src/1-corto.wav"_s), 0.3));
        // Hours of silence in a sparse file: it cannot end before the interrupt comes.
        {
            const quint32 data = 1'500'000'000;
            QByteArray header("RIFF....WAVEfmt \x10\0\0\0\x01\0\x02\0\x44\xac\0\0\x10\xb1\x02\0\x04\0\x10\0data....",
                              44);
            const quint32 riff = data + 36;
            std::memcpy(header.data() + 4, &riff, 4);
            std::memcpy(header.data() + 40, &data, 4);
            QFile big(dir.filePath(u"src/2-largo.wav"_s));
            QVERIFY(big.open(QIODevice::WriteOnly));
            QCOMPARE(big.write(header), qint64(44));
            QVERIFY(big.resize(44 + qint64(data)));
        }
        QVERIFY(writeTone(dir.filePath(u"src/3-corto.wav"_s), 0.3));
        QVERIFY(writeTone(dir.filePath(u"src/4-corto.wav"_s), 0.3));

        LoteOptions options;
        options.jobs = 2;
        options.outputRoot = out;
        const Collected files = lote::collect({dir.filePath(u"src"_s)}, false, out);
        QCOMPARE(files.files.size(), 4);
        const QString mp3Folder = QFileInfo(files.files.first().output).path();
        QtTimerFactory timers;
        LoteRun run(options, files, timers, nullptr, false, nullptr);
        QSignalSpy done(&run, &LoteRun::done);
        run.start();
        // Its limit only catches a run that never gets there.
        QTRY_VERIFY_WITH_TIMEOUT(run.results().size() == 1 && run.filesReadyAhead() >= 1, 120000);
        QVERIFY(!filesUnder(mp3Folder).filter(u"~TRV"_s).isEmpty());
        run.interrupt(SIGINT);
        QCOMPARE(done.count(), 1);
        QCOMPARE(done.at(0).at(0).toInt(), 128 + SIGINT);

        QStringList results;
        for (const LoteResult& r : run.results())
            results << r.result;
        QCOMPARE(results, QStringList({u"hecho"_s, u"interrumpido"_s, u"interrumpido"_s, u"interrumpido"_s}));
        QCOMPARE(filesUnder(mp3Folder), QStringList({u"1-corto.mp3"_s}));
    }
};

QTEST_GUILESS_MAIN(TestLoteRun)
#include "tst_loterun.moc"
