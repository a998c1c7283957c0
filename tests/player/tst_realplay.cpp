// The real program started from a shell: its help and version without any window system, and a file
// named on the command line playing once the main window shows.
#include "soundfiles.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <cmath>

namespace {

QString program()
{
    // TRAVOLEN_PROGRAM must expand to a string literal, since QStringLiteral builds the string at
    // compile time.
    return QStringLiteral(TRAVOLEN_PROGRAM);
}

}  // namespace

class TestRealPlay : public QObject {
    Q_OBJECT

private slots:
    void answersWithoutWindows_data()
    {
        QTest::addColumn<QString>("argument");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("says");
        QTest::newRow("--help") << "--help" << 0 << "Uso: travolen [opciones] [ARCHIVO...]";
        QTest::newRow("-h") << "-h" << 0 << "Opciones:";
        QTest::newRow("--version") << "--version" << 0 << QString::fromUtf8("TRAVOLEN versión 1.0");
        QTest::newRow("unknown option") << "--bogus" << 2 << QString::fromUtf8("Opción desconocida: bogus");
    }
    void answersWithoutWindows()
    {
        QFETCH(QString, argument);
        QFETCH(int, exitCode);
        QFETCH(QString, says);
        QProcess run;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // With these three gone, the child has neither a platform plugin chosen for it nor an X11
        // or Wayland display to reach, so it has to answer before it needs a window.
        env.remove(QStringLiteral("QT_QPA_PLATFORM"));
        env.remove(QStringLiteral("DISPLAY"));
        env.remove(QStringLiteral("WAYLAND_DISPLAY"));
        run.setProcessEnvironment(env);
        run.start(program(), {argument});
        QVERIFY(run.waitForFinished(20000));
        // Checked first because the exit code means nothing after a crash.
        QCOMPARE(run.exitStatus(), QProcess::NormalExit);
        QCOMPARE(run.exitCode(), exitCode);
        // Both streams are joined, so a row does not fix which one carries its text.
        const QString out = QString::fromLocal8Bit(run.readAllStandardOutput() + run.readAllStandardError());
        QVERIFY2(out.contains(says), qPrintable(out));
    }

    // What reaches the output is kept as raw 16-bit stereo samples and compared with the source.
    void fileOnTheCommandLinePlays()
    {
        QTemporaryDir dir;
        const QString tone = dir.filePath(QStringLiteral("tono.wav"));
        QVERIFY(soundfiles::writeToneWav(tone, 1.0, 2, 0, 1000.0, 0.5));
        const QString raw = dir.filePath(QStringLiteral("salida.raw"));
        // HOME and XDG_CONFIG_HOME point in here, which keeps the run away from the settings of
        // whoever starts the test.
        QDir(dir.path()).mkpath(QStringLiteral("casa/.config"));

        QProcess run;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("HOME"), dir.filePath(QStringLiteral("casa")));
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), dir.filePath(QStringLiteral("casa/.config")));
        // The caps fix 16-bit samples and two channels, but not the rate; the sums below count on
        // 44100 frames a second. With sync=true the file grows at playing speed, and append=true
        // keeps earlier sound if the sink opens the file again.
        env.insert(QStringLiteral("TRAVOLEN_AUDIO_SINK"),
                   QStringLiteral("audioconvert ! audio/x-raw,format=S16LE,channels=2 ! filesink sync=true append=true "
                                  "location=\"%1\"")
                       .arg(raw));
        run.setProcessEnvironment(env);
        run.setWorkingDirectory(dir.path());
        // The bare name resolves against the working directory set above, as it would in a shell.
        run.start(program(), {QStringLiteral("tono.wav")});
        QVERIFY(run.waitForStarted());
        // The splash, then a second of tone.
        QTRY_VERIFY_WITH_TIMEOUT(QFile(raw).size() >= 44100 * 4, 30000);
        QTest::qWait(500);
        run.terminate();
        // A process that ignores the request to end is killed; either way it is gone before the
        // file is read.
        QVERIFY(run.waitForFinished(10000) || (run.kill(), run.waitForFinished(5000)));

        QFile file(raw);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray data = file.readAll();
        const auto* samples = reinterpret_cast<const qint16*>(data.constData());
        // Counts single samples, left and right interleaved, not frames.
        const qsizetype count = data.size() / 2;
        double sum = 0;
        qsizetype used = 0;
        // Skips the first 4410 frames, a tenth of a second, and stops at one second, so at most
        // 79380 samples are summed.
        for (qsizetype i = 4410 * 2; i < std::min<qsizetype>(count, 44100 * 2); ++i, ++used)
            sum += double(samples[i]) * samples[i];
        // Asks for over half a second of sound, which also keeps the division below away from
        // zero.
        QVERIFY(used > 44100);
        const double rmsDb = 10 * std::log10(sum / used / (32768.0 * 32768.0));
        // A sine with peak 0.5 has an RMS of 0.354, about -9.03 dB of full scale.
        const double sourceDb = 20 * std::log10(0.5 / std::sqrt(2.0));
        QVERIFY2(std::abs(rmsDb - sourceDb) < 1.0,
                 qPrintable(QStringLiteral("%1 dB against %2 dB").arg(rmsDb).arg(sourceDb)));
    }
};

QTEST_MAIN(TestRealPlay)
#include "tst_realplay.moc"
