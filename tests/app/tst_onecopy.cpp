// The real program under a real X server, started again as a file manager's "Open with" does while it
// runs: the running window takes the file and plays it, and the later start ends without a window.
#include "otheruser.h"
#include "soundfiles.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <cmath>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

constexpr int Wait = 30000;  // ms; generous for a loaded machine
const QString MainTitle = QStringLiteral("^TRAVOLEN Por QUENTARIS$");

QString run(const QString& program, const QStringList& arguments)
{
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForFinished(Wait))
        return QString();
    return QString::fromLocal8Bit(process.readAllStandardOutput()).trimmed();
}

QStringList visibleWindows(const QString& title)
{
    return run(QStringLiteral("xdotool"), {u"search"_s, u"--onlyvisible"_s, u"--name"_s, title})
        .split(u'\n', Qt::SkipEmptyParts);
}

// Level in dB of the last half second that reached the output (16-bit stereo).
double tailLevel(const QString& raw)
{
    QFile file(raw);
    constexpr qint64 Tail = 44100 * 4 / 2;
    if (!file.open(QIODevice::ReadOnly) || file.size() < Tail)
        return -200;
    file.seek((file.size() - Tail) & ~qint64(3));
    const QByteArray data = file.read(Tail);
    const auto* samples = reinterpret_cast<const qint16*>(data.constData());
    double sum = 0;
    const qsizetype count = data.size() / 2;
    for (qsizetype i = 0; i < count; ++i)
        sum += double(samples[i]) * samples[i];
    return sum <= 0 ? -200 : 10 * std::log10(sum / count / (32768.0 * 32768.0));
}

}  // namespace

class TestOneCopy : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    QString m_raw;

    void setUp(QProcess& process, const QString& folder, const QString& registry = QString())
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        if (!registry.isEmpty())
            env.insert(QStringLiteral("GST_REGISTRY"), registry);
        env.remove(QStringLiteral("QT_QPA_PLATFORM"));
        env.insert(QStringLiteral("HOME"), m_dir.filePath(QStringLiteral("casa")));
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), m_dir.filePath(QStringLiteral("casa/.config")));
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_dir.filePath(QStringLiteral("run")));
        // No session bus at all: the program runs as ever, without the desktop's media controls.
        env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"),
                   QStringLiteral("unix:path=%1").arg(m_dir.filePath(QStringLiteral("no-bus"))));
        env.insert(QStringLiteral("TRAVOLEN_AUDIO_SINK"),
                   QStringLiteral("audioconvert ! audio/x-raw,format=S16LE,channels=2 ! filesink sync=true append=true "
                                  "location=\"%1\"")
                       .arg(m_raw));
        process.setProcessEnvironment(env);
        process.setWorkingDirectory(folder);
        process.setProcessChannelMode(QProcess::ForwardedChannels);
    }

