#include "app/frminicio.h"
#include "app/programcontext.h"

#include <QApplication>

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("TRAVOLEN"));
    QApplication::setQuitOnLastWindowClosed(false);  // the program ends by its own exit only
    travolenInitResources();

    ProgramContext program;
    QObject::connect(&program.windows, &WindowRegistry::programEnded, &app, &QApplication::quit, Qt::QueuedConnection);
    program.windows.show<frminicio>();
    const int code = app.exec();
    // The windows were handed to deleteLater when the program ended; let them go now, so the
    // encoder's own clean-up runs before the process does.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return code;
}
