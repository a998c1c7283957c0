#include "soundserver.h"

#include <QDir>
#include <QFile>
#include <QTest>
#include <algorithm>
#include <cmath>
#include <vector>

namespace soundserver {

namespace {

constexpr const char* SinkName = "travolen_prueba";
constexpr int Window = 441;         // 10 ms
constexpr double SilenceRms = 100;  // about -50 dBFS
// 200 ms of silence part two sounds: shorter gaps inside a play are the output falling behind on a
// busy machine, not a new play (the tests' files leave at least 400 ms between plays).
constexpr int GapWindows = 20;
constexpr int ShortestSoundWindows = 5;  // shorter bursts are clicks, not plays

}  // namespace

Server::Server()
{
    if (!m_dir.isValid()) {
        m_error = QStringLiteral("no temporary folder");
        return;
    }
    // Its own runtime and home folders: nothing is shared with a server of the user's or of another test.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_dir.path());
    env.insert(QStringLiteral("HOME"), m_dir.path());
    env.remove(QStringLiteral("PULSE_SERVER"));
    m_daemon.setProcessEnvironment(env);
    m_daemon.setProcessChannelMode(QProcess::MergedChannels);
    const QString socket = m_dir.filePath(QStringLiteral("pulse/native"));
    m_daemon.start(
        QStringLiteral("pulseaudio"),
        {QStringLiteral("-n"), QStringLiteral("--daemonize=no"), QStringLiteral("--exit-idle-time=-1"),
         QStringLiteral("--disable-shm=yes"), QStringLiteral("--use-pid-file=no"),
         QStringLiteral("--load=module-null-sink sink_name=%1 rate=44100 channels=2").arg(QLatin1String(SinkName)),
         QStringLiteral("--load=module-native-protocol-unix auth-anonymous=1 socket=%1").arg(socket)});
    if (!m_daemon.waitForStarted(10000)) {
        m_error = QStringLiteral("pulseaudio does not start: ") + m_daemon.errorString();
        return;
    }
    for (int i = 0; i < 400 && !QFile::exists(socket) && m_daemon.state() == QProcess::Running; ++i)
        QTest::qWait(25);
    if (!QFile::exists(socket)) {
        m_error = QStringLiteral("pulseaudio made no socket: ") + QString::fromLocal8Bit(m_daemon.readAll());
        return;
    }
    qputenv("PULSE_SERVER", (QStringLiteral("unix:") + socket).toLocal8Bit());
}

Server::~Server()
{
    if (m_daemon.state() != QProcess::NotRunning) {
        m_daemon.terminate();
        if (!m_daemon.waitForFinished(5000))
            m_daemon.kill();
        m_daemon.waitForFinished(5000);
    }
}

bool Server::running() const
{
    return m_error.isEmpty() && m_daemon.state() == QProcess::Running;
}

QString Server::monitor() const
{
    return QLatin1String(SinkName) + QStringLiteral(".monitor");
}

void useNoServer()
{
    static QTemporaryDir empty;
    qputenv("PULSE_SERVER", (QStringLiteral("unix:") + empty.filePath(QStringLiteral("nadie/native"))).toLocal8Bit());
}

QString Heard::describe() const
{
    QStringList parts;
    for (const Sound& s : sounds)
        parts << QStringLiteral("%1-%2 s %3 Hz%4")
                     .arg(double(s.start) / Recorder::Rate, 0, 'f', 2)
                     .arg(double(s.end) / Recorder::Rate, 0, 'f', 2)
                     .arg(s.frequency, 0, 'f', 0)
                     .arg(s.longestGap > 0 ? QStringLiteral(" (silent %1 s inside)")
                                                 .arg(double(s.longestGap) / Recorder::Rate, 0, 'f', 2)
                                           : QString());
    return QStringLiteral("%1 s recorded, %2 sound(s) [%3], L %4 dB, R %5 dB")
        .arg(double(frames) / Recorder::Rate, 0, 'f', 2)
        .arg(sounds.size())
        .arg(parts.join(QStringLiteral("; ")))
        .arg(leftDb, 0, 'f', 2)
        .arg(rightDb, 0, 'f', 2);
}

Heard analyse(const QByteArray& samples)
{
    Heard heard;
    const auto* s = reinterpret_cast<const qint16*>(samples.constData());
    heard.frames = samples.size() / 4;
    const qint64 windows = heard.frames / Window;
    double sum[2] = {0, 0};
    qint64 sounding = 0;
    qint64 soundStart = -1;
    qint64 lastLoud = -1;
    std::vector<char> loudWindows(size_t(std::max<qint64>(windows, 0)), 0);
    const auto close = [&](qint64 endWindow) {
        if (soundStart >= 0 && endWindow - soundStart >= ShortestSoundWindows) {
            Heard::Sound sound;
            sound.start = soundStart * Window;
            sound.end = endWindow * Window;
            // Half periods counted inside the loud windows only, so that a short dropout in the
            // middle of a play does not read as a lower note; the first and last windows, where the
            // sound starts or stops part of the way in, neither. A dropout shorter than a window
            // leaves the window loud but short of crossings: windows well below the usual count are
            // left out too.
            std::vector<qint64> perWindow;
            const qint64 from = endWindow - soundStart > 2 ? soundStart + 1 : soundStart;
            const qint64 to = endWindow - soundStart > 2 ? endWindow - 1 : endWindow;
            for (qint64 w = from; w < to; ++w) {
                if (!loudWindows[size_t(w)] || (w > 0 && !loudWindows[size_t(w - 1)])
                    || (w + 1 < qint64(loudWindows.size()) && !loudWindows[size_t(w + 1)]))
                    continue;
                // Each window counts the step into its first frame too: a 1000 Hz tone is exactly ten
                // periods to a window, so a crossing that falls on that step would be missed in every
                // window alike and the tone read as 952 Hz.
                qint64 crossings = 0;
                for (qint64 f = std::max<qint64>(w * Window, 1); f < (w + 1) * Window; ++f) {
                    if ((s[f * 2] >= 0) != (s[(f - 1) * 2] >= 0))
                        ++crossings;
                }
                perWindow.push_back(crossings);
            }
            if (!perWindow.empty()) {
                std::vector<qint64> sorted = perWindow;
                std::nth_element(sorted.begin(), sorted.begin() + std::ptrdiff_t(sorted.size() / 2), sorted.end());
                const qint64 usual = sorted[sorted.size() / 2];
                qint64 crossings = 0, loudFrames = 0;
                for (qint64 c : perWindow) {
                    if (c < usual - std::max<qint64>(2, usual / 8))
                        continue;
                    crossings += c;
                    loudFrames += Window;
                }
                if (crossings > 1 && loudFrames > 0)
                    sound.frequency = crossings / 2.0 / (double(loudFrames) / Recorder::Rate);
            }
            qint64 gap = 0;
            for (qint64 w = soundStart; w < endWindow; ++w) {
                gap = loudWindows[size_t(w)] ? 0 : gap + 1;
                sound.longestGap = std::max(sound.longestGap, gap * Window);
            }
            heard.sounds << sound;
        }
        soundStart = -1;
    };
    for (qint64 w = 0; w < windows; ++w) {
        double energy[2] = {0, 0};
        for (qint64 f = w * Window; f < (w + 1) * Window; ++f)
            for (int c = 0; c < 2; ++c)
                energy[c] += double(s[f * 2 + c]) * s[f * 2 + c];
        const bool loud = std::sqrt(std::max(energy[0], energy[1]) / Window) > SilenceRms;
        loudWindows[size_t(w)] = loud;
        if (loud) {
            heard.lastLoudEnd = (w + 1) * Window;
            if (soundStart < 0)
                soundStart = w;
            lastLoud = w;
            sum[0] += energy[0];
            sum[1] += energy[1];
            ++sounding;
        } else if (soundStart >= 0 && w - lastLoud >= GapWindows) {
            close(lastLoud + 1);
        }
    }
    if (soundStart >= 0)
        close(lastLoud + 1);
    if (sounding > 0) {
        const double n = double(sounding) * Window * 32768.0 * 32768.0;
        heard.leftDb = sum[0] > 0 ? 10 * std::log10(sum[0] / n) : -200;
        heard.rightDb = sum[1] > 0 ? 10 * std::log10(sum[1] / n) : -200;
    }
    return heard;
}

Recorder::Recorder(const Server& server)
    : m_source(server.monitor())
{}

Recorder::~Recorder()
{
    if (m_parec.state() != QProcess::NotRunning) {
        m_parec.kill();
        m_parec.waitForFinished(5000);
    }
}

bool Recorder::start()
{
    // At the recorder's own pace, as any listener of the monitor: a recorder asking for a short latency
    // drives the whole output at that latency, where a stream made anew sounds at once. Users have no
    // such recorder, and their output runs at its long default latency, where a new stream is heard only
    // after the stretch the output has already played ahead, almost two seconds.
    m_parec.start(QStringLiteral("parec"),
                  {QStringLiteral("-d"), m_source, QStringLiteral("--raw"), QStringLiteral("--format=s16le"),
                   QStringLiteral("--rate=44100"), QStringLiteral("--channels=2")});
    if (!m_parec.waitForStarted(10000))
        return false;
    for (int i = 0; i < 400 && frames() == 0 && m_parec.state() == QProcess::Running; ++i)
        QTest::qWait(25);
    return frames() > 0;
}

qint64 Recorder::frames()
{
    m_data += m_parec.readAllStandardOutput();
    return m_data.size() / 4;
}

const QByteArray& Recorder::samples()
{
    frames();
    return m_data;
}

Heard Recorder::heard()
{
    frames();
    return analyse(m_data);
}

}  // namespace soundserver
