// One 180 s stereo music-like WAV compressed through the main window built inside this process and
// shown on a real X display, timed from the click on "Comprimir" to the finish notice on screen: what
// the window path costs under conditions that only this process can switch. Each window row is run
// with the threads' vector state cleared (as the program does) and without (the program's call
// switched off here), with TRAVOLEN_ENCODER_THREADS=1 and unset. The encoder component alone, in a
// console process of its own, is the reference for what the window path should cost; `lame -b 160` on
// the same file (160 kbit/s CBR, joint stereo, default quality, replay gain) gives the scale. All sides
// run in turns within one run. The real program against lame, as a user meets both, is
// bench/batch/bench_batch.sh --batches one.
//
// Run by hand, on a display: xvfb-run -a -s "-screen 0 1280x1024x24" bench/window/bench_window [runs] [seconds] [mono]
// Peak memory of the window compressing a long file: ... bench_window --memory [minutes]
// The penalty alone, on a thread made by a thread that just used the upper state: bench_window --synthetic [runs]
// What decoding every MP3 back costs, the same window rows with the check and with it switched off here:
//   ... bench_window --check [runs] [seconds]
#include "app/fmrencode.h"
#include "app/frminicio.h"
#include "app/programcontext.h"
#include "compression/compressionqueue.h"
#include "encoder/lamecalibration.h"
#include "encoder/lameencoder.h"
#include "encoder/mp3check.h"
#include "musicwav.h"
#include "platform/cpustate.h"
#include "platform/dialogs.h"
#include "platform/flatbutton.h"
#include "ui_fmrencode.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <cpuid.h>
#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <optional>
#include <thread>
#include <vector>

namespace {

bool g_clearVectorState = true;
bool g_mono = false;  // the program's default down-mix against lame -a, instead of stereo on both sides
std::atomic<int> g_threadsSeen{0};
std::atomic<int> g_threadsDirty{0};

// Which register states the processor counts as in use on this thread (XGETBV with ECX = 1); bit 2 is
// the upper halves of the AVX registers, bits 5 to 7 the AVX-512 state. 0 where it cannot be asked.
unsigned long long vectorStateInUse()
{
    unsigned a = 0, b = 0, c = 0, d = 0;
    if (!__get_cpuid_count(0xD, 1, &a, &b, &c, &d) || !(a & 4u))
        return 0;
    unsigned lo = 0, hi = 0;
    asm volatile("xgetbv" : "=a"(lo), "=d"(hi) : "c"(1));
    return (static_cast<unsigned long long>(hi) << 32) | lo;
}

// The upper halves of ymm0-15 and of zmm0-15: the state that legacy SSE instructions must merge with.
constexpr unsigned long long UpperStateBits = (1u << 2) | (1u << 6);

}  // namespace

// The program's calls land here (see CMakeLists.txt); __real_ is the program's own function.
extern "C" void __real__ZN8platform21clearUpperVectorStateEv();
extern "C" void __wrap__ZN8platform21clearUpperVectorStateEv()
{
    ++g_threadsSeen;
    if (vectorStateInUse() & UpperStateBits)
        ++g_threadsDirty;
    if (g_clearVectorState)
        __real__ZN8platform21clearUpperVectorStateEv();
}

// The check's two entry points the encoder calls land here too: with the check off, the decoder thread
// is never given a byte and every file passes, so the encoder does exactly what it did before the check.
bool g_decodeCheck = true;
extern "C" void __real__ZN8Mp3Check7writtenExPKcx(Mp3Check*, qint64, const char*, qint64);
extern "C" void __wrap__ZN8Mp3Check7writtenExPKcx(Mp3Check* self, qint64 offset, const char* data, qint64 size)
{
    if (g_decodeCheck)
        __real__ZN8Mp3Check7writtenExPKcx(self, offset, data, size);
}
extern "C" QString __real__ZN8Mp3Check6finishERK14Mp3Expectation(Mp3Check*, const Mp3Expectation&);
extern "C" QString __wrap__ZN8Mp3Check6finishERK14Mp3Expectation(Mp3Check* self, const Mp3Expectation& expected)
{
    return g_decodeCheck ? __real__ZN8Mp3Check6finishERK14Mp3Expectation(self, expected) : QString();
}

