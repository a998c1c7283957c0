#pragma once

#include <QString>
#include <QtGlobal>

#include <optional>

// How much audio a WAV file holds, as its header says.
struct AudioLength {
    qint64 frames = 0;
    int sampleRate = 0;
    int channels = 0;
};

// Lengths of the files waiting in the compression queue, found away from the user-interface thread,
// so that the encoder can size the progress bar at start without touching the disk.
class AudioLengthHints {
public:
    virtual ~AudioLengthHints() = default;
    // Asks for the length of the file at a program path to be found; returns at once.
    virtual void probe(const QString& path) = 0;
    // What is known of the file now, from memory only: nothing while it has not been read, or when
    // it cannot be. Callable from any thread.
    virtual std::optional<AudioLength> lookup(const QString& path) const = 0;
};
