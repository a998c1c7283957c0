// A batch seen from inside the window's process, where a probe can watch it: twenty 10 s WAVs and five
// long ones compressed through the real main window with the real encoder component and real timers.
// Measured:
// - the share of one core the user-interface thread uses during those batches (its own CPU time over
//   the batch's wall time);
// - on five long stereo files (60 to 300 s), when the progress bar reaches its end against when the
//   encoder is done, per file, as a share of the file's encode time;
// - the longest stall of the user-interface thread's event loop, on a local drive and on a slow drive
//   (each file's opening delayed, as on a network share).
// Run by hand, best on a real display: xvfb-run -a env QT_QPA_PLATFORM=xcb build/bench/batch/bench_batch [runs]
//
// How long a batch takes a user, against the lame tool, is measured on the real program instead, from
// the click on "Comprimir" to the finish notice on screen: bench/batch/bench_batch.sh.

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
#include <QProgressBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <sndfile.h>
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

// Answers every box at once and notes when the finish notice is on screen, not when it is asked for.
class BenchDialogs : public Dialogs {
public:
    void message(Icon, const QString& prompt, const QString&) override
    {
        std::printf("  aviso: %s\n", qPrintable(prompt));
    }
    void beep() override {}
    void showModal(QWidget* window) override
    {
        window->show();
        if (!QTest::qWaitForWindowExposed(window))
            std::printf("  the finish notice was not exposed\n");
        noticeAt = clock.elapsed();
        window->close();
    }
    QElapsedTimer clock;
    qint64 noticeAt = -1;
};

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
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

}  // namespace

int main(int argc, char* argv[])
{
    qputenv("QT_QPA_PLATFORM",
            qgetenv("QT_QPA_PLATFORM").isEmpty() ? QByteArray("offscreen") : qgetenv("QT_QPA_PLATFORM"));
    QApplication app(argc, argv);
    travolenInitResources();
    if (argc > 1 && qstrcmp(argv[1], "--songs") == 0) {
        std::printf("songs through the real program: bench/batch/bench_batch.sh BUILD --batches songs\n");
        return 2;
    }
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

    std::vector<double> stereoMs, monoMs, slowMs, cpuShares, stalls, slowStalls;
    std::vector<std::vector<double>> barEnds(longNames.size());  // per long file, % of its encode time
    for (int r = 0; r < runs; ++r) {
        const WindowBatch stereo = runBatch(root.path(), names, 1, 0, false);
        const WindowBatch mono = runBatch(root.path(), names, 0, 0, false);
        const WindowBatch slow = runBatch(root.path(), names, 0, SlowDriveMs, true);
        const WindowBatch longOnes = runBatch(root.path(), longNames, 1, 0, true);
        if (!stereo.ok || !mono.ok || !slow.ok || !longOnes.ok)
            return 1;
        stereoMs.push_back(stereo.ms);
        monoMs.push_back(mono.ms);
        slowMs.push_back(slow.ms);
        cpuShares.push_back(stereo.uiCpuShare);
        cpuShares.push_back(mono.uiCpuShare);
        stalls.push_back(longOnes.longestStallMs);
        slowStalls.push_back(slow.longestStallMs);
        std::printf(
            "  run %d: stereo %6.0f ms, mono %6.0f ms, slow drive %6.0f ms; "
            "user-interface thread %.1f %% / %.1f %% of a core; longest stall %.1f ms, on the slow drive %.1f ms\n",
            r + 1, stereo.ms, mono.ms, slow.ms, 100 * stereo.uiCpuShare, 100 * mono.uiCpuShare, stalls.back(),
            slowStalls.back());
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
    const auto spread = [](const char* label, const std::vector<double>& ms) {
        std::printf("  %s %6.0f ms (min %.0f, max %.0f)\n", label, median(ms), *std::min_element(ms.begin(), ms.end()),
                    *std::max_element(ms.begin(), ms.end()));
    };
    std::printf("%d files x 10 s of 44.1 kHz stereo, 160 kbit/s CBR, click to finish notice exposed, the %d x %d ms "
                "hand-overs included, medians of %d runs, on %s:\n",
                Files, Files, HandOverMs, runs, qPrintable(QGuiApplication::platformName()));
    spread("Down Mix Desactivado              ", stereoMs);
    spread("Down Mix Activado (the default)   ", monoMs);
    spread("Down Mix Activado, on a slow drive", slowMs);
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
