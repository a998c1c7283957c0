/*
 * Ties the main window to two outside sources of commands: later starts of the program, arriving
 * as a SingleInstance signal, and the desktop's media controls on the session bus. publish() gives
 * the service a set of callbacks into the window, so each request is answered from its current
 * state.
 */
#include "app/desktopsession.h"

#include "app/commandline.h"
#include "app/fmrencode.h"
#include "platform/mediaplayercomponent.h"
#include "platform/singleinstance.h"
#include "player/frmrepconfig.h"
#include "player/mprisservice.h"

#include <QDBusConnection>

namespace desktopsession {

MprisService* publish(fmrencode* main, const QDBusConnection& bus)
{
    MprisService::Window window;
    window.raise = [main] { commandline::bringForward(main); };
    window.quit = [main] { main->salir(); };
    window.playerUsable = [main] { return commandline::playerUsable(main); };
    window.open = [main](const QString& nativePath) { return main->openFile(nativePath); };
    window.canStep = [main](int step) { return main->canPlayQueueStep(step); };
    window.step = [main](int step) { main->playQueueStep(step); };
    window.settings = main->context().settings;
    window.modeWritten = configrep::avisarsinoguarda(main->context().dialogs);
    auto* service = new MprisService(main->MediaPlayer1(), bus, window, main);  // goes with the main window
    // Queue changes and batch locks do not come from the player, so the service has to be told of
    // them separately.
    QObject::connect(main, &fmrencode::playerChoicesChanged, service, &MprisService::refresh);
    return service;
}

void join(fmrencode* main, SingleInstance& instance)
{
    if (!main)
        return;
    // Connected before the bus check, so handing over files works without a session bus.
    QObject::connect(&instance, &SingleInstance::filesArrived, main,
                     [main](const QStringList& files) { commandline::handOver(main, files); });
    const QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return;
    publish(main, bus);
}

}  // namespace desktopsession