namespace {

class BenchDialogs : public Dialogs {
public:
    void message(Icon, const QString& prompt, const QString&) override
    {
        std::printf("  aviso: %s\n", qPrintable(prompt));
    }
    void beep() override {}
    // The notice counts once it is on screen, not when it is asked for.
    void showModal(QWidget* window) override
    {
        window->show();
        if (!QTest::qWaitForWindowExposed(window))
            std::printf("  the finish notice was not exposed\n");
        noticeAt = double(clock.nsecsElapsed()) / 1e6;
        window->close();
    }
    QElapsedTimer clock;
    double noticeAt = -1;
};

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

void setThreads(const char* threads)
{
    if (threads)
        qputenv("TRAVOLEN_ENCODER_THREADS", threads);
    else
        qunsetenv("TRAVOLEN_ENCODER_THREADS");
}

unsigned long long g_uiStateAtClick = 0;
long g_peakBeforeClickKiB = 0;

long peakResidentKiB()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}
bool g_clickedThroughX = false;

// Runs a callback when the watched widget gets a mouse press.
class PressWatch : public QObject {
public:
    explicit PressWatch(std::function<void()> onPress)
        : m_onPress(std::move(onPress))
    {}
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::MouseButtonPress)
            m_onPress();
        return false;
    }

private:
    std::function<void()> m_onPress;
};

// Click on "Comprimir" to the finish notice, for a queue of one file; modo 1 keeps stereo.
double windowRun(const QString& root, const QString& name, int settleMs)
{
    BenchDialogs dialogs;
    DriveMap map;
    map.set(u'C', root + QStringLiteral("/C"));
    ProgramContext program(map, root + QStringLiteral("/config"));
    program.context.dialogs = &dialogs;
    fmrencode* w = program.windows.show<fmrencode>();
    if (!QTest::qWaitForWindowExposed(w))
        std::printf("  the window was not exposed\n");
    w->modo = g_mono ? 0 : 1;  // "Down Mix Activado" or "Desactivado"
    w->bitrate = 7;            // 160 kbit/s
    w->queue()->add(QStringLiteral("C:\\WAV"), {name});
    QTest::qWait(settleMs);  // a person takes a moment between queueing and clicking
    g_peakBeforeClickKiB = peakResidentKiB();
    // The click goes through the X server when xdotool is there, as a person's does; the time runs
    // from the press reaching the button.
    QWidget* button = w->form()->cmdencode;
    double pressedAt = -1;
    PressWatch watch([&] {
        pressedAt = double(dialogs.clock.nsecsElapsed()) / 1e6;
        g_uiStateAtClick = vectorStateInUse();
    });
    button->installEventFilter(&watch);
    dialogs.clock.start();
    const QString xdotool = QStandardPaths::findExecutable(QStringLiteral("xdotool"));
    if (!xdotool.isEmpty() && QGuiApplication::platformName() == QLatin1String("xcb")) {
        const QPoint at = button->mapToGlobal(button->rect().center());
        QProcess::startDetached(xdotool, {QStringLiteral("mousemove"), QString::number(at.x()), QString::number(at.y()),
                                          QStringLiteral("click"), QStringLiteral("1")});
        g_clickedThroughX = true;
    } else {
        QTest::mouseClick(button, Qt::LeftButton);
    }
    while (dialogs.noticeAt < 0)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    const double ms = pressedAt >= 0 ? dialogs.noticeAt - pressedAt : -1;
    const bool made = QFileInfo::exists(root + QStringLiteral("/C/TRAVOLEN MUSIC/") + QFileInfo(name).completeBaseName()
                                        + QStringLiteral(".mp3"));
    program.windows.endProgram();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QDir(root + QStringLiteral("/C/TRAVOLEN MUSIC")).removeRecursively();
    return made ? ms : -1;
}

