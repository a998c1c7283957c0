// travolen-lote: WAV to MP3 from the console, with the window's checks, for servers and for GNU parallel.
#include "cli/loterun.h"
#include "cli/options.h"
#include "cli/sources.h"
#include "platform/timer.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QSocketNotifier>
#include <QTimer>

#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

namespace {

// The event loop in main watches the read end. The write end is for the handler, which receives
// nothing but the signal number and so needs the pipe at file level.
int signalPipe[2] = {-1, -1};

// Runs in signal context, where Qt, memory allocation and stdio are off limits, so it does nothing
// but an async-signal-safe write. SIGINT (2) and SIGTERM (15) fit in one byte, and interrupt()
// turns them into exit codes 130 and 143.
void onSignal(int signal)
{
    const unsigned char byte = static_cast<unsigned char>(signal);
    // The pipe does not block: when it is full this write fails instead of hanging the process
    // inside its handler.
    [[maybe_unused]] const ssize_t written = ::write(signalPipe[1], &byte, 1);
}

void say(FILE* to, const QString& text)
{
    const QByteArray bytes = text.toLocal8Bit();
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), to);
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QStringList arguments = QCoreApplication::arguments();
    arguments.removeFirst();

    const ParsedOptions parsed = parseOptions(arguments);
    if (!parsed.options) {
        say(stderr, QStringLiteral("travolen-lote: %1\n").arg(parsed.error));
        say(stderr, QString::fromUtf8("Pruebe «travolen-lote --ayuda» para más información.\n"));
        return 2;
    }
    const LoteOptions& options = *parsed.options;
    if (options.action == LoteOptions::Action::Help) {
        say(stdout, usageText());
        return 0;
    }
    if (options.action == LoteOptions::Action::Version) {
        say(stdout, versionText());
        return 0;
    }

    QStringList names = options.inputs;
    if (!options.listFile.isEmpty()) {
        QFile list;
        const bool open = options.listFile == u"-"
                              ? list.open(stdin, QIODevice::ReadOnly)
                              : (list.setFileName(options.listFile), list.open(QIODevice::ReadOnly));
        if (!open) {
            say(stderr, QString::fromUtf8("travolen-lote: no se puede leer la lista %1\n").arg(options.listFile));
            return 2;
        }
        names += lote::readList(list, options.nulSeparated);
    }
    // A folder that does not exist yet passes, since LoteRun creates the path as it prepares each
    // file.
    if (!options.outputRoot.isEmpty() && QFileInfo::exists(options.outputRoot)
        && !QFileInfo(options.outputRoot).isDir()) {
        say(stderr, QString::fromUtf8("travolen-lote: --salida %1 no es una carpeta\n").arg(options.outputRoot));
        return 2;
    }
    const Collected files = lote::collect(names, options.recursive, options.outputRoot);

    // Signals become events of the loop, so the files under way are given up in order.
    if (::pipe2(signalPipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return 1;
    struct sigaction action {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    ::sigaction(SIGINT, &action, nullptr);
    ::sigaction(SIGTERM, &action, nullptr);
    ::signal(SIGPIPE, SIG_IGN);

    // Declared before run, which keeps a reference to it, and so destroyed after it.
    QtTimerFactory timers;
    // Progress goes to stderr and JSON to stdout, so the report can be piped without progress
    // lines mixed in. The live line needs a terminal.
    LoteRun run(options, files, timers, stderr, ::isatty(STDERR_FILENO) == 1, options.json ? stdout : nullptr);
    QSocketNotifier notifier(signalPipe[0], QSocketNotifier::Read);
    QObject::connect(&notifier, &QSocketNotifier::activated, &run, [&run] {
        unsigned char byte = 0;
        if (::read(signalPipe[0], &byte, 1) == 1)
            run.interrupt(byte);
    });
    // Queued, so the loop is told to exit once the code that emitted done has returned.
    QObject::connect(
        &run, &LoteRun::done, &app, [](int code) { QCoreApplication::exit(code); }, Qt::QueuedConnection);
    QTimer::singleShot(0, &run, &LoteRun::start);
    return app.exec();
}
