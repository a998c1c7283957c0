/*
 * Reads the environment settings and wires the real services into the AppContext that the windows
 * work with. Both constructors differ only in where settings and drive map come from, and end in
 * wire().
 */
#include "app/programcontext.h"

#include "encoder/lameencoder.h"
#include "player/gstmediaplayer.h"

#include <QWidget>

ProgramEnvironment ProgramEnvironment::read()
{
    bool set = false;
    const int instances = qEnvironmentVariableIntValue("TRAVOLEN_ENCODER_THREADS", &set);
    // Unset, unparsable, zero and negative values all become 0: "4" gives 4, "-2" gives 0.
    return {qgetenv("TRAVOLEN_AUDIO_SINK"), qEnvironmentVariable("XDG_RUNTIME_DIR"),
            set && instances > 0 ? unsigned(instances) : 0u};
}

// The settings member is declared before files, so it is already built when the drive map reads
// it.
ProgramContext::ProgramContext(const ProgramEnvironment& environment)
    : environment(environment)
    , files(DriveMap::systemDefault(&settings))
{
    wire();
}

ProgramContext::ProgramContext(const DriveMap& map, const QString& settingsFolder,
                               const ProgramEnvironment& environment)
    : environment(environment)
    , settings(settingsFolder)
    , files(map)
{
    wire();
}

// The context keeps plain addresses of members, and both factories capture this, so the
// ProgramContext must stay in place and outlive their users.
void ProgramContext::wire()
{
    context.dialogs = &dialogs;
    context.timers = &timers;
    context.files = &files;
    context.settings = &settings;
    context.system = &system;
    context.windows = &windows;
    context.lengths = &lengths;
    context.notices = &notices;
    context.makeEncoder = [this] {
        return std::make_unique<LameEncoder>([this](const QString& path) { return files.toNative(path); }, &lengths,
                                             environment.encoderInstances);
    };
    context.makePlayer = [this](QWidget* parent) -> MediaPlayerComponent* {
        return GstMediaPlayer::create([this](const QString& path) { return files.toNative(path); },
                                      environment.audioSink, parent);
    };
}
