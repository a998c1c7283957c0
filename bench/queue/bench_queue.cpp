// The compression queue at scale, through the real main window (offscreen unless a display is chosen):
//   1. list a folder of 30,000 empty .wav files in the file list (open it in the folder list);
//   2. select them all and add them to the empty queue;
//   3. add them again: every one is refused with a beep (counted, not played);
//   4. remove them all from the queue (select all in the queue list), then empty the queue.
// Each step should take well under a second. Run by hand: build/bench/queue/bench_queue [files] [runs]

#include "app/fmrencode.h"
#include "app/programcontext.h"
#include "compression/compressionqueue.h"
#include "platform/dialogs.h"
#include "platform/flatbutton.h"
#include "ui_fmrencode.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <vector>

namespace {

class CountingDialogs : public Dialogs {
public:
    void message(Icon, const QString& prompt, const QString&) override
    {
        ++messages;
        std::printf("  aviso: %s\n", qPrintable(prompt));
    }
    void beep() override { ++beeps; }
    void showModal(QWidget* window) override { window->close(); }
    int beeps = 0;
    int messages = 0;
};

// Runs a step and lets the window paint what it changed, so the figure is what a person waits for.
double timed(QWidget* window, const std::function<void()>& step)
{
    QElapsedTimer clock;
    clock.start();
    step();
    window->repaint();
    QCoreApplication::processEvents();
    return clock.nsecsElapsed() / 1e6;
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int files = argc > 1 ? std::atoi(argv[1]) : 30000;
    const int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;

    QTemporaryDir root;
    QDir base(root.path());
    base.mkpath(QStringLiteral("C/MUCHOS"));
    base.mkpath(QStringLiteral("D"));
    for (int i = 0; i < files; ++i) {
        // Mixed case and accents, as real folders have them.
        const QString name = QStringLiteral("C/MUCHOS/%1 canción %2.%3")
                                 .arg(i % 7 ? QStringLiteral("pista") : QStringLiteral("Pista"))
                                 .arg(i, 5, 10, QLatin1Char('0'))
                                 .arg(i % 3 ? QStringLiteral("wav") : QStringLiteral("WAV"));
        QFile(base.filePath(name)).open(QIODevice::WriteOnly);
    }
    QFile(base.filePath(QStringLiteral("C/MUCHOS/nota.txt"))).open(QIODevice::WriteOnly);

    DriveMap map;
    map.set(u'C', base.filePath(QStringLiteral("C")));
    map.set(u'D', base.filePath(QStringLiteral("D")));
    ProgramContext program(map, base.filePath(QStringLiteral("config")));
    CountingDialogs dialogs;
    program.context.dialogs = &dialogs;
    WindowRegistry& windows = program.windows;

    std::printf("bench_queue: %d files, %d runs (median, worst in ms)\n", files, runs);
    std::vector<double> list, add, again, remove, clear;
    bool ok = true;
    for (int run = 0; run < runs; ++run) {
        fmrencode* window = windows.show<fmrencode>();
        Ui::fmrencode* ui = window->form();
        CompressionQueue* queue = window->queue();
        QCoreApplication::processEvents();
        dialogs.beeps = 0;

        list.push_back(timed(window, [&] { ui->Dir1->setPath(QStringLiteral("C:\\MUCHOS")); }));
        ok = ok && ui->File1->count() == files;
        ui->File1->selectAll();
        add.push_back(timed(window, [&] { emit ui->cmspasarlista->pressReport(false); }));
        ok = ok && queue->count() == files && dialogs.beeps == 0;
        again.push_back(timed(window, [&] { emit ui->cmspasarlista->pressReport(false); }));
        ok = ok && queue->count() == files && dialogs.beeps == files;
        ui->List1->selectAll();
        remove.push_back(timed(window, [&] { emit ui->cmsborrarlista->pressReport(false); }));
        ok = ok && queue->count() == 0 && ui->lstrutacompleta->model()->rowCount() == 0;
        emit ui->cmspasarlista->pressReport(false);
        clear.push_back(timed(window, [&] { emit ui->btnborrartodo->pressReport(false); }));
        ok = ok && queue->count() == 0;

        windows.endProgram();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    const auto report = [](const char* what, const std::vector<double>& ms) {
        std::printf("  %-44s %8.1f %8.1f\n", what, median(ms), *std::max_element(ms.begin(), ms.end()));
    };
    report("list the folder (folder list + file list)", list);
    report("select all, add to the empty queue", add);
    report("add them again (all refused, beeps)", again);
    report("select all in the queue, remove", remove);
    report("empty the queue (clear button)", clear);
    std::printf("  results %s\n", ok ? "checked" : "WRONG");
    return ok ? 0 : 1;
}
