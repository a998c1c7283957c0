#pragma once

#include "platform/pathmapper.h"

#include "platform/mediaplayercomponent.h"
#include "player/playerrules.h"

#include <QByteArray>
#include <QPointer>
#include <QThreadPool>
#include <functional>
#include <memory>

class PlayerControls;
typedef struct _GstElement GstElement;
typedef struct _GstMessage GstMessage;
typedef struct _GstTagList GstTagList;
struct PipelineData;
struct PipelineSlot;
namespace gstpipeline {
struct Levels;
struct Elements;
}  // namespace gstpipeline

// MediaPlayer1 on GStreamer: one playbin per file, its audio going through volume and balance
// elements into the output it is given (a GStreamer description such as "fakesink sync=true"), or the
// system's default output.
//
// The user-interface thread never waits on GStreamer: every state change and seek runs, in order,
// on one worker thread, and the pipeline's bus messages come back as queued events. A new file name
// starts playing at once.
class GstMediaPlayer : public MediaPlayerComponent {
    Q_OBJECT
public:
    // Turns the program path given as file name into a native one (empty: on no drive).

    // GStreamer itself starts with the first file; where it cannot, that file fails. output: the
    // GStreamer description of the output; empty for the system's default one.
    static GstMediaPlayer* create(PathMapper toNative, const QByteArray& output, QObject* parent = nullptr);
    ~GstMediaPlayer() override;

    bool setFileName(const QString& path) override;
    bool play() override;
    bool pause() override;
    bool stop() override;
    bool setMute(bool on) override;
    bool setAutoRewind(bool on) override;
    bool setPlayCount(qint32 count) override;
    bool setVolume(qint32 volume) override;
    bool setBalance(qint32 balance) override;
    void setRepeatAtEnd(bool on) override;
    QWidget* controls() override;

    QString fileName() const override { return m_file; }
    QString nativeFileName() const override { return m_nativeFile; }
    State state() const override { return m_state; }
    bool hasMedia() const override { return m_slot != nullptr; }
    bool atEnd() const override { return m_atEnd; }
    qint64 positionMs() const override;
    qint64 durationMs() const override;
    bool seekMs(qint64 position) override;
    qint32 volume() const override { return m_volume; }
    Tags tags() const override { return m_tags; }

    // The levels and flags as they were set, for the tests.
    qint32 balance() const { return m_balance; }
    bool muted() const { return m_mute; }
    qint32 playCount() const { return m_count; }
    bool repeatAtEnd() const { return m_repeatAtEnd; }
    bool autoRewind() const { return m_rewind; }
    // The output the next file plays into, as create() takes it.
    void setOutput(const QByteArray& output) { m_output = output; }
    // Blocks until every queued state change has run; for tests and benchmarks only.
    void waitForWorker();

signals:
    // The first sound buffer of the current file reached the output.
    void firstBuffer();

private:
    GstMediaPlayer(PathMapper toNative, const QByteArray& output, QObject* parent);
    struct Relay;
    // Hands the pipeline's bus messages, tagged with its generation, to onMessage on this thread
    // (gstmediaplayer_bus.cpp). Runs on the worker, before the pipeline starts.
    static void relayBus(GstMediaPlayer* player, GstElement* playbin, quint64 generation);
    // Builds the file's pipeline on the worker; the player hears back through onBuilt or onBuildFailed.
    static bool buildOnWorker(GstMediaPlayer* player, quint64 generation, PipelineSlot& slot,
                              const std::shared_ptr<PipelineData>& data, const QByteArray& sinkDescription,
                              const gstpipeline::Levels& levels);
    void onBuilt(quint64 generation, const gstpipeline::Elements& built);
    void onBuildFailed(quint64 generation, const QString& missing);
    void onRestarted(quint64 generation, quint64 restart);
    void dispose();
    void onMessage(quint64 generation, GstMessage* message);
    void onApplication(GstMessage* message);
    void onEndOfMedia();
    // The end of one play, reached by the pipeline or by a seek to the end: the next play of a count
    // or a repeat, or the player stopped at the end.
    void endOfPlay(bool reached);
    void onTags(const GstTagList* list);
    void onError(GstMessage* message);
    void fail(playerrules::Failure failure, const QString& detail = QString());
    void setState(State state);
    void applyLevels();
    void seekOnWorker(qint64 position);
    // Seeks asked for before a stop, an end or a new start are of no more use.
    void forgetSeeks();
    // Tells the pipeline how many more plays to queue as the current one runs out.
    void armRepeats();
    // Runs a step on the worker with its own reference to the current pipeline.
    void onWorker(std::function<void(GstElement*)> step);
    // The same for a step that makes the file sound: dropped when a stop is asked for before it runs.
    void soundOnWorker(std::function<void(GstElement*)> step);

    PathMapper m_toNative;
    QByteArray m_output;
    QThreadPool m_worker;
    QPointer<PlayerControls> m_controls;

    // The default output's held stream, made with the first file played there; the worker's alone.
    std::shared_ptr<GstElement*> m_outputHold = std::make_shared<GstElement*>(nullptr);
    // Set while the player has a file: the worker's view of its pipeline.
    std::shared_ptr<PipelineSlot> m_slot;
    // The same pipeline's elements for this thread's queries, once the worker has built them.
    GstElement* m_playbin = nullptr;
    GstElement* m_volumeElement = nullptr;
    GstElement* m_panorama = nullptr;
    GstElement* m_sink = nullptr;
    bool m_autoSink = false;                  // the system's default output, which picks its device as it starts
    std::shared_ptr<PipelineData> m_repeats;  // shared with the pipeline's own threads
    quint64 m_generation = 0;                 // messages of a pipeline that has been replaced are ignored

    QString m_file;
    QString m_nativeFile;
    State m_state = State::Stopped;
    bool m_atEnd = false;  // shown at its end: played to the end with the rewind flag off
    bool m_ended = false;  // played to its end; the pipeline has not been started over since
    bool m_failed = false;
    bool m_gotBuffer = false;
    qint32 m_playsDone = 0;
    // Plays the pipeline has queued the file again for whose streams have not reached the output yet: a
    // short file read ahead of its output can queue the next repeat before the last one starts.
    int m_replaysQueued = 0;
    QString m_missingPlugin;
    Tags m_tags;
    mutable qint64 m_knownDuration = -1;
    qint64 m_pendingSeek = -1;  // a seek the pipeline refused while settling, in ms
    quint64 m_pendingSerial = 0;
    // The place the last seek asked for, shown until the pipeline has got there. Seeks are numbered as
    // they are asked for, and counted done as the worker reports them.
    mutable qint64 m_seekTarget = -1;
    quint64 m_seeksAsked = 0;
    quint64 m_seeksDone = 0;
    // Plays from the end asked for, and the last one the worker has taken back to the start: until it
    // has, the pipeline still stands at the end of the last play, which is not where this one is.
    quint64 m_restarts = 0;
    quint64 m_restartsDone = 0;

    // Start values until the configuration is accepted: full level, centred, sound on, one play,
    // back to the start at the end.
    qint32 m_volume = 0;
    qint32 m_balance = 0;
    bool m_mute = false;
    bool m_repeatAtEnd = false;
    qint32 m_count = 1;
    bool m_rewind = true;
};
