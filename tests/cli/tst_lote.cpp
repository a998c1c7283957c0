// travolen-lote from the outside: its options, its files, its report and its exit status.
#include "clitest.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QTemporaryDir>

#include <csignal>
#include <cstring>
#include <sys/types.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

// Lists files as paths relative to root, going down into folders and including hidden files, so
// leftovers show up too. A folder appears just through the files in it: an empty one adds nothing.
QStringList filesUnder(const QString& root)
{
    QStringList out;
    QDir dir(root);
    for (const QFileInfo& info :
         dir.entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name)) {
        if (info.isDir())
            for (const QString& below : filesUnder(info.filePath()))
                out << info.fileName() + u'/' + below;
        else
            out << info.fileName();
    }
    return out;
}

Mp3Facts factsOf(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? readMp3Frames(f.readAll()) : Mp3Facts{u"no se abre"_s};
}

}  // namespace

// Each slot starts the built program as a separate process and judges it by exit status, output
// and files on disk. The slots that write files do so in a QTemporaryDir of their own, so none
// depends on what another left.
class TestLote : public QObject {
    Q_OBJECT
private slots:
    // One row per command line. No row creates a.wav: the rows that name it expect status 2 on
    // account of their options.
    void usage_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("says");  // on stdout for 0, on stderr for 2
        QTest::newRow("help") << QStringList{u"--ayuda"_s} << 0 << u"Uso: travolen-lote"_s;
        QTest::newRow("version") << QStringList{u"--version"_s} << 0 << u"travolen-lote 1."_s;
        QTest::newRow("nothing named") << QStringList{} << 2 << QString::fromUtf8("ningún archivo");
        QTest::newRow("unknown option") << QStringList{u"--rapido"_s, u"a.wav"_s} << 2
                                        << QString::fromUtf8("opción desconocida: --rapido");
        QTest::newRow("rate not in the list")
            << QStringList{u"--tasa=150"_s, u"a.wav"_s} << 2 << QString::fromUtf8("tasa no válida: «150»");
        // --tasa stands last here, so no argument is left to be its value.
        QTest::newRow("rate missing") << QStringList{u"a.wav"_s, u"--tasa"_s} << 2 << u"falta el valor de --tasa"_s;
        QTest::newRow("mono and stereo") << QStringList{u"--mono"_s, u"--estereo"_s, u"a.wav"_s} << 2
                                         << u"no pueden ir juntas"_s;
        QTest::newRow("report kind") << QStringList{u"--informe"_s, u"xml"_s, u"a.wav"_s} << 2
                                     << QString::fromUtf8("informe desconocido");
        QTest::newRow("-0 without a list") << QStringList{u"-0"_s, u"a.wav"_s} << 2 << u"-0 solo vale con --lista"_s;
        QTest::newRow("flag with a value") << QStringList{u"--mono=si"_s, u"a.wav"_s} << 2 << u"no lleva valor"_s;
    }
    void usage()
    {
        QFETCH(QStringList, arguments);
        QFETCH(int, exitCode);
        QFETCH(QString, says);
        const Invocation r = runLote(arguments);
        QCOMPARE(r.exitCode, exitCode);
        // The text is looked for in one stream only, so a usage error printed on stdout would fail
        // its row.
        QVERIFY2((exitCode == 0 ? QString::fromUtf8(r.out) : r.err).contains(says), qPrintable(r.err));
    }

    // No toolkit beyond Qt Core: it runs where there is no display.
    void linksNoGui()
    {
        // ldd also lists libraries pulled in by other libraries, so an indirect dependency on the
        // GUI module would show as well.
        QProcess ldd;
        ldd.start(u"ldd"_s, {QStringLiteral(TRAVOLEN_LOTE)});
        QVERIFY(ldd.waitForFinished(-1));
        const QString libraries = QString::fromLocal8Bit(ldd.readAllStandardOutput());
        // This check comes first because an empty listing would pass the two negative ones below.
        QVERIFY2(libraries.contains(u"libQt6Core"_s), qPrintable(libraries));
        QVERIFY2(!libraries.contains(u"libQt6Gui"_s), qPrintable(libraries));
        QVERIFY(!libraries.contains(u"libQt6Widgets"_s));
    }

    // A folder tree kept under --salida, a broken WAV and a missing name refused with their Spanish
    // reasons, an MP3 of someone else's never replaced, and the report: one JSON line per file.
    void run_keepsTheTreeReportsAndNeverReplaces()
    {
        QTemporaryDir tmp;
        const QDir dir(tmp.path());
        QVERIFY(writeTone(dir.filePath(u"musica/a.wav"_s), 1.0));
        // The extension in capitals has to be recognised too, and the low sample rate sets up the
        // bit rate check further down.
        QVERIFY(writeTone(dir.filePath(u"musica/sub/b.WAV"_s), 0.5, 1, 22050));
        QVERIFY(writeBroken(dir.filePath(u"musica/roto.wav"_s)));
        QVERIFY(writeTone(dir.filePath(u"musica/.oculto.wav"_s), 0.2));
        QVERIFY(dir.mkpath(u"salida/musica"_s));
        // This file takes the name a.wav would get, musica/a.mp3, before the program starts.
        QFile old(dir.filePath(u"salida/musica/a.mp3"_s));
        QVERIFY(old.open(QIODevice::WriteOnly) && old.write("de otro programa") > 0);
        old.close();

        // The folders and names are relative and the program runs inside the temporary folder, so
        // the report has to give them back in the same relative form.
        const Invocation r =
            runLote({u"--recursivo"_s, u"--estereo"_s, u"--tasa"_s, u"192"_s, u"--copyright"_s, u"--salida"_s,
                     u"salida"_s, u"--informe"_s, u"json"_s, u"musica"_s, u"nada.wav"_s},
                    tmp.path());
        // Two files are done and two refused: the run goes on past a refusal, and the status still
        // tells of it.
        QCOMPARE(r.exitCode, 1);
        // The four are a.wav, b.WAV, roto.wav and nada.wav. The hidden .oculto.wav was reached by
        // the folder search but gets no line.
        QCOMPARE(r.lines.size(), 4);

        const QJsonObject a = r.line(u"musica/a.wav"_s);
        QCOMPARE(a.value(u"result"_s).toString(), u"hecho"_s);
        QCOMPARE(a.value(u"output"_s).toString(), u"salida/musica/a (2).mp3"_s);
        QVERIFY(a.value(u"reason"_s).toString().contains(QString::fromUtf8("se guardó como salida/musica/a (2).mp3")));
        QCOMPARE(a.value(u"verified"_s).toBool(), true);
        QVERIFY(a.value(u"instances"_s).toInt() >= 1);
        // The size reported has to be that of the finished file on disk.
        QCOMPARE(a.value(u"bytes"_s).toInteger(), QFileInfo(dir.filePath(u"salida/musica/a (2).mp3"_s)).size());
        QVERIFY(old.open(QIODevice::ReadOnly));
        QCOMPARE(old.readAll(), QByteArray("de otro programa"));

        // 22,050 Hz has no 192 kbit/s: the report names the rate the MP3 got, in both its forms.
        const QJsonObject b = r.line(u"musica/sub/b.WAV"_s);
        QCOMPARE(b.value(u"result"_s).toString(), u"hecho"_s);
        const QString remark = QString::fromUtf8("se comprimió a 160 kbit/s: LAME no admite 192 kbit/s con 22.050 Hz");
        QCOMPARE(b.value(u"reason"_s).toString(), remark);
        QVERIFY2(r.err.contains(u"musica/sub/b.WAV -> salida/musica/sub/b.mp3: "_s + remark), qPrintable(r.err));
        const Mp3Facts facts = factsOf(dir.filePath(u"salida/musica/sub/b.mp3"_s));
        QVERIFY2(facts.error.isEmpty(), qPrintable(facts.error));
        QCOMPARE(facts.bitRate, 160);
        QVERIFY(facts.copyright);
        QVERIFY(!facts.original);

        for (const QString& refused : {u"musica/roto.wav"_s, u"nada.wav"_s}) {
            const QJsonObject line = r.line(refused);
            QCOMPARE(line.value(u"result"_s).toString(), u"rechazado"_s);
            // isNull() is true only for a JSON null. A missing key would be undefined and fail, so
            // the report has to carry "output" even for a refused file.
            QVERIFY(line.value(u"output"_s).isNull());
            QCOMPARE(line.value(u"verified"_s).toBool(), false);
            const QString reason = line.value(u"reason"_s).toString();
            QVERIFY(!reason.isEmpty());
            // The same reason has to appear in the JSON and on stderr, after the name and a colon.
            QVERIFY2(r.err.contains(refused + u": "_s + reason), qPrintable(r.err));
        }
        // The whole output tree is compared, so a temporary file or an empty MP3 left for a
        // refused source would fail here.
        QCOMPARE(filesUnder(dir.filePath(u"salida"_s)),
                 QStringList({u"musica/a (2).mp3"_s, u"musica/a.mp3"_s, u"musica/sub/b.mp3"_s}));
        // Not on a terminal: one line per finished file.
        QCOMPARE(r.err.count(u'\n'), 4);
    }

    // Names from a NUL-separated list (a newline inside one), the MP3 next to each source, the
    // window's start settings; run again with --continuar, nothing is redone until a source changes.
    void resume_skipsWhatIsDoneAndRedoesWhatChanged()
    {
        QTemporaryDir tmp;
        const QDir dir(tmp.path());
        const QString odd = dir.filePath(QString::fromUtf8("dos\nlíneas.wav"));
        const QString plain = dir.filePath(u"uno.wav"_s);
        QVERIFY(writeTone(odd, 0.4));
        QVERIFY(writeTone(plain, 0.4));
        // Each name ends in a NUL, the last one too. Newlines could not separate them, as the
        // first name holds one. encodeName gives the bytes the file system uses.
        const QByteArray list = QFile::encodeName(odd) + '\0' + QFile::encodeName(plain) + '\0';
        // The "-" makes stdin the list, which runLote fills from its third argument.
        const QStringList arguments{u"--lista"_s, u"-"_s, u"-0"_s, u"--informe"_s, u"json"_s};

        const Invocation first = runLote(arguments, {}, list);
        QCOMPARE(first.exitCode, 0);
        QCOMPARE(first.lines.size(), 2);
        const QString oddMp3 = dir.filePath(QString::fromUtf8("dos\nlíneas.mp3"));
        const Mp3Facts facts = factsOf(oddMp3);
        QVERIFY2(facts.error.isEmpty(), qPrintable(facts.error));
        QCOMPARE(facts.bitRate, 160);
        // Mode 3 is single channel in an MPEG header, although writeTone made the source with two.
        QCOMPARE(facts.mode, 3);  // the window starts with the down-mix on
        // Kept to show that the second run leaves this MP3 untouched.
        const QDateTime made = QFileInfo(oddMp3).lastModified();

        const Invocation again = runLote(arguments + QStringList{u"--continuar"_s}, {}, list);
        QCOMPARE(again.exitCode, 0);
        for (const QJsonObject& line : again.lines) {
            // A file skipped still gets its line, and counts as verified.
            QCOMPARE(line.value(u"result"_s).toString(), u"omitido"_s);
            QCOMPARE(line.value(u"verified"_s).toBool(), true);
        }
        QCOMPARE(QFileInfo(oddMp3).lastModified(), made);
        // Two sources and two MP3s: the second run added no numbered copies.
        QCOMPARE(filesUnder(tmp.path()).size(), 4);

        // A source newer than its MP3, and an MP3 cut short, are made again under their own names.
        QFile cut(dir.filePath(u"uno.mp3"_s));
        // Cutting the MP3 also makes it newer than its source, so a comparison of times alone
        // would take it for done. Its content has to be looked at.
        QVERIFY(cut.resize(cut.size() / 2));
        QVERIFY(writeTone(odd, 0.6));
        QFile(odd).setFileTime(made.addSecs(5), QFileDevice::FileModificationTime);
        const Invocation third = runLote(arguments + QStringList{u"--continuar"_s}, {}, list);
        QCOMPARE(third.exitCode, 0);
        QCOMPARE(third.line(odd).value(u"result"_s).toString(), u"hecho"_s);
        // Here the existing MP3 is replaced under its own name, with no " (2)", unlike the foreign
        // a.mp3 in the test above.
        QCOMPARE(third.line(odd).value(u"output"_s).toString(), oddMp3);
        QCOMPARE(third.line(plain).value(u"result"_s).toString(), u"hecho"_s);
        QCOMPARE(third.line(plain).value(u"output"_s).toString(), dir.filePath(u"uno.mp3"_s));
        QCOMPARE(filesUnder(tmp.path()).size(), 4);
    }

    void interrupt_data()
    {
        QTest::addColumn<int>("signal");
        QTest::addColumn<int>("exitCode");
        // The status is 128 plus the signal number, as shells report it: 128 + 2 for SIGINT, 128 +
        // 15 for SIGTERM.
        QTest::newRow("SIGINT") << int(SIGINT) << 130;
        QTest::newRow("SIGTERM") << int(SIGTERM) << 143;
    }
    // Interrupted while a long file is under way: that file is abandoned whole, nothing half-written
    // or claimed is left behind, and the file that finished stays.
    void interrupt()
    {
        QFETCH(int, signal);
        QFETCH(int, exitCode);
        QTemporaryDir tmp;
        const QDir dir(tmp.path());
        // The digits at the start of the names put the short file first, so one file is finished
        // when the signal comes.
        QVERIFY(writeTone(dir.filePath(u"src/1-corto.wav"_s), 0.3));
        // Hours of silence in a sparse file: it cannot end before the signal comes.
        {
            // At 44100 frames of 4 bytes a second, 176400 bytes, this is about 8500 seconds of
            // sound. It still fits the 32-bit size fields of a WAV.
            const quint32 data = 1'500'000'000;
            // A 44-byte PCM header for 16-bit stereo. The length is passed because the text holds
            // NUL bytes, and the two runs of dots keep room for the sizes copied in below.
            QByteArray header("RIFF....WAVEfmt \x10\0\0\0\x01\0\x02\0\x44\xac\0\0\x10\xb1\x02\0\x04\0\x10\0data....",
                              44);
            // The RIFF size leaves out the first 8 bytes of the file: 44 - 8 = 36 bytes of header
            // plus the data.
            const quint32 riff = data + 36;
            std::memcpy(header.data() + 4, &riff, 4);
            std::memcpy(header.data() + 40, &data, 4);
            QFile big(dir.filePath(u"src/2-largo.wav"_s));
            QVERIFY(big.open(QIODevice::WriteOnly));
            QCOMPARE(big.write(header), qint64(44));
            QVERIFY(big.resize(44 + qint64(data)));
        }
        // runLote waits for the end of the program, so this test drives the process itself in
        // order to signal it midway.
        QProcess p;
        p.setWorkingDirectory(tmp.path());
        p.start(QStringLiteral(TRAVOLEN_LOTE),
                {u"--trabajos"_s, u"1"_s, u"--salida"_s, u"out"_s, u"--informe"_s, u"json"_s, u"src"_s});
        QVERIFY(p.waitForStarted());
        QByteArray out;
        // Reads until the first report line is whole. If the program ends early the loop stops as
        // well, and the check after it fails instead of hanging.
        while (!out.contains('\n') && p.state() == QProcess::Running) {
            p.waitForReadyRead(1000);
            out += p.readAllStandardOutput();
        }
        // value(0) gives an empty object when there are no lines, so a silent run fails the
        // comparison and does not index out of range.
        QCOMPARE(jsonLines(out).value(0).value(u"result"_s).toString(), u"hecho"_s);
        // The long file is under way once its MP3's name is claimed.
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(dir.filePath(u"out/src/2-largo.mp3"_s)), 120000);
        ::kill(pid_t(p.processId()), signal);
        QVERIFY(p.waitForFinished(-1));
        // A process killed by the signal would count as CrashExit: the program has to catch it,
        // clean up and leave by itself.
        QCOMPARE(p.exitStatus(), QProcess::NormalExit);
        QCOMPARE(p.exitCode(), exitCode);
        // Added to what the loop already took, so that out holds the whole report and the
        // interrupted file is its second line.
        out += p.readAllStandardOutput();
        const QList<QJsonObject> lines = jsonLines(out);
        QCOMPARE(lines.size(), 2);
        QCOMPARE(lines.at(1).value(u"result"_s).toString(), u"interrumpido"_s);
        // The name 2-largo.mp3, seen on disk before the signal, has to be gone again.
        QCOMPARE(filesUnder(dir.filePath(u"out"_s)), QStringList({u"src/1-corto.mp3"_s}));
    }
};

// Runs the slots under a QCoreApplication, so the test itself needs no display either.
QTEST_GUILESS_MAIN(TestLote)
#include "tst_lote.moc"