double toolRun(const QString& lame, const QString& in, const QString& out)
{
    QElapsedTimer t;
    t.start();
    QProcess p;
    QStringList args{QStringLiteral("--quiet"), QStringLiteral("-b"), QStringLiteral("160")};
    if (g_mono)
        args << QStringLiteral("-a");
    p.start(lame, args + QStringList{in, out});
    p.waitForFinished(-1);
    return p.exitCode() == 0 ? double(t.nsecsElapsed()) / 1e6 : -1;
}

// The encoder component alone on the same file, in a console process of its own.
int consoleMain(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    LameEncoder enc;
    enc.setBitRate(160);
    enc.setDownMixOff(args.value(5) != QLatin1String("mono"));
    QString out = args.value(3);
    enc.setFiles(args.value(2), out);
    // The same pause the window rows give a person before the click.
    std::this_thread::sleep_for(std::chrono::milliseconds(args.value(4).toInt()));
    QElapsedTimer t;
    t.start();
    enc.start();
    for (int i = 0; i < 3; ++i)
        enc.status();
    while (enc.status() >= 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    const bool ok = enc.lastOutcome().kind == EncodeOutcome::Kind::Compressed;
    std::printf("%.1f\n", ok ? double(t.nsecsElapsed()) / 1e6 : -1.0);
    return ok ? 0 : 1;
}

double consoleRun(const QString& self, const QString& in, const QString& out, int settleMs)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::SeparateChannels);
    p.start(self, {QStringLiteral("--console"), in, out, QString::number(settleMs),
                   g_mono ? QStringLiteral("mono") : QStringLiteral("stereo")});
    p.waitForFinished(-1);
    return p.exitCode() == 0 ? p.readAllStandardOutput().trimmed().toDouble() : -1;
}

// Peak resident size of a process showing the main window while it compresses one long file.
int memoryMain(QApplication& app, double minutes)
{
    QTemporaryDir root;
    QDir(root.path()).mkpath(QStringLiteral("C/WAV"));
    std::printf("writing a %.0f-minute stereo WAV\n", minutes);
    if (!writeMusicWav(root.filePath(QStringLiteral("C/WAV/larga.wav")), sf_count_t(minutes * 60 * 44100)))
        return 1;
    const long before = peakResidentKiB();
    const double ms = windowRun(root.path(), QStringLiteral("larga.wav"), 1000);
    std::printf("window on %s, %.0f-minute stereo file compressed in %.1f s; peak resident %.1f MiB "
                "(%.1f MiB before the window was shown, %.1f MiB with it shown and the file queued, before the "
                "click; target < 45 MiB)\n",
                qPrintable(QGuiApplication::platformName()), minutes, ms / 1000, peakResidentKiB() / 1024.0,
                before / 1024.0, g_peakBeforeClickKiB / 1024.0);
    Q_UNUSED(app);
    return ms < 0 ? 1 : 0;
}

// The penalty itself, away from any window: a thread made right after its parent used the upper
// halves of the vector registers starts with them in use, and LAME runs on it with the program's call
// on and off. Prints the medians (ms for 8 s of stereo) and prints the state each thread started in.
int syntheticMain(int runs)
{
    std::vector<double> cleared, dirty;
    for (int r = 0; r < runs; ++r) {
        // Each side goes first in every other run: the first thread of a pair was found to run slower.
        for (bool clear : {r % 2 == 0, r % 2 != 0}) {
            g_clearVectorState = clear;
            const int dirtyBefore = g_threadsDirty.load();
            LameCalibration measured;
            asm volatile("vpcmpeqd %%ymm1, %%ymm1, %%ymm1" ::: "xmm1");  // what the window system's code leaves
            std::thread worker([&] {
                platform::clearUpperVectorState();
                const std::atomic<bool> stop{false};
                measured = calibrateLame(160, stop);
            });
            worker.join();
            (clear ? cleared : dirty).push_back(measured.wallSeconds * 1000);
            std::printf("  %s: started %s, %.1f ms\n", clear ? "cleared" : "NOT cleared    ",
                        g_threadsDirty.load() > dirtyBefore ? "with the upper state in use" : "clean",
                        measured.wallSeconds * 1000);
        }
    }
    std::printf("8 s of stereo on a thread made by a thread with the upper state in use, medians of %d: "
                "cleared %.1f ms, not cleared %.1f ms, ratio %.3f\n",
                runs, median(cleared), median(dirty), median(dirty) / median(cleared));
    return 0;
}

