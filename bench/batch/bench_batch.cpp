// Twenty 10 s stereo WAVs compressed by a whole batch driven through the real main window, with the
// real encoder component and real timers, against the lame tool run over the same files one after
// another. Like is compared with like: the same files, 160 kbit/s CBR, LAME's default quality, and
// the same channel mode on both sides (the program's stereo setting, "Down Mix Desactivado", against
// `lame -b 160`; its default mono down-mix against `lame -b 160 -a`). Also measured:
// - the share of one core the user-interface thread uses during those batches (its own CPU time over
//   the batch's wall time);
// - on five long stereo files (60 to 300 s), when the progress bar reaches its end against when the
//   encoder is done, per file, as a share of the file's encode time;
// - the longest stall of the user-interface thread's event loop, on a local drive and on a slow drive
//   (each file's opening delayed, as on a network share).
// Run by hand, best on a real display: xvfb-run -a env QT_QPA_PLATFORM=xcb build/bench/batch/bench_batch [runs]
//
// Songs: ... bench_batch --songs [runs] [count] [seconds] compresses count long stereo songs (10 x 180 s by
// default) as one batch through the window, against the lame tool doing the same work two files at a time
// (`ls | xargs -P2 lame -b 160`, as a user with two cores would run it) and one file after another. Both
// sides write 160 kbit/s CBR joint stereo at LAME's default quality with the replay-gain analysis, and the
// program also decodes every MP3 back before it counts; its 100 ms hand-over between files is included.

#include "app/fmrencode.h"
#include "app/frminicio.h"
#include "app/programcontext.h"
#include "compression/compressionqueue.h"
#include "encoder/lameencoder.h"
#include "musicwav.h"
#include "platform/dialogs.h"
#include "platform/flatbutton.h"
#include "ui_fmrencode.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QProgressBar>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <sndfile.h>
#include <sys/resource.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <thread>
#include <vector>