private slots:
    void initTestCase()
    {
        if (qEnvironmentVariableIsEmpty("DISPLAY"))
            QSKIP("needs an X server (run under tests/support/xserver.sh)");
        QDir home(m_dir.path());
        QVERIFY(home.mkpath(QStringLiteral("casa/.config")));
        QVERIFY(home.mkpath(QStringLiteral("otra carpeta")));
        QVERIFY(home.mkdir(QStringLiteral("run")));
        QVERIFY(QFile::setPermissions(m_dir.filePath(QStringLiteral("run")),
                                      QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        m_raw = m_dir.filePath(QStringLiteral("salida.raw"));
        // Soft and loud, so what reaches the output tells which one plays.
        QVERIFY(soundfiles::writeToneWav(m_dir.filePath(QStringLiteral("suave.wav")), 60.0, 2, 0, 440.0, 0.03));
        QVERIFY(soundfiles::writeToneWav(m_dir.filePath(QStringLiteral("otra carpeta/fuerte ñ.wav")), 60.0, 2, 0,
                                         1000.0, 0.5));
    }

    // Without a private runtime folder the program falls back on a folder of its own under the temporary
    // folder. Another user left a socket there while it stood open, or a lock folder: the program opens
    // its window on its own, sends nothing, and says why on stderr.
    void anotherUsersLeftoversInTheFallbackFolder_data()
    {
        QTest::addColumn<QString>("planted");
        QTest::newRow("their socket") << "socket";
        QTest::newRow("their lock folder") << "lock folder";
    }
    void anotherUsersLeftoversInTheFallbackFolder()
    {
        QFETCH(QString, planted);
        QString why;
        const std::optional<otheruser::Account> stranger = otheruser::account(&why);
        if (!stranger)
            QSKIP(qPrintable(why));
        QTemporaryDir tmp;
        QCOMPARE(::chmod(QFile::encodeName(tmp.path()).constData(), 0755), 0);
        const QString fallback = tmp.filePath(QStringLiteral("travolen-%1").arg(::geteuid()));
        QVERIFY(QDir().mkdir(fallback));
        QCOMPARE(::chmod(QFile::encodeName(fallback).constData(), 0777), 0);
        otheruser::Listener listener;
        if (planted == QLatin1String("socket")) {
            QVERIFY(listener.start(*stranger, fallback + QStringLiteral("/travolen.socket")));
        } else {
            const QByteArray lock = QFile::encodeName(fallback + QStringLiteral("/travolen.lock"));
            QVERIFY(QDir().mkdir(QFile::decodeName(lock)));
            QCOMPARE(::chown(lock.constData(), stranger->uid, stranger->gid), 0);
        }

        QProcess program;
        setUp(program, m_dir.path());
        QProcessEnvironment env = program.processEnvironment();
        env.remove(QStringLiteral("XDG_RUNTIME_DIR"));
        env.insert(QStringLiteral("TMPDIR"), tmp.path());
        program.setProcessEnvironment(env);
        program.setProcessChannelMode(QProcess::ForwardedOutputChannel);
        program.start(QStringLiteral(TRAVOLEN_PROGRAM), {});
        QVERIFY(program.waitForStarted());
        QTRY_COMPARE_WITH_TIMEOUT(visibleWindows(MainTitle).size(), 1, Wait);
        QCOMPARE(program.state(), QProcess::Running);
        const QString said = QString::fromLocal8Bit(program.readAllStandardError());
        qInfo().noquote() << said.trimmed();
        QVERIFY2(said.contains(QString::fromUtf8("es de otro usuario")), qPrintable(said));
        QVERIFY2(said.contains(QString::fromUtf8("se ejecuta por su cuenta")), qPrintable(said));
        program.terminate();
        QVERIFY(program.waitForFinished(Wait) || (program.kill(), program.waitForFinished(Wait)));
        listener.stop();
        QCOMPARE(listener.fed(), 0);
    }

    // A session spent compressing never needs the player's media framework: it is not even started,
    // so no plugin registry is read or written, until the first file is played.
    void theMediaFrameworkWaitsForTheFirstFile()
    {
        const QString registry = m_dir.filePath(QStringLiteral("registro.bin"));
        QProcess first;
        setUp(first, m_dir.path(), registry);
        first.start(QStringLiteral(TRAVOLEN_PROGRAM), {});
        QVERIFY(first.waitForStarted());
        QTRY_COMPARE_WITH_TIMEOUT(visibleWindows(MainTitle).size(), 1, Wait);
        QTest::qWait(1000);
        QVERIFY(!QFile::exists(registry));

        QProcess second;
        setUp(second, m_dir.path(), registry);
        second.start(QStringLiteral(TRAVOLEN_PROGRAM), {QStringLiteral("suave.wav")});
        QVERIFY(second.waitForFinished(Wait));
        QCOMPARE(second.exitCode(), 0);
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(registry), Wait);
        QTRY_VERIFY_WITH_TIMEOUT(QFile(m_raw).size() > 44100 * 4, Wait);
        first.terminate();
        QVERIFY(first.waitForFinished(Wait) || (first.kill(), first.waitForFinished(Wait)));
        QFile::remove(m_raw);
    }

    void aSecondStartHandsItsFileToTheRunningWindow()
    {
        QProcess first;
        setUp(first, m_dir.path());
        first.start(QStringLiteral(TRAVOLEN_PROGRAM), {QStringLiteral("suave.wav")});
        QVERIFY(first.waitForStarted());
        QTRY_COMPARE_WITH_TIMEOUT(visibleWindows(MainTitle).size(), 1, Wait);
        QTRY_VERIFY_WITH_TIMEOUT(QFile(m_raw).size() > 44100 * 4, Wait);
        QVERIFY2(tailLevel(m_raw) < -25, qPrintable(QString::number(tailLevel(m_raw))));

        // Named relative to its own working folder, as a file manager or a shell gives it.
        QProcess second;
        setUp(second, m_dir.filePath(QStringLiteral("otra carpeta")));
        second.start(QStringLiteral(TRAVOLEN_PROGRAM), {QStringLiteral("fuerte ñ.wav")});
        QVERIFY(second.waitForFinished(Wait));
        QCOMPARE(second.exitStatus(), QProcess::NormalExit);
        QCOMPARE(second.exitCode(), 0);
        QCOMPARE(first.state(), QProcess::Running);
        QTRY_VERIFY2_WITH_TIMEOUT(tailLevel(m_raw) > -12, qPrintable(QString::number(tailLevel(m_raw))), Wait);
        const QStringList windows = visibleWindows(MainTitle);
        QCOMPARE(windows.size(), 1);
        QVERIFY(visibleWindows(QStringLiteral("^Form1$")).isEmpty());  // no second splash either

        // The window is the launcher's: its class is the one the desktop entry names.
        const QString wmClass = run(QStringLiteral("xprop"), {u"-id"_s, windows.first(), u"WM_CLASS"_s});
        qInfo().noquote() << wmClass;
        QFile entry(QStringLiteral(TRAVOLEN_DESKTOP_FILE));
        QVERIFY(entry.open(QIODevice::ReadOnly | QIODevice::Text));
        const QString startupClass =
            QRegularExpression(QStringLiteral("^StartupWMClass=(.*)$"), QRegularExpression::MultilineOption)
                .match(QString::fromUtf8(entry.readAll()))
                .captured(1);
        QVERIFY(!startupClass.isEmpty());
        const QRegularExpressionMatch names =
            QRegularExpression(QStringLiteral("WM_CLASS\\(STRING\\) = \"([^\"]*)\", \"([^\"]*)\"")).match(wmClass);
        QVERIFY2(names.hasMatch(), qPrintable(wmClass));
        QCOMPARE(names.captured(2), startupClass);

        // A copy that crashed leaves its socket behind; the next start runs all the same.
        first.kill();
        QVERIFY(first.waitForFinished(Wait));
        QVERIFY(QFile::exists(m_dir.filePath(QStringLiteral("run/travolen.socket"))));
        QProcess third;
        setUp(third, m_dir.path());
        third.start(QStringLiteral(TRAVOLEN_PROGRAM), {QStringLiteral("suave.wav")});
        QVERIFY(third.waitForStarted());
        QTRY_COMPARE_WITH_TIMEOUT(visibleWindows(MainTitle).size(), 1, Wait);
        QCOMPARE(third.state(), QProcess::Running);
        // And it is the running copy now: the next start hands over to it.
        QProcess fourth;
        setUp(fourth, m_dir.path());
        fourth.start(QStringLiteral(TRAVOLEN_PROGRAM), {QStringLiteral("otra carpeta/fuerte ñ.wav")});
        QVERIFY(fourth.waitForFinished(Wait));
        QCOMPARE(fourth.exitCode(), 0);
        QCOMPARE(third.state(), QProcess::Running);
        third.terminate();
        QVERIFY(third.waitForFinished(Wait) || (third.kill(), third.waitForFinished(Wait)));
    }
};

QTEST_GUILESS_MAIN(TestOneCopy)
#include "tst_onecopy.moc"