// The decode check's cost on the window path: each row with the check and without, in turns, the
// order swapped every run; lame -b 160 on the same file for scale.
int checkMain(const QString& root, const QString& name, const QString& wav, int runs, double seconds)
{
    struct Row {
        const char* label;
        const char* threads;
        bool check;
        std::vector<double> ms;
    };
    std::vector<Row> rows = {
        {"window, two instances (TRAVOLEN_ENCODER_THREADS unset), check on ", nullptr, true, {}},
        {"window, two instances (TRAVOLEN_ENCODER_THREADS unset), check OFF", nullptr, false, {}},
        {"window, one instance (TRAVOLEN_ENCODER_THREADS=1), check on      ", "1", true, {}},
        {"window, one instance (TRAVOLEN_ENCODER_THREADS=1), check OFF     ", "1", false, {}},
    };
    const QString lame = QStandardPaths::findExecutable(QStringLiteral("lame"));
    std::vector<double> tool;
    std::printf("%.0f s stereo 44.1 kHz music-like WAV, 160 kbit/s CBR joint stereo, default quality, replay gain on; "
                "%d runs, in turns, on %s\n",
                seconds, runs, qPrintable(QGuiApplication::platformName()));
    for (int r = 0; r < runs; ++r) {
        std::printf("  run %d:", r + 1);
        for (int pair = 0; pair < 2; ++pair) {
            for (int k = 0; k < 2; ++k) {
                Row& row = rows[size_t(2 * pair + (r % 2 == 0 ? k : 1 - k))];
                g_decodeCheck = row.check;
                setThreads(row.threads);
                row.ms.push_back(windowRun(root, name, 1000));
                std::printf(" %s %.0f%s", pair == 0 ? "two" : "one", row.ms.back(), row.check ? " (on)" : " (off)");
                std::fflush(stdout);
                if (row.ms.back() < 0)
                    return 1;
            }
        }
        g_decodeCheck = true;
        setThreads(nullptr);
        if (!lame.isEmpty()) {
            tool.push_back(toolRun(lame, wav, root + QStringLiteral("/tool.mp3")));
            std::printf(" | lame %.0f", tool.back());
        }
        std::printf(" ms\n");
    }
    std::printf("medians:\n");
    for (const Row& row : rows)
        std::printf("  %s %8.0f ms\n", row.label, median(row.ms));
    if (!tool.empty())
        std::printf("  lame -b 160 (tool)                                                 %8.0f ms\n", median(tool));
    for (int pair = 0; pair < 2; ++pair) {
        const double on = median(rows[size_t(2 * pair)].ms);
        const double off = median(rows[size_t(2 * pair + 1)].ms);
        std::printf("check on / check off, %s: %.3f (the check costs %.1f %% of the encode's wall time)\n",
                    pair == 0 ? "two instances" : "one instance", on / off, (on / off - 1) * 100);
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc > 1 && qstrcmp(argv[1], "--console") == 0)
        return consoleMain(argc, argv);
    if (argc > 1 && qstrcmp(argv[1], "--synthetic") == 0)
        return syntheticMain(argc > 2 ? std::max(1, atoi(argv[2])) : 15);
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "xcb");
    QApplication app(argc, argv);
    travolenInitResources();
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        std::printf("warning: platform %s, not a real display; the vector-state effect may not show\n",
                    qPrintable(QGuiApplication::platformName()));
    if (argc > 1 && qstrcmp(argv[1], "--memory") == 0)
        return memoryMain(app, argc > 2 ? std::max(1.0, atof(argv[2])) : 30.0);
    if (argc > 1 && qstrcmp(argv[1], "--check") == 0) {
        const int checkRuns = argc > 2 ? std::max(1, atoi(argv[2])) : 7;
        const double checkSeconds = argc > 3 ? std::max(1.0, atof(argv[3])) : 180.0;
        QTemporaryDir checkRoot;
        QDir(checkRoot.path()).mkpath(QStringLiteral("C/WAV"));
        const QString checkWav = checkRoot.filePath(QStringLiteral("C/WAV/cancion.wav"));
        if (!writeMusicWav(checkWav, sf_count_t(checkSeconds * 44100)))
            return 1;
        return checkMain(checkRoot.path(), QStringLiteral("cancion.wav"), checkWav, checkRuns, checkSeconds);
    }

    const int runs = argc > 1 ? std::max(1, atoi(argv[1])) : 5;
    const double seconds = argc > 2 ? std::max(1.0, atof(argv[2])) : 180.0;
    g_mono = argc > 3 && qstrcmp(argv[3], "mono") == 0;
    constexpr int SettleMs = 1000;
    const QString lame = QStandardPaths::findExecutable(QStringLiteral("lame"));
    if (lame.isEmpty()) {
        std::printf("the lame tool is missing: nothing to compare with\n");
        return 1;
    }
    QTemporaryDir root;
    QDir(root.path()).mkpath(QStringLiteral("C/WAV"));
    const QString name = QStringLiteral("cancion.wav");
    const QString wav = root.filePath(QStringLiteral("C/WAV/") + name);
    if (!writeMusicWav(wav, sf_count_t(seconds * 44100)))
        return 1;
    const QString toolOut = root.filePath(QStringLiteral("tool.mp3"));
    const QString consoleOut = root.filePath(QStringLiteral("console.mp3"));

    struct Row {
        const char* label;
        const char* threads;
        bool clear;
        std::vector<double> ms;
    };
    std::vector<Row> rows = {
        {"window, TRAVOLEN_ENCODER_THREADS=1, vector state cleared", "1", true, {}},
        {"window, TRAVOLEN_ENCODER_THREADS=1, NOT cleared         ", "1", false, {}},
        {"window, TRAVOLEN_ENCODER_THREADS unset, cleared         ", nullptr, true, {}},
        {"window, TRAVOLEN_ENCODER_THREADS unset, NOT cleared     ", nullptr, false, {}},
    };
    std::vector<double> tool, console;
    std::printf(g_mono
                    ? "%.0f s stereo 44.1 kHz music-like WAV down-mixed to mono on both sides (lame -a), 160 kbit/s "
                      "CBR, default quality; %d runs, in turns, on %s\n"
                    : "%.0f s stereo 44.1 kHz music-like WAV, 160 kbit/s CBR joint stereo, default quality; %d runs, "
                      "in turns, on %s\n",
                seconds, runs, qPrintable(QGuiApplication::platformName()));
    for (int r = 0; r < runs; ++r) {
        std::printf("  run %d:", r + 1);
        for (Row& row : rows) {
            g_clearVectorState = row.clear;
            setThreads(row.threads);
            row.ms.push_back(windowRun(root.path(), name, SettleMs));
            std::printf(" %.0f", row.ms.back());
            std::fflush(stdout);
        }
        g_clearVectorState = true;
        setThreads(nullptr);
        tool.push_back(toolRun(lame, wav, toolOut));
        console.push_back(consoleRun(QCoreApplication::applicationFilePath(), wav, consoleOut, SettleMs));
        std::printf(" | lame %.0f | component alone %.0f ms | user-interface thread's state at the click %#llx, "
                    "threads started with upper state in use %d of %d\n",
                    tool.back(), console.back(), g_uiStateAtClick, g_threadsDirty.load(), g_threadsSeen.load());
        for (const Row& row : rows)
            if (row.ms.back() < 0)
                return 1;
        if (tool.back() < 0 || console.back() < 0)
            return 1;
    }
    const double mTool = median(tool);
    const double mConsole = median(console);
    std::printf("medians (click %s):\n", g_clickedThroughX ? "through the X server with xdotool" : "sent by QTest");
    std::printf("  lame -b 160 (tool)                                        %8.0f ms\n", mTool);
    std::printf("  encoder component alone, console process                  %8.0f ms  ratio to lame %.3f\n", mConsole,
                mConsole / mTool);
    for (const Row& row : rows) {
        const double m = median(row.ms);
        std::printf("  %s %8.0f ms  ratio to the component alone %.3f\n", row.label, m, m / mConsole);
    }
    return 0;
}
