#pragma once

// How the player's pipelines are built and driven: everything here runs on the player's worker or on
// GStreamer's own threads, never on the user-interface thread. Include after the GStreamer headers.

#include "player/playerrules.h"

#include <QByteArray>
#include <QString>

#include <atomic>
#include <memory>
#include <optional>

// What one pipeline's own threads need to know. The plays still to come after the current one are
// read by playbin's thread as the file runs out, which queues the same file again so the next play
// follows without a gap.
struct PipelineData {
    std::atomic<int> more{0};
    QByteArray uri;
    QByteArray mediaName;  // how mixers name the stream: the file's own name
    std::atomic<bool> sounded{false};
    std::atomic<bool> nameStream{false};
};

// The current pipeline as the worker knows it: built, stepped and brought down there, in order.
struct PipelineSlot {
    GstElement* playbin = nullptr;
    // Counts the stops asked for. A step that would make the file sound again carries the count of its
    // request and is dropped once a later stop has been asked for: a repeat or restart queued before
    // the stop never comes out after it.
    std::atomic<quint64> stops{0};
};

namespace gstpipeline {

// Application messages the pipeline posts on its own bus for the player.
inline constexpr const char* FirstBufferMessage = "travolen-first-buffer";
inline constexpr const char* StartFailedMessage = "travolen-start-failed";
inline constexpr const char* SeekLaterMessage = "travolen-seek-later";
inline constexpr const char* SeekDoneMessage = "travolen-seek-done";
inline constexpr const char* CutShortMessage = "travolen-cut-short";
inline constexpr const char* NotAFileMessage = "travolen-not-a-file";
inline constexpr const char* ReplayMessage = "travolen-replay";
// The file's own tags as they reach the audio bin, under "tags" (a GstTagList).
inline constexpr const char* TagsMessage = "travolen-tags";

void postApplication(GstElement* element, const char* name);
bool isApplication(GstMessage* message, const char* name);

// Starts GStreamer once for the whole program; false where it cannot start here.
bool start();

struct Levels {
    double gain;
    bool mute;
    double panorama;
};

struct Elements {
    GstElement* playbin = nullptr;  // owned by the caller
    GstElement* volume = nullptr;   // the rest are inside the playbin
    GstElement* pan = nullptr;
    GstElement* sink = nullptr;
};

// The file's playbin with its audio through stereo, volume, balance and the output named by
// sinkDescription (the system's default output when empty), at the given levels. Null playbin and the
// missing part's name when something cannot be made.
Elements build(const std::shared_ptr<PipelineData>& data, const QByteArray& sinkDescription, const Levels& levels,
               QString* missing);

// What kind of thing the name is, without opening it.
std::optional<playerrules::Failure> notAFile(const QString& native);
// The file is shorter than its own header says.
bool cutShort(const QString& native);
bool seekTo(GstElement* playbin, qint64 ms);
// Seeks, and tells the player by a message carrying the seek's serial number: done, or refused while
// the pipeline settles (to be tried again once it has).
void seekOrLater(GstElement* playbin, qint64 ms, quint64 serial);
// Back to the start by starting the file again, then on to the target state: the output's stream is
// given back and a new one made, which costs the listener almost two seconds of silence.
void restart(GstElement* playbin, GstState target);
// On to PLAYING; started over through READY when the output's clock has run wild (see the .cpp).
void toPlaying(GstElement* playbin);
// The source answers that it cannot seek at all (not merely: not yet).
bool cannotSeek(GstElement* playbin);
// Back to the start keeping the pipeline and its output's stream: a flushing seek to 0 in the target
// state (PAUSED: silent from here on; PLAYING: sounding again at once). A source that cannot seek is
// started over instead.
void fromTheTop(GstElement* playbin, GstState target);

// A silent stream on the system's default output, paused, for as long as the player lives: a sound
// server's output that has a stream open keeps the short buffer it was asked for, so a new file's own
// stream sounds at once; with none open, an output that cannot take back what it has already rendered
// (a null, network or tunnel output) runs seconds ahead and a new stream waits that long to be heard.
// Null where it cannot be made. The caller brings it down.
GstElement* holdOutput();

}  // namespace gstpipeline
