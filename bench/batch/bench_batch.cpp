// Twenty 10 s stereo WAVs compressed by a whole batch driven through the real main window, with the
// real encoder component and real timers, against `lame -b 160` run over the same files one after
// another. Prints the ratio of the medians, with and without the fixed 100 ms hand-over per file.
// Run by hand: build/bench/batch/bench_batch [runs]

#include "app/fmrencode.h"
#include "app/frminicio.h"
#include "app/programcontext.h"
#include "compression/compressionqueue.h"
#include "compression/frmcompterm.h"
#include "platform/dialogs.h"
#include "platform/flatbutton.h"
#include "musicwav.h"
#include "ui_fmrencode.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

namespace {

constexpr int Files = 20;
constexpr int HandOverMs = 100;

// Answers every box at once and notes when the finish notice came up.
class BenchDialogs : public Dialogs {
public:
    void message(Icon, const QString& prompt, const QString&) override { std::printf("  aviso: %s\n", qPrintable(prompt)); }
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

}  // namespace

int main(int argc, char* argv[])
{
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? QByteArray("offscreen") : qgetenv("QT_QPA_PLATFORM"));
    QApplication app(argc, argv);
    travolenInitResources();
    const int runs = argc > 1 ? std::max(1, atoi(argv[1])) : 3;
    const QString lame = QStandardPaths::findExecutable(QStringLiteral("lame"));

    QTemporaryDir root;
    QDir(root.path()).mkpath(QStringLiteral("C/WAV"));
    QStringList names;
    for (int i = 0; i < Files; ++i) {
        names << QStringLiteral("pista%1.wav").arg(i + 1, 2, 10, QLatin1Char('0'));
        if (!writeMusicWav(root.filePath(QStringLiteral("C/WAV/") + names.last()), 10 * 44100, unsigned(i)))
            return 1;
    }

    std::vector<double> batchMs, toolMs;
    for (int r = 0; r < runs; ++r) {
        BenchDialogs dialogs;
        DriveMap map;
        map.set(u'C', root.filePath(QStringLiteral("C")));
        ProgramContext program(map, root.filePath(QStringLiteral("config")));
        program.context.dialogs = &dialogs;
        WindowRegistry& windows = program.windows;
        fmrencode* w = windows.show<fmrencode>();
        w->queue()->add(QStringLiteral("C:\\WAV"), names);
        dialogs.clock.start();
        emit w->form()->cmdencode->pressReport(false);
        while (dialogs.noticeAt < 0)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        batchMs.push_back(double(dialogs.noticeAt));
        const QFileInfoList made = QDir(root.filePath(QStringLiteral("C/TRAVOLEN MUSIC"))).entryInfoList(QDir::Files);
        qint64 bytes = 0;
        for (const QFileInfo& f : made)
            bytes += f.size();
        if (made.size() != Files) {
            std::printf("  the batch made %d MP3 files instead of %d\n", int(made.size()), Files);
            return 1;
        }
        std::printf("  %d MP3 files, %lld bytes\n", int(made.size()), bytes);
        std::printf("  batch run %d: %8.0f ms\n", r + 1, batchMs.back());
        windows.endProgram();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

        if (!lame.isEmpty()) {
            QElapsedTimer t;
            t.start();
            for (const QString& n : names) {
                QProcess p;
                p.start(lame, {QStringLiteral("--quiet"), QStringLiteral("-b"), QStringLiteral("160"),
                               root.filePath(QStringLiteral("C/WAV/") + n), root.filePath(QStringLiteral("tool.mp3"))});
                p.waitForFinished(-1);
            }
            toolMs.push_back(double(t.elapsed()));
            std::printf("  lame tool run %d: %8.0f ms\n", r + 1, toolMs.back());
        }
    }
    const double batch = median(batchMs);
    std::printf("batch of %d x 10 s through the window, median: %.0f ms\n", Files, batch);
    if (!toolMs.empty()) {
        const double tool = median(toolMs);
        const double handOvers = double(Files * HandOverMs);
        std::printf("lame -b 160 over the same files, median:    %.0f ms\n", tool);
        std::printf("ratio: %.3f; hand-overs (%d x %d ms) = %.0f ms; ratio without them: %.3f\n", batch / tool, Files,
                    HandOverMs, handOvers, (batch - handOvers) / tool);
    }
    return 0;
}
