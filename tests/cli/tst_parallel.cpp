// travolen-lote under GNU parallel, two copies at a time on one output tree: every file gets its exit
// status and its JSON line, every WAV its own MP3, even where two sources want the same MP3 name.
#include "clitest.h"

#include <QDirIterator>
#include <QFileInfo>
#include <QSet>
#include <QStandardPaths>
#include <QTemporaryDir>

using namespace Qt::StringLiterals;

class TestParallel : public QObject {
    Q_OBJECT
private slots:
    void sixtyFilesTwoAtATime()
    {
        const QString parallel = QStandardPaths::findExecutable(u"parallel"_s);
        QVERIFY2(!parallel.isEmpty(), "GNU parallel (Debian package parallel) is needed");
        QTemporaryDir tmp;
        const QDir dir(tmp.path());
        QStringList sources;
        QSet<QString> good;
        for (int i = 0; i < 40; ++i) {
            const QString name = u"wav/%1/solo%2.wav"_s.arg(i % 4).arg(i, 2, 10, QLatin1Char('0'));
            QVERIFY(writeTone(dir.filePath(name), 0.2 + 0.01 * i, 1 + i % 2));
            sources << name;
            good << name;
        }
        // Pairs whose MP3 names are one: "par0.wav" and "par0.WAV" both make "par0.mp3".
        for (int i = 0; i < 5; ++i) {
            for (const QString& ext : {u"wav"_s, u"WAV"_s}) {
                const QString name = u"wav/pares/par%1.%2"_s.arg(i).arg(ext);
                QVERIFY(writeTone(dir.filePath(name), 0.3));
                sources << name;
                good << name;
            }
        }
        for (int i = 0; i < 10; ++i) {
            const QString name = u"wav/rotos/roto%1.wav"_s.arg(i);
            if (i % 2 == 0) {
                QVERIFY(writeBroken(dir.filePath(name)));
            } else {
                QVERIFY(dir.mkpath(u"wav/rotos"_s));
                QFile text(dir.filePath(name));
                QVERIFY(text.open(QIODevice::WriteOnly));
                text.write(QByteArray(i * 7, 'x'));
            }
            sources << name;
        }
        QCOMPARE(sources.size(), 60);
        QFile list(dir.filePath(u"lista"_s));
        QVERIFY(list.open(QIODevice::WriteOnly));
        for (const QString& s : std::as_const(sources))
            list.write(QFile::encodeName(s) + '\0');
        list.close();

        QProcess p;
        p.setWorkingDirectory(tmp.path());
        p.start(parallel, {u"--will-cite"_s, u"-0"_s, u"-j2"_s, u"-a"_s, u"lista"_s, u"--joblog"_s, u"registro"_s,
                           QStringLiteral(TRAVOLEN_LOTE), u"--estereo"_s, u"--salida"_s, u"mp3"_s, u"--informe"_s,
                           u"json"_s, u"{}"_s});
        QVERIFY(p.waitForFinished(-1));
        QCOMPARE(p.exitCode(), 10);  // parallel's status: how many jobs failed
        const QList<QJsonObject> lines = jsonLines(p.readAllStandardOutput());
        QCOMPARE(lines.size(), 60);

        // The job log: each source once, with its own exit status.
        QFile log(dir.filePath(u"registro"_s));
        QVERIFY(log.open(QIODevice::ReadOnly));
        QMap<QString, int> status;
        for (const QByteArray& row : log.readAll().split('\n').mid(1)) {
            const QList<QByteArray> fields = row.split('\t');
            if (fields.size() < 9)
                continue;
            const QString command = QString::fromLocal8Bit(fields.at(8));
            status.insert(command.mid(command.lastIndexOf(u' ') + 1), fields.at(6).toInt());
        }
        QCOMPARE(status.size(), 60);

        QSet<QString> outputs;
        for (const QJsonObject& line : lines) {
            const QString source = line.value(u"source"_s).toString();
            QVERIFY2(status.contains(source), qPrintable(source));
            if (good.contains(source)) {
                QCOMPARE(status.value(source), 0);
                QCOMPARE(line.value(u"result"_s).toString(), u"hecho"_s);
                QVERIFY(line.value(u"verified"_s).toBool());
                const QString output = line.value(u"output"_s).toString();
                QVERIFY2(!outputs.contains(output), qPrintable(output));  // no copy wrote over another's
                outputs << output;
                QFile mp3(dir.filePath(output));
                QVERIFY(mp3.open(QIODevice::ReadOnly));
                const Mp3Facts facts = readMp3Frames(mp3.readAll());
                QVERIFY2(facts.error.isEmpty(), qPrintable(output + u": "_s + facts.error));
                QCOMPARE(mp3.size(), line.value(u"bytes"_s).toInteger());
            } else {
                QCOMPARE(status.value(source), 1);
                QCOMPARE(line.value(u"result"_s).toString(), u"rechazado"_s);
                QVERIFY(!line.value(u"reason"_s).toString().isEmpty());
                QVERIFY(line.value(u"output"_s).isNull());
            }
        }
        QCOMPARE(outputs.size(), 50);
        for (int i = 0; i < 5; ++i) {
            QVERIFY(outputs.contains(u"mp3/wav/pares/par%1.mp3"_s.arg(i)));
            QVERIFY(outputs.contains(u"mp3/wav/pares/par%1 (2).mp3"_s.arg(i)));
        }
        // Nothing else in the tree: no claim, no temporary, no MP3 of a broken file.
        int files = 0;
        for (QDirIterator it(dir.filePath(u"mp3"_s), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
             it.hasNext(); it.next())
            ++files;
        QCOMPARE(files, 50);
    }

    // Two copies at once, each with many files, each holding the names of its next files claimed ahead
    // of their encoding, where every name one copy wants the other wants too: each name is taken once,
    // every source gets an MP3 of its own, and no claim is left behind.
    void twoCopiesClaimingAhead()
    {
        QTemporaryDir tmp;
        const QDir dir(tmp.path());
        QStringList lower;
        QStringList upper;
        for (int i = 0; i < 8; ++i) {
            lower << u"wav/par%1.wav"_s.arg(i);
            upper << u"wav/par%1.WAV"_s.arg(i);
            QVERIFY(writeTone(dir.filePath(lower.last()), 0.3 + 0.05 * i, 1));
            QVERIFY(writeTone(dir.filePath(upper.last()), 0.5 - 0.05 * i, 1));
        }
        QProcess copies[2];
        const QStringList common{u"--trabajos"_s, u"2"_s, u"--salida"_s, u"mp3"_s, u"--informe"_s, u"json"_s};
        for (int c = 0; c < 2; ++c) {
            copies[c].setWorkingDirectory(tmp.path());
            copies[c].start(QStringLiteral(TRAVOLEN_LOTE), common + (c == 0 ? lower : upper));
        }
        QSet<QString> outputs;
        for (QProcess& copy : copies) {
            QVERIFY(copy.waitForFinished(-1));
            QCOMPARE(copy.exitCode(), 0);
            const QList<QJsonObject> lines = jsonLines(copy.readAllStandardOutput());
            QCOMPARE(lines.size(), 8);
            for (const QJsonObject& line : lines) {
                QCOMPARE(line.value(u"result"_s).toString(), u"hecho"_s);
                const QString output = line.value(u"output"_s).toString();
                QVERIFY2(!outputs.contains(output), qPrintable(output));
                outputs << output;
                QFile mp3(dir.filePath(output));
                QVERIFY(mp3.open(QIODevice::ReadOnly));
                const Mp3Facts facts = readMp3Frames(mp3.readAll());
                QVERIFY2(facts.error.isEmpty(), qPrintable(output + u": "_s + facts.error));
                QCOMPARE(mp3.size(), line.value(u"bytes"_s).toInteger());
            }
        }
        for (int i = 0; i < 8; ++i) {
            QVERIFY(outputs.contains(u"mp3/wav/par%1.mp3"_s.arg(i)));
            QVERIFY(outputs.contains(u"mp3/wav/par%1 (2).mp3"_s.arg(i)));
        }
        QCOMPARE(QDir(dir.filePath(u"mp3/wav"_s)).entryList(QDir::Files | QDir::Hidden).size(), 16);
    }
};

QTEST_GUILESS_MAIN(TestParallel)
#include "tst_parallel.moc"
