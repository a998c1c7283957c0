#include "app/desktopsession.h"

#include "app/commandline.h"
#include "app/fmrencode.h"
#include "platform/singleinstance.h"
#include "player/mprisservice.h"

namespace desktopsession {

void join(fmrencode* main, SingleInstance& instance)
{
    if (!main)
        return;
    QObject::connect(&instance, &SingleInstance::filesArrived, main,
                     [main](const QStringList& files) { commandline::handOver(main, files); });
    const QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return;
    MprisService::Window window;
    window.raise = [main] { commandline::bringForward(main); };
    window.quit = [main] { main->salir(); };
    window.playerUsable = [main] { return commandline::playerUsable(main); };
    new MprisService(main->MediaPlayer1(), bus, window, main);  // goes with the main window
}

}  // namespace desktopsession
