#pragma once

#include "encoder/wavlengthprober.h"
#include "platform/context.h"
#include "platform/dialogs.h"
#include "platform/filesystem.h"
#include "platform/settingsstore.h"
#include "platform/systeminfo.h"
#include "platform/timer.h"
#include "platform/windowregistry.h"

// The program's real services and components, gathered in one place for main() and the benchmarks.
// A benchmark may point context.dialogs elsewhere, so no box waits for a person.
class ProgramContext {
public:
    // The user's settings file and the drive map it names.
    ProgramContext();
    // A given drive map and settings folder, for runs that must not touch the user's files.
    ProgramContext(const DriveMap& map, const QString& settingsFolder);

    QtDialogs dialogs;
    QtTimerFactory timers;
    IniSettingsStore settings;
    FileSystem files;
    QtSystemInfo system;
    WavLengthProber lengths{[this](const QString& path) { return files.toNative(path); }};
    AppContext context;
    WindowRegistry windows{context};

private:
    void wire();
};