namespace {

constexpr int Files = 20;
constexpr int HandOverMs = 100;
constexpr int SlowDriveMs = 400;  // added to each path the encoder maps on the "slow drive": twice per file

// Answers every box at once and notes when the finish notice came up.
class BenchDialogs : public Dialogs {
public:
    void message(Icon, const QString& prompt, const QString&) override
    {
        std::printf("  aviso: %s\n", qPrintable(prompt));
    }
    void beep() override {}
    void showModal(QWidget* window) override
    {
        noticeAt = clock.elapsed();
        window->close();
    }
    QElapsedTimer clock;
    qint64 noticeAt = -1;
};

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// CPU time this thread has used, in ms.
double threadCpuMs()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

struct FileTimes {
    double startAt = -1;   // the encoder was started on the file
    double barEndAt = -1;  // the bar first showed its maximum
    double doneAt = -1;    // the encoder was done with it
};

struct WindowBatch {
    double ms = 0;
    double uiCpuShare = 0;  // of one core
    double longestStallMs = 0;
    std::vector<FileTimes> files;
    bool ok = false;
};

// One batch of every file through the window. modo: 0 down-mix to mono (the default), 1 stereo.
// watch: a 1 ms probe on the user-interface thread notes the longest stall of its event loop and when
// each file starts and ends; it costs that thread CPU of its own, so it stays off for the CPU share.
WindowBatch runBatch(const QString& root, const QStringList& names, qint16 modo, int openDelayMs, bool watch)
{
    WindowBatch result;
    BenchDialogs dialogs;
    DriveMap map;
    map.set(u'C', root + QStringLiteral("/C"));
    QDir(root + QStringLiteral("/C/TRAVOLEN MUSIC")).removeRecursively();
    ProgramContext program(map, root + QStringLiteral("/config"));
    program.context.dialogs = &dialogs;
    if (openDelayMs > 0) {
        FileSystem* files = &program.files;
        AudioLengthHints* lengths = &program.lengths;
        program.context.makeEncoder = [files, lengths, openDelayMs] {
            // The mapping runs on the encoder's worker, right before the source and the destination are opened.
            return std::make_unique<LameEncoder>(
                [files, openDelayMs](const QString& path) {
                    std::this_thread::sleep_for(std::chrono::milliseconds(openDelayMs));
                    return files->toNative(path);
                },
                lengths);
        };
    }
    WindowRegistry& windows = program.windows;
    fmrencode* w = windows.show<fmrencode>();
    w->modo = modo;
    w->queue()->add(QStringLiteral("C:\\WAV"), names);
    // A person takes a moment between queueing and clicking; the encoder measures its speed meanwhile.
    auto* encoder = static_cast<LameEncoder*>(w->Mp3Enc1());
    QElapsedTimer settle;
    settle.start();
    while (!encoder->calibrated() && settle.elapsed() < 5000)
        QTest::qWait(20);
    QTest::qWait(200);

    result.files.resize(size_t(names.size()));
    QProgressBar* bar = w->form()->ProgressBar1;
    QObject::connect(bar, &QProgressBar::valueChanged, [&](int value) {
        FileTimes& f = result.files[size_t(w->batchDriver()->position())];
        if (value > 0 && value == bar->maximum() && f.barEndAt < 0)
            f.barEndAt = double(dialogs.clock.nsecsElapsed()) / 1e6;
    });
    // A 1 ms ticker: the longest gap between two of its ticks is the longest the event loop was held.
    QElapsedTimer sinceTick;
    QTimer probe;
    probe.setTimerType(Qt::PreciseTimer);
    probe.setInterval(1);
    QObject::connect(&probe, &QTimer::timeout, [&] {
        result.longestStallMs = std::max(result.longestStallMs, double(sinceTick.nsecsElapsed()) / 1e6);
        sinceTick.restart();
        FileTimes& f = result.files[size_t(w->batchDriver()->position())];
        const double now = double(dialogs.clock.nsecsElapsed()) / 1e6;
        const bool running = encoder->lastOutcome().kind == EncodeOutcome::Kind::Running;
        if (running && f.startAt < 0)
            f.startAt = now;
        else if (!running && f.startAt >= 0 && f.doneAt < 0)
            f.doneAt = now;
    });
    dialogs.clock.start();
    const double cpu0 = threadCpuMs();
    sinceTick.start();
    if (watch)
        probe.start();
    QTest::mouseClick(w->form()->cmdencode, Qt::LeftButton);
    while (dialogs.noticeAt < 0)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    probe.stop();
    result.uiCpuShare = (threadCpuMs() - cpu0) / double(dialogs.noticeAt);
    result.ms = double(dialogs.noticeAt);
    const QFileInfoList made = QDir(root + QStringLiteral("/C/TRAVOLEN MUSIC")).entryInfoList(QDir::Files);
    result.ok = made.size() == names.size();
    if (!result.ok)
        std::printf("  the batch made %d MP3 files instead of %d\n", int(made.size()), int(names.size()));
    windows.endProgram();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return result;
}

double runTool(const QString& lame, const QString& root, const QStringList& names, const QStringList& modeArgs)
{
    QElapsedTimer t;
    t.start();
    for (const QString& n : names) {
        QProcess p;
        p.start(lame, QStringList{QStringLiteral("--quiet"), QStringLiteral("-b"), QStringLiteral("160")} + modeArgs
                          + QStringList{root + QStringLiteral("/C/WAV/") + n, root + QStringLiteral("/tool.mp3")});
        p.waitForFinished(-1);
    }
    return double(t.elapsed());
}

// The lame tool over the same files, `jobs` at a time, like `ls | xargs -P<jobs> lame -b 160`.
double runToolParallel(const QString& lame, const QString& root, const QStringList& names, int jobs)
{
    QElapsedTimer t;
    t.start();
    QProcess p;
    p.setWorkingDirectory(root + QStringLiteral("/C/WAV"));
    QStringList args{QStringLiteral("-P%1").arg(jobs),
                     QStringLiteral("-n1"),
                     QStringLiteral("-I{}"),
                     lame,
                     QStringLiteral("--quiet"),
                     QStringLiteral("-b"),
                     QStringLiteral("160"),
                     QStringLiteral("{}"),
                     root + QStringLiteral("/tool-{}.mp3")};
    p.start(QStringLiteral("xargs"), args);
    p.waitForStarted(-1);
    p.write(names.join(QLatin1Char('\n')).toUtf8() + '\n');
    p.closeWriteChannel();
    p.waitForFinished(-1);
    if (p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        std::printf("  xargs lame failed: %s\n", p.readAllStandardError().constData());
    return double(t.elapsed());
}

// CPU time (user and system) used so far by this process, or by its ended children, in ms.
double cpuMs(int who)
{
    rusage u{};
    getrusage(who, &u);
    return (double(u.ru_utime.tv_sec) + double(u.ru_stime.tv_sec)) * 1e3
           + (double(u.ru_utime.tv_usec) + double(u.ru_stime.tv_usec)) / 1e3;
}

int songsMain(const QString& lame, int runs, int count, int seconds)
{
    QTemporaryDir root;
    QDir(root.path()).mkpath(QStringLiteral("C/WAV"));
    QStringList names;
    for (int i = 0; i < count; ++i) {
        names << QStringLiteral("cancion%1.wav").arg(i + 1, 2, 10, QLatin1Char('0'));
        if (!writeMusicWav(root.filePath(QStringLiteral("C/WAV/") + names.last()), sf_count_t(seconds) * 44100,
                           unsigned(100 + i)))
            return 1;
    }
    std::vector<double> batchMs, parallelMs, loopMs, toParallel, toLoop, cpuRatio;
    for (int r = 0; r < runs; ++r) {
        // Interleaved, so a change in the machine's load touches every side alike.
        const double ownCpu = cpuMs(RUSAGE_SELF);
        const WindowBatch batch = runBatch(root.path(), names, 1, 0, false);
        const double batchCpu = cpuMs(RUSAGE_SELF) - ownCpu;
        if (!batch.ok)
            return 1;
        const double childCpu = cpuMs(RUSAGE_CHILDREN);
        const double parallel = runToolParallel(lame, root.path(), names, 2);
        const double toolCpu = cpuMs(RUSAGE_CHILDREN) - childCpu;
        cpuRatio.push_back(batchCpu / toolCpu);
        const double loop = runTool(lame, root.path(), names, {});
        batchMs.push_back(batch.ms);
        parallelMs.push_back(parallel);
        loopMs.push_back(loop);
        toParallel.push_back(batch.ms / parallel);
        toLoop.push_back(batch.ms / loop);
        std::printf("  run %d: batch %6.0f ms, xargs -P2 lame %6.0f ms (%.3f), lame loop %6.0f ms (%.3f); "
                    "CPU time: batch %6.0f ms, xargs -P2 lame %6.0f ms (%.3f)\n",
                    r + 1, batch.ms, parallel, toParallel.back(), loop, toLoop.back(), batchCpu, toolCpu,
                    cpuRatio.back());
    }
    std::printf("%d songs x %d s of 44.1 kHz stereo, 160 kbit/s CBR joint stereo, LAME's default quality, "
                "replay gain on both sides, decode check on, medians of %d runs, on %s\n",
                count, seconds, runs, qPrintable(QGuiApplication::platformName()));
    std::printf("batch through the window %.0f ms (the %d x %d ms hand-overs included)\n", median(batchMs), count,
                HandOverMs);
    std::printf("against xargs -P2 lame -b 160: %.0f ms, ratio of medians %.3f, median of per-run ratios %.3f\n",
                median(parallelMs), median(batchMs) / median(parallelMs), median(toParallel));
    std::printf("against a lame -b 160 loop:    %.0f ms, ratio of medians %.3f, median of per-run ratios %.3f\n",
                median(loopMs), median(batchMs) / median(loopMs), median(toLoop));
    std::printf("CPU time, the whole program process against the lame processes of xargs -P2: median ratio %.3f\n",
                median(cpuRatio));
    return 0;
}

}  // namespace

int main(int argc, char* argv[])
{
    qputenv("QT_QPA_PLATFORM",
            qgetenv("QT_QPA_PLATFORM").isEmpty() ? QByteArray("offscreen") : qgetenv("QT_QPA_PLATFORM"));
    QApplication app(argc, argv);
    travolenInitResources();
    const QString lame = QStandardPaths::findExecutable(QStringLiteral("lame"));
    if (lame.isEmpty()) {
        std::printf("the lame tool is missing: nothing to compare with\n");
        return 1;
    }
    if (argc > 1 && qstrcmp(argv[1], "--songs") == 0)
        return songsMain(lame, argc > 2 ? std::max(1, atoi(argv[2])) : 5, argc > 3 ? std::max(1, atoi(argv[3])) : 10,
                         argc > 4 ? std::max(1, atoi(argv[4])) : 180);
    const int runs = argc > 1 ? std::max(1, atoi(argv[1])) : 3;

    QTemporaryDir root;
    QDir(root.path()).mkpath(QStringLiteral("C/WAV"));
    QStringList names;
    for (int i = 0; i < Files; ++i) {
        names << QStringLiteral("pista%1.wav").arg(i + 1, 2, 10, QLatin1Char('0'));
        if (!writeMusicWav(root.filePath(QStringLiteral("C/WAV/") + names.last()), 10 * 44100, unsigned(i)))
            return 1;
    }

    // The first is long enough to count for the bar's goal: it has only the calibration to go by.
    const int longSeconds[] = {180, 60, 120, 240, 300};
    QStringList longNames;
    for (int seconds : longSeconds) {
        longNames << QStringLiteral("larga%1.wav").arg(seconds);
        if (!writeMusicWav(root.filePath(QStringLiteral("C/WAV/") + longNames.last()), sf_count_t(seconds) * 44100,
                           unsigned(seconds)))
            return 1;
    }

    std::vector<double> stereoMs, monoMs, toolStereoMs, toolMonoMs, cpuShares, stalls, slowStalls;
    std::vector<std::vector<double>> barEnds(longNames.size());  // per long file, % of its encode time
    for (int r = 0; r < runs; ++r) {
        // Interleaved, so a change in the machine's load touches every side alike.
        const WindowBatch stereo = runBatch(root.path(), names, 1, 0, false);
        toolStereoMs.push_back(runTool(lame, root.path(), names, {}));
        const WindowBatch mono = runBatch(root.path(), names, 0, 0, false);
        toolMonoMs.push_back(runTool(lame, root.path(), names, {QStringLiteral("-a")}));
        const WindowBatch slow = runBatch(root.path(), names, 0, SlowDriveMs, true);
        const WindowBatch longOnes = runBatch(root.path(), longNames, 1, 0, true);
        if (!stereo.ok || !mono.ok || !slow.ok || !longOnes.ok)
            return 1;
        stereoMs.push_back(stereo.ms);
        monoMs.push_back(mono.ms);
        cpuShares.push_back(stereo.uiCpuShare);
        cpuShares.push_back(mono.uiCpuShare);
        stalls.push_back(longOnes.longestStallMs);
        slowStalls.push_back(slow.longestStallMs);
        std::printf(
            "  run %d: stereo %6.0f ms (lame %6.0f), mono %6.0f ms (lame -a %6.0f), slow drive %6.0f ms; "
            "user-interface thread %.1f %% / %.1f %% of a core; longest stall %.1f ms, on the slow drive %.1f ms\n",
            r + 1, stereo.ms, toolStereoMs.back(), mono.ms, toolMonoMs.back(), slow.ms, 100 * stereo.uiCpuShare,
            100 * mono.uiCpuShare, stalls.back(), slowStalls.back());
        std::printf("    long stereo files: file, encode time, bar end - encoder done (ms, %% of the encode time)\n");
        for (qsizetype i = 0; i < longNames.size(); ++i) {
            const FileTimes& f = longOnes.files[size_t(i)];
            const double encode = f.doneAt - f.startAt;
            const double late = f.barEndAt - f.doneAt;
            barEnds[size_t(i)].push_back(100 * late / encode);
            std::printf("      %-13s %7.0f ms  %+6.0f ms  %+5.1f %%%s\n", qPrintable(longNames[i]), encode, late,
                        barEnds[size_t(i)].back(), encode >= 2000 ? "" : "  (under 2 s: outside the goal)");
        }
    }
    const double handOvers = double(Files * HandOverMs);
    const auto report = [&](const char* label, double batch, double tool) {
        std::printf("%s: batch %.0f ms, lame %.0f ms, ratio %.3f (without the %d x %d ms hand-overs: %.3f)\n", label,
                    batch, tool, batch / tool, Files, HandOverMs, (batch - handOvers) / tool);
    };
    std::printf(
        "%d files x 10 s of 44.1 kHz stereo, 160 kbit/s CBR, LAME's default quality, medians of %d runs, on %s\n",
        Files, runs, qPrintable(QGuiApplication::platformName()));
    report("same channel mode, stereo (Down Mix Desactivado vs lame -b 160)     ", median(stereoMs),
           median(toolStereoMs));
    report("same channel mode, mono (default Down Mix Activado vs lame -b 160 -a)", median(monoMs), median(toolMonoMs));
    std::printf("default settings (mono) against lame -b 160 in stereo, NOT like with like: ratio %.3f\n",
                median(monoMs) / median(toolStereoMs));
    std::printf("user-interface thread during those batches: median %.1f %%, at most %.1f %% of one core\n",
                100 * median(cpuShares), 100 * *std::max_element(cpuShares.begin(), cpuShares.end()));
    std::printf("progress bar end against the encoder's end, long stereo files, median of %d runs "
                "(negative: the bar was full before the file was done; goal within +-10 %%):\n",
                runs);
    for (qsizetype i = 0; i < longNames.size(); ++i)
        std::printf("  %-13s %+5.1f %%  (worst %+5.1f %%)\n", qPrintable(longNames[i]), median(barEnds[size_t(i)]),
                    *std::max_element(barEnds[size_t(i)].begin(), barEnds[size_t(i)].end(),
                                      [](double x, double y) { return std::abs(x) < std::abs(y); }));
    std::printf("longest event-loop stall during a batch: %.1f ms local, %.1f ms with %d ms added to the opening "
                "of every source and destination (goal < 50 ms)\n",
                *std::max_element(stalls.begin(), stalls.end()),
                *std::max_element(slowStalls.begin(), slowStalls.end()), SlowDriveMs);
    return 0;
}
