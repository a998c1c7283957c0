#include "app/commandline.h"
#include "app/fmrencode.h"
#include "app/frminicio.h"
#include "app/programcontext.h"
#include "platform/qttranslations.h"

#include <QApplication>
#include <QFileInfo>
#include <cstdio>

int main(int argc, char* argv[])
{
    // Help and version answer before any window system is touched, so they work from any shell.
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    const commandline::Request request = commandline::parse(arguments);
    switch (request.action) {
    case commandline::Request::Action::Help:
        std::fputs(commandline::helpText(QFileInfo(arguments.value(0)).fileName()).toLocal8Bit().constData(), stdout);
        return 0;
    case commandline::Request::Action::Version:
        std::fputs(commandline::versionText().toLocal8Bit().constData(), stdout);
        return 0;
    case commandline::Request::Action::Error:
        std::fprintf(stderr, "%s\n%s\n", request.error.toLocal8Bit().constData(),
                     "Use --help para ver las opciones.");
        return 2;
    case commandline::Request::Action::Run:
        break;
    }

    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("TRAVOLEN"));
    installQtSpanish(app);
    QApplication::setQuitOnLastWindowClosed(false);  // the program ends by its own exit only
    travolenInitResources();

    ProgramContext program;
    QObject::connect(&program.windows, &WindowRegistry::programEnded, &app, &QApplication::quit, Qt::QueuedConnection);
    program.windows.show<frminicio>();
    if (!request.files.isEmpty())
        commandline::playWhenShown(program.windows.find<fmrencode>(), request.files.first());
    const int code = app.exec();
    // The windows were handed to deleteLater when the program ended; let them go now, so the
    // encoder's own clean-up runs before the process does.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return code;
}
