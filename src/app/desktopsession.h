#pragma once

class fmrencode;
class MprisService;
class QDBusConnection;
class SingleInstance;

// The running program as part of the user's desktop session.
namespace desktopsession {

// Later starts of the program hand their files to the main window; with a session bus, the player
// also answers the desktop's media keys and sound menu. Without one the program runs as it always
// has, silently without them.
void join(fmrencode* main, SingleInstance& instance);

// The media controls' service on the given bus, steering the main window's player and queue.
MprisService* publish(fmrencode* main, const QDBusConnection& bus);

}  // namespace desktopsession
