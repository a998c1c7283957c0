#include "app/commandline.h"
#include "app/desktopsession.h"
#include "app/fmrencode.h"
#include "app/frminicio.h"
#include "app/guistart.h"
#include "app/programcontext.h"
#include "platform/qttranslations.h"
#include "platform/singleinstance.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <cstdio>
#include <optional>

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
        std::fprintf(stderr, "%s\n%s\n", request.error.toLocal8Bit().constData(), "Use --help para ver las opciones.");
        return 2;
    case commandline::Request::Action::Run:
        break;
    }

    std::optional<guistart::Guard> guard(std::in_place);
    QApplication app(argc, argv);
    guard.reset();
    QApplication::setApplicationName(QStringLiteral("TRAVOLEN"));
    installQtSpanish(app);
    // The windows carry the launcher's name, so the desktop groups them under its entry.
    QGuiApplication::setDesktopFileName(QStringLiteral(TRAVOLEN_APP_ID));
    QApplication::setQuitOnLastWindowClosed(false);  // the program ends by its own exit only

    // A copy already running takes the files, from this copy's working folder, and this one ends
    // before it has shown anything.
    QStringList files;
    for (const QString& file : request.files)
        files << QFileInfo(QDir::current(), file).absoluteFilePath();
    const ProgramEnvironment environment = ProgramEnvironment::read();
    SingleInstance instance(SingleInstance::privateFolder(environment.runtimeFolder));
    if (instance.start(files) == SingleInstance::Start::HandedOver)
        return 0;
    travolenInitResources();

    ProgramContext program(environment);
    QObject::connect(&program.windows, &WindowRegistry::programEnded, &app, &QApplication::quit, Qt::QueuedConnection);
    program.windows.show<frminicio>();
    fmrencode* main = program.windows.find<fmrencode>();
    if (!files.isEmpty())
        commandline::playWhenShown(main, files.first());
    desktopsession::join(main, instance);
    const int code = app.exec();
    // The windows were handed to deleteLater when the program ended; let them go now, so the
    // encoder's own clean-up runs before the process does.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return code;
}
