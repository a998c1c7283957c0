#pragma once

#include "encoder/wavlengthprober.h"
#include "platform/context.h"
#include "platform/desktopnotices.h"
#include "platform/dialogs.h"
#include "platform/filesystem.h"
#include "platform/settingsstore.h"
#include "platform/systeminfo.h"
#include "platform/timer.h"
#include "platform/windowregistry.h"

#include <QByteArray>
#include <QString>

// What the program takes from its environment. Read once, here, and handed to whatever needs it.
struct ProgramEnvironment {
    // TRAVOLEN_AUDIO_SINK: the player's output as a GStreamer description; empty for the system's own.
    QByteArray audioSink;
    // XDG_RUNTIME_DIR: where the running copy listens for later starts.
    QString runtimeFolder;
    // TRAVOLEN_ENCODER_THREADS: LAME instances one long file may use at once; 0 (unset or not a positive
    // number) means one per core.
    unsigned encoderInstances = 0;

    static ProgramEnvironment read();
};

// The program's real services and components, gathered in one place for main() and the benchmarks.
// A benchmark may point context.dialogs elsewhere, so no box waits for a person.
class ProgramContext {
public:
    // The user's settings file and the drive map it names.
    explicit ProgramContext(const ProgramEnvironment& environment = ProgramEnvironment::read());
    // A given drive map and settings folder, for runs that must not touch the user's files.
    ProgramContext(const DriveMap& map, const QString& settingsFolder,
                   const ProgramEnvironment& environment = ProgramEnvironment::read());

    const ProgramEnvironment environment;

    QtDialogs dialogs;
    QtTimerFactory timers;
    IniSettingsStore settings;
    FileSystem files;
    QtSystemInfo system;
    WavLengthProber lengths{[this](const QString& path) { return files.toNative(path); }};
    SessionBusNotices notices{QDBusConnection::sessionBus(), QStringLiteral(TRAVOLEN_APP_ID)};
    AppContext context;
    WindowRegistry windows{context};

private:
    void wire();
};
