#include "app/frminicio.h"
#include "compression/lameencoder.h"
#include "platform/dialogs.h"
#include "platform/filesystem.h"
#include "platform/settingsstore.h"
#include "platform/systeminfo.h"
#include "platform/timer.h"
#include "platform/windowregistry.h"

#include <QApplication>

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("TRAVOLEN"));
    QApplication::setQuitOnLastWindowClosed(false);  // the program ends by its own exit only
    travolenInitResources();

    QtDialogs dialogs;
    QtTimerFactory timers;
    IniSettingsStore settings;
    FileSystem files(DriveMap::systemDefault(&settings));
    QtSystemInfo system;
    AppContext context;
    WindowRegistry windows(context);
    context.dialogs = &dialogs;
    context.timers = &timers;
    context.files = &files;
    context.settings = &settings;
    context.system = &system;
    context.windows = &windows;
    context.makeEncoder = [&files] {
        return std::make_unique<LameEncoder>([&files](const QString& path) { return files.toNative(path); });
    };

    QObject::connect(&windows, &WindowRegistry::programEnded, &app, &QApplication::quit, Qt::QueuedConnection);
    windows.show<frminicio>();
    const int code = app.exec();
    // The windows were handed to deleteLater when the program ended; let them go now, so the
    // encoder's own clean-up runs before the process does.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return code;
}
