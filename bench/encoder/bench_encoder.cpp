// Run by hand: bench_encoder [--runs N] [--seconds S] [--minutes M] [--skip-memory]
//
// 1. Speed: a 60 s (or S s) stereo 44.1 kHz 16-bit WAV at 160 kbit/s, encoded by the component and by
//    `lame -b 160` in turns; the ratio of the medians (target <= 1.05). Both do the same work: the
//    component measures the loudness (ReplayGain) for the Info frame on one core or two, as `lame`
//    does by default. Also how well the start status predicted the time, and how long a stop takes.
// 2. Memory: peak resident size (VmHWM) of this whole process after encoding a long WAV
//    (30 minutes by default; target < 40 MiB).
#include "batch/batchrules.h"
#include "encoder/lameencoder.h"
#include "musicwav.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <sndfile.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <random>
#include <thread>
#include <vector>

namespace {

// CPU seconds (user + system) used so far by this process, or by its finished children.
double cpuSeconds(int who)
{
    // The totals run from the start of the process, so callers take a reading before and after and
    // use the difference. Children are counted once they have been waited for.
    rusage u{};
    getrusage(who, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// Times are in milliseconds. A negative ms marks a tool run that failed.
struct Timed {
    double ms = 0;
    double cpuMs = 0;
    qint32 startStatus = 0;  // the bar's steps
    double barMs = 0;        // how long the driver's bar takes to fill
    EncodeOutcome outcome;
};

Timed encodeWithComponent(LameEncoder& enc, const QString& in, const QString& out)
{
    // Leaves the settings outside the clock and measures from start() until the status turns
    // negative. The encoder belongs to the caller and is used again, so all settings are made anew
    // here.
    Timed t;
    QString o = out;
    enc.setBitRate(160);
    enc.setCopyright(false);
    enc.setDownMixOff(true);
    enc.setOriginal(true);
    enc.setFiles(in, o);
    QElapsedTimer timer;
    const double cpu0 = cpuSeconds(RUSAGE_SELF);
    timer.start();
    enc.start();
    // The order of these status reads matters: the first after start() is the value that gives the
    // tick interval, the second is the number of steps. Their product is the time the bar takes,
    // so 50 ms and 100 steps would make 5000 ms.
    const qint32 tick = enc.status();
    t.startStatus = enc.status();
    enc.status();
    t.barMs = double(batch::tickInterval(tick)) * t.startStatus;
    // The wait between polls can add about a millisecond to the wall time, little against an
    // encode of a whole minute.
    while (enc.status() >= 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    t.ms = double(timer.nsecsElapsed()) / 1e6;
    // Counts all threads of this process, so with two cores at work it can exceed the wall time.
    t.cpuMs = (cpuSeconds(RUSAGE_SELF) - cpu0) * 1000;
    t.outcome = enc.lastOutcome();
    return t;
}

Timed encodeWithTool(const QString& lame, const QString& in, const QString& out)
{
    Timed t;
    QElapsedTimer timer;
    // The tool runs as a child, so its CPU time shows up under RUSAGE_CHILDREN, and only after the
    // wait below has collected it. The wall time includes starting the process.
    const double cpu0 = cpuSeconds(RUSAGE_CHILDREN);
    timer.start();
    QProcess p;
    p.start(lame, {QStringLiteral("--quiet"), QStringLiteral("-b"), QStringLiteral("160"), in, out});
    // -1 waits without a limit; the default would give up after 30 seconds.
    p.waitForFinished(-1);
    t.ms = double(timer.nsecsElapsed()) / 1e6;
    t.cpuMs = (cpuSeconds(RUSAGE_CHILDREN) - cpu0) * 1000;
    if (p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        t.ms = -1;
    return t;
}

double median(std::vector<double> v)
{
    // The vector is a copy, so sorting leaves the caller's order alone. It must not be empty. {3,
    // 1, 2} gives 2, and {4, 1, 3, 2} gives the mean of the middle two, 2.5.
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

long statusKiB(const char* key)
{
    // Finds the line that begins with the key and takes the first word after it: "VmHWM:   12345
    // kB" gives 12345. The key has to include the colon, or the number would not parse. Returns -1
    // when the file can't be read or has no such line.
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith(key))
            return line.mid(int(qstrlen(key))).trimmed().split(' ').first().toLong();
    return -1;
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    int runs = 7;
    double minutes = 30;
    int seconds = 60;
    bool memory = true;
    const QStringList args = app.arguments();
    for (int i = 1; i < args.size(); ++i) {
        // An option that comes last without its value is ignored. A value that is no number
        // converts to 0 and is raised to the minimum, so "--runs abc" means one run.
        if (args[i] == QLatin1String("--runs") && i + 1 < args.size())
            runs = std::max(1, args[++i].toInt());
        else if (args[i] == QLatin1String("--seconds") && i + 1 < args.size())
            seconds = std::max(1, args[++i].toInt());
        else if (args[i] == QLatin1String("--minutes") && i + 1 < args.size())
            minutes = std::max(0.1, args[++i].toDouble());
        else if (args[i] == QLatin1String("--skip-memory"))
            memory = false;
    }

    QTemporaryDir dir;
    const QString wav60 = dir.filePath(QStringLiteral("sixty.wav"));
    // Widened before the multiplication, so a long file can't overflow an int. 60 s makes
    // 2,646,000 frames.
    if (!writeMusicWav(wav60, sf_count_t(seconds) * 44100)) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(wav60));
        return 1;
    }
    // Empty when no such program is on the PATH; the comparison is then left out and the component
    // is still timed.
    const QString lame = QStandardPaths::findExecutable(QStringLiteral("lame"));

    std::printf("== speed: %d s stereo 44.1 kHz 16-bit, 160 kbit/s, %d runs each, in turns\n", seconds, runs);
    // One encoder serves the speed runs, the stops and the long file, so they also show that it
    // can be started again after an end or a stop.
    LameEncoder enc;
    std::vector<double> ours, oursCpu;
    std::vector<double> tool, toolCpu;
    for (int r = 0; r < runs; ++r) {
        // The two take turns within each round, so a machine that warms up or gets busy slows both
        // alike and the ratio stays fair.
        const Timed t = encodeWithComponent(enc, wav60, dir.filePath(QStringLiteral("ours.mp3")));
        if (t.outcome.kind != EncodeOutcome::Kind::Compressed) {
            std::fprintf(stderr, "component failed: %s\n", qPrintable(t.outcome.reason));
            return 1;
        }
        ours.push_back(t.ms);
        oursCpu.push_back(t.cpuMs);
        std::printf("  component run %2d: %7.1f ms wall, %7.1f ms CPU  (bar of %d steps, fills in %.0f ms)\n", r + 1,
                    t.ms, t.cpuMs, t.startStatus, t.barMs);
        if (!lame.isEmpty()) {
            const Timed l = encodeWithTool(lame, wav60, dir.filePath(QStringLiteral("tool.mp3")));
            tool.push_back(l.ms);
            toolCpu.push_back(l.cpuMs);
            std::printf("  lame tool run %2d: %7.1f ms wall, %7.1f ms CPU\n", r + 1, l.ms, l.cpuMs);
        }
    }
    const double mOurs = median(ours);
    // Length of the sound over the time taken: 60 s encoded in 1500 ms is 40 times real time.
    std::printf("component median: %.1f ms (%.1fx real time)\n", mOurs, seconds * 1000.0 / mOurs);
    if (!tool.empty()) {
        const double mTool = median(tool);
        std::printf("lame tool median: %.1f ms (%.1fx real time)\n", mTool, seconds * 1000.0 / mTool);
        std::printf("ratio component/tool: %.3f (target <= 1.05)\n", mOurs / mTool);
        std::printf("CPU time medians: component %.1f ms, tool %.1f ms, ratio %.3f\n", median(oursCpu), median(toolCpu),
                    median(oursCpu) / median(toolCpu));
        std::printf("MP3 sizes: component %lld bytes, tool %lld bytes\n",
                    QFileInfo(dir.filePath(QStringLiteral("ours.mp3"))).size(),
                    QFileInfo(dir.filePath(QStringLiteral("tool.mp3"))).size());
    } else {
        std::printf("lame tool not found: no comparison\n");
    }
    QFile::remove(dir.filePath(QStringLiteral("tool.mp3")));

    std::printf("== stop: time from stop() until the status is negative, 60 s file, 5 stops\n");
    std::vector<double> stops;
    for (int r = 0; r < 5; ++r) {
        QString o = dir.filePath(QStringLiteral("stopped.mp3"));
        enc.setFiles(wav60, o);
        enc.start();
        // The stops come 100, 150, 200, 250 and 300 ms after the start, to catch the encoder at
        // different points of its work.
        std::this_thread::sleep_for(std::chrono::milliseconds(100 + 50 * r));
        QElapsedTimer timer;
        timer.start();
        enc.stop();
        // Read once, straight after stop() and without polling: the status is expected to be
        // negative as soon as stop() returns, and the clock takes in both calls.
        const bool negative = enc.status() < 0;
        stops.push_back(double(timer.nsecsElapsed()) / 1e6);
        std::printf("  stop %d: %.2f ms, status negative: %s, file left: %s\n", r + 1, stops.back(),
                    negative ? "yes" : "NO", QFile::exists(o) ? "YES" : "no");
    }
    std::printf("stop worst: %.2f ms (target <= 100)\n", *std::max_element(stops.begin(), stops.end()));

    if (memory) {
        const QString longWav = dir.filePath(QStringLiteral("long.wav"));
        std::printf("== memory: %.0f-minute stereo 44.1 kHz 16-bit WAV\n", minutes);
        if (!writeMusicWav(longWav, sf_count_t(minutes) * 60 * 44100)) {
            std::fprintf(stderr, "cannot write the long WAV\n");
            return 1;
        }
        // VmHWM is a peak that does not fall again, so this reading holds the highest use of the
        // speed runs, the stops and the writing of the long WAV. The reading after the encode
        // rises only if the long file needs more than all of those.
        const long before = statusKiB("VmHWM:");
        const Timed t = encodeWithComponent(enc, longWav, dir.filePath(QStringLiteral("long.mp3")));
        const long after = statusKiB("VmHWM:");
        std::printf("encoded in %.1f s (%s); the bar would have filled in %.1f s\n", t.ms / 1000,
                    t.outcome.kind == EncodeOutcome::Kind::Compressed ? "compressed" : "NOT compressed",
                    t.barMs / 1000);
        // The kernel reports KiB, so dividing by 1024 gives MiB: 20480 is shown as 20.0.
        std::printf("peak resident (VmHWM) before the long file: %.1f MiB, after: %.1f MiB (target < 40 MiB)\n",
                    before / 1024.0, after / 1024.0);
    }
    return 0;
}
