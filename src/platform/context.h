#pragma once

#include <functional>
#include <memory>

class Dialogs;
class DesktopNotices;
class TimerFactory;
class FileSystem;
class SettingsStore;
class SystemInfo;
class WindowRegistry;
class AudioLengthHints;
class EncoderComponent;
class MediaPlayerComponent;
class QWidget;

// Every outside service the program uses, built once in main() (or by a test, with fakes)
// and handed to each window when the registry creates it.
struct AppContext {
    Dialogs* dialogs = nullptr;
    TimerFactory* timers = nullptr;
    FileSystem* files = nullptr;
    SettingsStore* settings = nullptr;
    SystemInfo* system = nullptr;
    WindowRegistry* windows = nullptr;
    // Lengths of queued files, read in the background for the encoder's progress estimate; may be null.
    AudioLengthHints* lengths = nullptr;
    // The desktop's launcher entry and notifications; may be null (nothing is told beyond the windows).
    DesktopNotices* notices = nullptr;
    // The two components live on the main window; these make them when it is built.
    // A factory may return null (the component cannot be created): the program still starts.
    std::function<std::unique_ptr<EncoderComponent>()> makeEncoder;
    std::function<MediaPlayerComponent*(QWidget* parent)> makePlayer;
};
