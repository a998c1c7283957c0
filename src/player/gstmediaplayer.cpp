// GStreamer first: its headers must not see Qt's keyword macros.
#include <gst/audio/audio.h>
#include <gst/gst.h>
#include <gst/pbutils/pbutils.h>

#include "player/gstmediaplayer.h"

#include "platform/cpustate.h"
#include "platform/dialogs.h"
#include "player/playercontrols.h"

#include <QFile>
#include <QFileInfo>
#include <QMetaObject>
#include <QTimer>
#include <atomic>
#include <optional>
#include <sys/stat.h>
#include <utility>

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
};

namespace {

// The icon the desktop entry installs, for mixers that show one beside the stream.
constexpr const char* ApplicationIcon = "example.travolen.Travolen";
constexpr const char* FirstBufferMessage = "travolen-first-buffer";
constexpr const char* StartFailedMessage = "travolen-start-failed";
constexpr const char* SeekLaterMessage = "travolen-seek-later";
constexpr const char* CutShortMessage = "travolen-cut-short";
constexpr const char* NotAFileMessage = "travolen-not-a-file";
constexpr const char* ReplayMessage = "travolen-replay";

GstElement* makeElement(const char* factory, QString* missing)
{
    GstElement* e = gst_element_factory_make(factory, nullptr);
    if (!e && missing->isEmpty())
        *missing = QString::fromUtf8(factory);
    return e;
}

void postApplication(GstElement* element, const char* name)
{
    gst_element_post_message(element, gst_message_new_application(GST_OBJECT(element), gst_structure_new_empty(name)));
}

bool isApplication(GstMessage* message, const char* name)
{
    const GstStructure* s = gst_message_get_structure(message);
    return s && gst_structure_has_name(s, name);
}

// Sound servers show each stream in their mixers by these names; the output that takes them is
// only known once the system's default output has picked its device, so each is named as it appears.
void onElementAdded(GstBin*, GstBin*, GstElement* element, gpointer data)
{
    if (!g_object_class_find_property(G_OBJECT_GET_CLASS(element), "stream-properties"))
        return;
    const auto* pipeline = static_cast<const PipelineData*>(data);
    GstStructure* properties = gst_structure_new("props", "application.name", G_TYPE_STRING, "TRAVOLEN",
                                                 "application.icon_name", G_TYPE_STRING, ApplicationIcon, "media.role",
                                                 G_TYPE_STRING, "music", "media.name", G_TYPE_STRING,
                                                 pipeline->mediaName.constData(), nullptr);
    g_object_set(element, "stream-properties", properties, nullptr);
    gst_structure_free(properties);
}

// Watches what enters the output: tells the player when the first sound arrives, and names each
// stream the output opens (one for every new format, so again after a stop) after the file, once
// the stream exists to take the name.
GstPadProbeReturn onOutput(GstPad* pad, GstPadProbeInfo* info, gpointer data)
{
    auto* pipeline = static_cast<PipelineData*>(data);
    if (info->type & GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM) {
        if (GST_EVENT_TYPE(GST_PAD_PROBE_INFO_EVENT(info)) == GST_EVENT_CAPS)
            pipeline->nameStream = true;
        return GST_PAD_PROBE_OK;
    }
    if (!pipeline->sounded.exchange(true)) {
        if (GstElement* parent = gst_pad_get_parent_element(pad)) {
            postApplication(parent, FirstBufferMessage);
            gst_object_unref(parent);
        }
    }
    if (pipeline->nameStream.exchange(false)) {
        GstTagList* tags = gst_tag_list_new(GST_TAG_TITLE, pipeline->mediaName.constData(), nullptr);
        gst_pad_send_event(pad, gst_event_new_tag(tags));
    }
    return GST_PAD_PROBE_OK;
}

void onAboutToFinish(GstElement* playbin, gpointer data)
{
    auto* repeats = static_cast<PipelineData*>(data);
    int more = repeats->more.load();
    while (more > 0 && !repeats->more.compare_exchange_weak(more, more - 1)) {
    }
    if (more > 0) {
        g_object_set(playbin, "uri", repeats->uri.constData(), nullptr);
        postApplication(playbin, ReplayMessage);
    }
}

// What kind of thing the name is, without opening it: opening a pipe would wait for a writer, and
// this player's one worker with it.
std::optional<playerrules::Failure> notAFile(const QString& native)
{
    struct stat st {};
    if (::stat(QFile::encodeName(native).constData(), &st) != 0)
        return std::nullopt;  // the pipeline says what is wrong with it
    if (S_ISDIR(st.st_mode))
        return playerrules::Failure::Folder;
    if (!S_ISREG(st.st_mode))
        return playerrules::Failure::NotAFile;
    return std::nullopt;
}

// Decoders play a cut file up to its cut without a word; its own header tells how long it should be.
bool cutShort(const QString& native)
{
    QFile file(native);
    if (!file.open(QIODevice::ReadOnly))
        return false;  // the pipeline reports what is wrong with it
    QByteArray start = file.read(10);
    qint64 wanted = 4096;
    if (start.startsWith("ID3") && start.size() == 10) {
        qint64 tag = 0;
        for (int i = 6; i < 10; ++i)
            tag = (tag << 7) | (quint8(start.at(i)) & 0x7f);
        wanted += 20 + tag;
    }
    if (wanted > 16 * 1024 * 1024)
        return false;
    start += file.read(wanted - start.size());
    return playerrules::cutShort(start, file.size());
}

bool seekTo(GstElement* playbin, qint64 ms)
{
    return gst_element_seek_simple(playbin, GST_FORMAT_TIME, GstSeekFlags(GST_SEEK_FLAG_FLUSH | GST_SEEK_FLAG_KEY_UNIT),
                                   std::max<qint64>(ms, 0) * GST_MSECOND);
}

// Back to the start by starting the file again: no seek, so nothing has to wait for the pipeline
// to settle first. READY is reached at once; the target state follows on its own.
void restart(GstElement* playbin, GstState target)
{
    gst_element_set_state(playbin, GST_STATE_READY);
    if (gst_element_set_state(playbin, target) == GST_STATE_CHANGE_FAILURE)
        postApplication(playbin, StartFailedMessage);
}

}  // namespace

// Carries bus messages from GStreamer's threads to the player's own thread, tagged with the
// pipeline they came from.
struct GstMediaPlayer::Relay {
    GstMediaPlayer* player;
    GstElement* playbin;
    quint64 generation;

    // A sync handler that drops a message owns it: every message is handed on or let go here.
    static GstBusSyncReply forward(GstBus*, GstMessage* message, gpointer data)
    {
        if (wanted(message, static_cast<Relay*>(data)->playbin))
            relay(static_cast<Relay*>(data), message);
        gst_message_unref(message);
        return GST_BUS_DROP;
    }

    static bool wanted(GstMessage* message, GstElement* playbin)
    {
        switch (GST_MESSAGE_TYPE(message)) {
        case GST_MESSAGE_STATE_CHANGED:
            return GST_MESSAGE_SRC(message) == GST_OBJECT(playbin);
        case GST_MESSAGE_EOS:
        case GST_MESSAGE_ERROR:
        case GST_MESSAGE_WARNING:
        case GST_MESSAGE_APPLICATION:
        case GST_MESSAGE_ELEMENT:
        case GST_MESSAGE_DURATION_CHANGED:
        case GST_MESSAGE_ASYNC_DONE:
            return true;
        case GST_MESSAGE_STREAM_STATUS: {
            // Posted by each streaming thread as it enters its loop, on that thread: the one moment
            // we get to run code on the threads GStreamer makes for decoding.
            GstStreamStatusType type;
            gst_message_parse_stream_status(message, &type, nullptr);
            if (type == GST_STREAM_STATUS_TYPE_ENTER)
                platform::clearUpperVectorState();
            return false;
        }
        default:
            return false;
        }
    }

    static void relay(Relay* relay, GstMessage* message)
    {
        std::shared_ptr<GstMessage> held(gst_message_ref(message), gst_message_unref);
        GstMediaPlayer* player = relay->player;
        const quint64 generation = relay->generation;
        QMetaObject::invokeMethod(
            player, [player, generation, held] { player->onMessage(generation, held.get()); }, Qt::QueuedConnection);
    }
};

GstMediaPlayer* GstMediaPlayer::create(Dialogs* dialogs, PathMapper toNative, QObject* parent)
{
    return new GstMediaPlayer(dialogs, std::move(toNative), parent);
}

namespace {

// GStreamer is started by the first file the player is given, on the worker: reading its plugin
// registry takes memory and disk time that a session spent compressing never needs.
bool startGStreamer()
{
    static const bool started = [] {
        GError* error = nullptr;
        if (!gst_init_check(nullptr, nullptr, &error)) {
            g_clear_error(&error);
            return false;
        }
        gst_pb_utils_init();
        // Sound servers name the program's streams after it.
        g_set_application_name("TRAVOLEN");
        return true;
    }();
    return started;
}

}  // namespace

GstMediaPlayer::GstMediaPlayer(Dialogs* dialogs, PathMapper toNative, QObject* parent)
    : MediaPlayerComponent(parent)
    , m_dialogs(dialogs)
    , m_toNative(std::move(toNative))
{
    // One thread keeps the steps in the order they were asked for.
    m_worker.setMaxThreadCount(1);
    m_worker.setExpiryTimeout(-1);
}

GstMediaPlayer::~GstMediaPlayer()
{
    dispose();
    // Every pipeline is down once the worker is idle, so no thread can post to this player any more.
    m_worker.waitForDone();
    delete m_controls.data();
}

QWidget* GstMediaPlayer::controls()
{
    if (!m_controls)
        m_controls = new PlayerControls(this);
    return m_controls;
}

void GstMediaPlayer::onWorker(std::function<void(GstElement*)> step)
{
    if (!m_slot)
        return;
    m_worker.start([slot = m_slot, step = std::move(step)] {
        // The pool's thread was made by the user-interface thread and may carry its vector state.
        platform::clearUpperVectorState();
        // A pipeline that could not be built takes no steps; its failure is on its way.
        if (slot->playbin)
            step(slot->playbin);
    });
}

void GstMediaPlayer::waitForWorker()
{
    m_worker.waitForDone();
}

bool GstMediaPlayer::buildOnWorker(GstMediaPlayer* player, quint64 generation, PipelineSlot& slot,
                                   const std::shared_ptr<PipelineData>& data, const QByteArray& sinkDescription,
                                   const Levels& levels)
{
    const auto failed = [player, generation](const QString& missing) {
        QMetaObject::invokeMethod(
            player, [player, generation, missing] { player->onBuildFailed(generation, missing); }, Qt::QueuedConnection);
        return false;
    };
    if (!startGStreamer())
        return failed(QStringLiteral("GStreamer"));

    QString missing;
    GstElement* playbin = makeElement("playbin", &missing);
    GstElement* convert = makeElement("audioconvert", &missing);
    GstElement* stereo = makeElement("capsfilter", &missing);
    GstElement* volume = makeElement("volume", &missing);
    GstElement* pan = makeElement("audiopanorama", &missing);
    GstElement* convertOut = makeElement("audioconvert", &missing);
    GstElement* resample = makeElement("audioresample", &missing);

    GstElement* sink = nullptr;
    if (!sinkDescription.isEmpty()) {
        GError* error = nullptr;
        sink = gst_parse_bin_from_description(sinkDescription.constData(), TRUE, &error);
        if (error) {
            if (missing.isEmpty())
                missing = QString::fromUtf8(error->message);
            g_clear_error(&error);
        }
    } else {
        sink = makeElement("autoaudiosink", &missing);
    }

    GstElement* parts[] = {convert, stereo, volume, pan, convertOut, resample, sink};
    if (!missing.isEmpty() || !playbin) {
        for (GstElement* e : parts)
            if (e)
                gst_object_unref(e);
        if (playbin)
            gst_object_unref(playbin);
        return failed(missing);
    }

    // Mono and multichannel sources become stereo first, so the balance always has two sides; in
    // floating point, so a deep cut by volume and balance together is not lost to 16-bit rounding.
    GstCaps* caps = gst_caps_from_string("audio/x-raw,format=" GST_AUDIO_NE(F32) ",channels=2");
    g_object_set(stereo, "caps", caps, nullptr);
    gst_caps_unref(caps);
    g_object_set(pan, "method", 1 /* simple: lowers one channel, leaves the other whole */, nullptr);
    // The levels asked for when the file was given; a change since then follows from the player's thread.
    g_object_set(volume, "volume", levels.gain, "mute", gboolean(levels.mute), nullptr);
    g_object_set(pan, "panorama", gfloat(levels.panorama), nullptr);

    GstElement* audio = gst_bin_new("travolen-audio");
    gst_bin_add_many(GST_BIN(audio), convert, stereo, volume, pan, convertOut, resample, sink, nullptr);
    gst_element_link_many(convert, stereo, volume, pan, convertOut, resample, sink, nullptr);
    GstPad* in = gst_element_get_static_pad(convert, "sink");
    gst_element_add_pad(audio, gst_ghost_pad_new("sink", in));
    gst_object_unref(in);
    // Sound only: no video, no subtitles.
    g_object_set(playbin, "uri", data->uri.constData(), "audio-sink", audio, "flags", 0x2, nullptr);
    // The callbacks below read the data for as long as the pipeline lives.
    g_object_set_data_full(G_OBJECT(playbin), "travolen-pipeline", new std::shared_ptr<PipelineData>(data),
                           [](gpointer p) { delete static_cast<std::shared_ptr<PipelineData>*>(p); });
    if (GstPad* sinkPad = gst_element_get_static_pad(sink, "sink")) {
        gst_pad_add_probe(sinkPad, GstPadProbeType(GST_PAD_PROBE_TYPE_BUFFER | GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM),
                          onOutput, data.get(), nullptr);
        gst_object_unref(sinkPad);
    }
    g_signal_connect(playbin, "deep-element-added", G_CALLBACK(onElementAdded), data.get());
    g_signal_connect(playbin, "about-to-finish", G_CALLBACK(onAboutToFinish), data.get());

    GstBus* bus = gst_element_get_bus(playbin);
    gst_bus_set_sync_handler(bus, &Relay::forward, new Relay{player, playbin, generation},
                             [](gpointer data) { delete static_cast<Relay*>(data); });
    gst_object_unref(bus);

    slot.playbin = playbin;
    // Queued ahead of every message of the pipeline, which starts only after this.
    QMetaObject::invokeMethod(
        player, [player, generation, playbin, volume, pan, sink] { player->onBuilt(generation, playbin, volume, pan, sink); },
        Qt::QueuedConnection);
    return true;
}

void GstMediaPlayer::onBuilt(quint64 generation, GstElement* playbin, GstElement* volume, GstElement* pan, GstElement* sink)
{
    // A pipeline replaced since is on its way down on the worker, after this was sent.
    if (generation != m_generation)
        return;
    m_playbin = playbin;
    m_volumeElement = volume;
    m_panorama = pan;
    m_sink = sink;
    applyLevels();
    emit durationChanged();
}

void GstMediaPlayer::onBuildFailed(quint64 generation, const QString& missing)
{
    if (generation == m_generation)
        fail(playerrules::Failure::NoDecoder, missing);
}

void GstMediaPlayer::armRepeats()
{
    if (m_repeats)
        m_repeats->more = std::max(0, playerrules::timesToPlay(m_count) - 1 - m_playsDone);
}

void GstMediaPlayer::dispose()
{
    if (!m_slot)
        return;
    ++m_generation;
    std::shared_ptr<PipelineSlot> slot = std::move(m_slot);
    m_slot.reset();
    m_playbin = m_volumeElement = m_panorama = m_sink = nullptr;
    m_repeats.reset();
    // Bringing a pipeline down waits for its threads; that is the worker's business.
    m_worker.start([slot] {
        platform::clearUpperVectorState();
        if (GstElement* playbin = std::exchange(slot->playbin, nullptr)) {
            gst_element_set_state(playbin, GST_STATE_NULL);
            gst_object_unref(playbin);
        }
    });
}

bool GstMediaPlayer::setFileName(const QString& path)
{
    dispose();
    m_file = path;
    m_failed = false;
    m_ended = false;
    m_atEnd = false;
    m_gotBuffer = false;
    m_playsDone = 0;
    m_missingPlugin.clear();
    m_knownDuration = -1;
    m_pendingSeek = -1;
    emit durationChanged();

    const QString native = m_toNative ? m_toNative(path) : path;
    if (native.isEmpty()) {
        fail(playerrules::Failure::NotOnADrive);
        return false;
    }
    const QString nativePath = QFileInfo(native).absoluteFilePath();
    GError* error = nullptr;
    gchar* uri = g_filename_to_uri(QFile::encodeName(nativePath).constData(), nullptr, &error);
    g_clear_error(&error);
    if (!uri) {
        fail(playerrules::Failure::Missing);
        return false;
    }
    auto data = std::make_shared<PipelineData>();
    data->uri = QByteArray(uri);
    data->mediaName = QFileInfo(native).fileName().toUtf8();
    g_free(uri);

    ++m_generation;
    m_slot = std::make_shared<PipelineSlot>();
    m_repeats = data;
    const QByteArray sinkDescription = qgetenv("TRAVOLEN_AUDIO_SINK");
    m_autoSink = sinkDescription.isEmpty();
    armRepeats();
    // Like the old component, a new file name starts playing at once.
    setState(State::Playing);
    const Levels levels{playerrules::volumeGain(m_volume), m_mute, playerrules::panorama(m_balance)};
    m_worker.start([player = this, generation = m_generation, slot = m_slot, data, sinkDescription, levels, nativePath] {
        platform::clearUpperVectorState();
        if (!buildOnWorker(player, generation, *slot, data, sinkDescription, levels))
            return;
        GstElement* playbin = slot->playbin;
        if (const auto failure = notAFile(nativePath)) {
            GstStructure* s = gst_structure_new(NotAFileMessage, "failure", G_TYPE_INT, int(*failure), nullptr);
            gst_element_post_message(playbin, gst_message_new_application(GST_OBJECT(playbin), s));
            return;
        }
        if (cutShort(nativePath)) {
            postApplication(playbin, CutShortMessage);
            return;
        }
        if (gst_element_set_state(playbin, GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE)
            postApplication(playbin, StartFailedMessage);
    });
    return true;
}

bool GstMediaPlayer::play()
{
    if (!m_slot || m_failed)
        return false;
    if (m_state == State::Playing)
        return true;
    if (m_state == State::Stopped) {
        m_playsDone = 0;
        armRepeats();
    }
    const bool fromEnd = m_ended;
    m_ended = false;
    m_atEnd = false;
    setState(State::Playing);
    onWorker([fromEnd](GstElement* playbin) {
        if (fromEnd)
            restart(playbin, GST_STATE_PLAYING);
        else if (gst_element_set_state(playbin, GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE)
            postApplication(playbin, StartFailedMessage);
    });
    return true;
}

bool GstMediaPlayer::pause()
{
    if (!m_slot || m_failed)
        return false;
    if (m_state != State::Playing)
        return true;
    setState(State::Paused);
    onWorker([](GstElement* playbin) { gst_element_set_state(playbin, GST_STATE_PAUSED); });
    return true;
}

bool GstMediaPlayer::stop()
{
    if (!m_slot || m_failed)
        return true;
    if (m_ended) {
        // Played to its end: the next play starts it over anyway; only the place shown goes back.
        if (m_atEnd) {
            m_atEnd = false;
            emit stateChanged();
        }
        return true;
    }
    // Stopped at its start already (the batch stops before every file).
    if (m_state == State::Stopped)
        return true;
    m_atEnd = false;
    m_playsDone = 0;
    armRepeats();
    setState(State::Stopped);
    m_pendingSeek = -1;
    onWorker([](GstElement* playbin) { restart(playbin, GST_STATE_PAUSED); });
    return true;
}

bool GstMediaPlayer::setMute(bool on)
{
    m_mute = on;
    applyLevels();
    return true;
}

bool GstMediaPlayer::setAutoRewind(bool on)
{
    m_rewind = on;
    return true;
}

bool GstMediaPlayer::setPlayCount(qint32 count)
{
    m_count = count;
    armRepeats();
    return true;
}

bool GstMediaPlayer::setVolume(qint32 volume)
{
    m_volume = std::clamp(volume, playerrules::VolumeMin, playerrules::VolumeMax);
    applyLevels();
    return true;
}

bool GstMediaPlayer::setBalance(qint32 balance)
{
    m_balance = std::clamp(balance, -playerrules::BalanceLimit, playerrules::BalanceLimit);
    applyLevels();
    return true;
}

void GstMediaPlayer::applyLevels()
{
    // Element properties are safe to set from any thread, and take effect on the next buffer.
    if (m_volumeElement)
        g_object_set(m_volumeElement, "volume", playerrules::volumeGain(m_volume), "mute", gboolean(m_mute), nullptr);
    if (m_panorama)
        g_object_set(m_panorama, "panorama", gfloat(playerrules::panorama(m_balance)), nullptr);
}

qint64 GstMediaPlayer::positionMs() const
{
    if (!m_playbin)
        return 0;
    if (m_state == State::Stopped && !m_atEnd)
        return 0;
    gint64 position = 0;
    if (!gst_element_query_position(m_playbin, GST_FORMAT_TIME, &position))
        return m_atEnd ? m_knownDuration : 0;
    return position / GST_MSECOND;
}

qint64 GstMediaPlayer::durationMs() const
{
    if (!m_playbin)
        return -1;
    gint64 duration = 0;
    if (gst_element_query_duration(m_playbin, GST_FORMAT_TIME, &duration) && duration >= 0)
        m_knownDuration = duration / GST_MSECOND;
    return m_knownDuration;
}

bool GstMediaPlayer::seekMs(qint64 position)
{
    if (!m_slot || m_failed)
        return false;
    m_atEnd = false;
    // A position other than the start is a paused place in the file; a stopped pipeline is paused
    // already, at its start, and one that played to its end is started over, paused.
    if (m_state == State::Stopped)
        setState(State::Paused);
    if (m_ended) {
        m_ended = false;
        onWorker([](GstElement* playbin) { restart(playbin, GST_STATE_PAUSED); });
    }
    seekOnWorker(position);
    return true;
}

void GstMediaPlayer::seekOnWorker(qint64 position)
{
    // A pipeline that is still settling refuses the seek; it is tried again once it has settled.
    onWorker([position](GstElement* playbin) {
        if (!seekTo(playbin, position)) {
            GstStructure* s = gst_structure_new(SeekLaterMessage, "position", G_TYPE_INT64, gint64(position), nullptr);
            gst_element_post_message(playbin, gst_message_new_application(GST_OBJECT(playbin), s));
        }
    });
}

void GstMediaPlayer::setState(State state)
{
    if (m_state == state)
        return;
    m_state = state;
    emit stateChanged();
}

void GstMediaPlayer::onMessage(quint64 generation, GstMessage* message)
{
    if (generation != m_generation || m_failed)
        return;
    switch (GST_MESSAGE_TYPE(message)) {
    case GST_MESSAGE_EOS:
        onEndOfMedia();
        break;
    case GST_MESSAGE_ERROR:
        onError(message);
        break;
    case GST_MESSAGE_WARNING:
        // The default output warns exactly when no device answered and it settled for a silent
        // stand-in. Its children may warn about other things (a late buffer); only its own warning
        // counts, and only that one: a stand-in seen while it probes again is no such sign.
        if (m_autoSink && GST_MESSAGE_SRC(message) == GST_OBJECT(m_sink))
            fail(playerrules::Failure::NoDevice);
        break;
    case GST_MESSAGE_ELEMENT:
        if (gst_is_missing_plugin_message(message)) {
            gchar* description = gst_missing_plugin_message_get_description(message);
            if (description && m_missingPlugin.isEmpty())
                m_missingPlugin = QString::fromUtf8(description);
            g_free(description);
        }
        break;
    case GST_MESSAGE_APPLICATION:
        if (isApplication(message, FirstBufferMessage)) {
            if (!m_gotBuffer) {
                m_gotBuffer = true;
                emit firstBuffer();
            }
        } else if (isApplication(message, StartFailedMessage)) {
            fail(playerrules::Failure::Other);
        } else if (isApplication(message, ReplayMessage)) {
            ++m_playsDone;
        } else if (isApplication(message, CutShortMessage)) {
            fail(playerrules::Failure::Damaged);
        } else if (isApplication(message, NotAFileMessage)) {
            gint failure = int(playerrules::Failure::Other);
            gst_structure_get_int(gst_message_get_structure(message), "failure", &failure);
            fail(playerrules::Failure(failure));
        } else if (isApplication(message, SeekLaterMessage)) {
            gint64 position = 0;
            if (gst_structure_get_int64(gst_message_get_structure(message), "position", &position))
                m_pendingSeek = position;
        }
        break;
    case GST_MESSAGE_ASYNC_DONE:
        if (m_pendingSeek >= 0) {
            const qint64 position = m_pendingSeek;
            m_pendingSeek = -1;
            onWorker([position](GstElement* playbin) { seekTo(playbin, position); });
        }
        emit durationChanged();
        break;
    case GST_MESSAGE_DURATION_CHANGED:
        emit durationChanged();
        break;
    case GST_MESSAGE_STATE_CHANGED:
        emit stateChanged();  // the controls read the position again
        break;
    default:
        break;
    }
}

void GstMediaPlayer::onEndOfMedia()
{
    if (!m_gotBuffer) {
        fail(playerrules::Failure::NoSound);
        return;
    }
    if (m_state != State::Playing)
        return;
    durationMs();
    if (++m_playsDone < playerrules::timesToPlay(m_count)) {
        // The next play was not queued in time (the count went up late): start it here; a source that
        // cannot seek starts over instead.
        armRepeats();
        onWorker([](GstElement* playbin) {
            if (!seekTo(playbin, 0))
                restart(playbin, GST_STATE_PLAYING);
        });
        return;
    }
    m_playsDone = 0;
    armRepeats();
    // The pipeline is left as it ended: a state change now would cut off the last moment of sound
    // still on its way through the output device. The next play or seek starts the file over.
    m_ended = true;
    m_atEnd = !m_rewind;
    setState(State::Stopped);
    emit endOfStream(0);
}

void GstMediaPlayer::onError(GstMessage* message)
{
    GError* error = nullptr;
    gchar* debug = nullptr;
    gst_message_parse_error(message, &error, &debug);
    g_free(debug);
    using playerrules::Failure;
    Failure failure = Failure::Other;
    QString detail = error ? QString::fromUtf8(error->message) : QString();
    GstObject* source = GST_MESSAGE_SRC(message);
    const bool fromOutput = m_sink && source
        && (source == GST_OBJECT(m_sink) || gst_object_has_as_ancestor(source, GST_OBJECT(m_sink)));
    if (fromOutput) {
        failure = Failure::NoDevice;
    } else if (error && error->domain == GST_RESOURCE_ERROR) {
        if (error->code == GST_RESOURCE_ERROR_NOT_FOUND)
            failure = Failure::Missing;
        else if (error->code == GST_RESOURCE_ERROR_OPEN_READ || error->code == GST_RESOURCE_ERROR_READ
                 || error->code == GST_RESOURCE_ERROR_OPEN_READ_WRITE)
            failure = Failure::Unreadable;
    } else if (error && error->domain == GST_STREAM_ERROR) {
        switch (error->code) {
        case GST_STREAM_ERROR_TYPE_NOT_FOUND:
        case GST_STREAM_ERROR_WRONG_TYPE:
            failure = Failure::NotAudio;
            break;
        case GST_STREAM_ERROR_CODEC_NOT_FOUND:
            failure = m_missingPlugin.isEmpty() ? Failure::NotAudio : Failure::NoDecoder;
            detail = m_missingPlugin;
            break;
        case GST_STREAM_ERROR_DECODE:
        case GST_STREAM_ERROR_DEMUX:
        case GST_STREAM_ERROR_FORMAT:
        case GST_STREAM_ERROR_FAILED:
            failure = Failure::Damaged;
            break;
        default:
            break;
        }
    } else if (error && error->domain == GST_CORE_ERROR && error->code == GST_CORE_ERROR_MISSING_PLUGIN) {
        failure = Failure::NoDecoder;
        detail = m_missingPlugin;
    }
    g_clear_error(&error);
    fail(failure, detail);
}

void GstMediaPlayer::fail(playerrules::Failure failure, const QString& detail)
{
    if (m_failed)
        return;
    m_failed = true;
    dispose();
    m_atEnd = false;
    setState(State::Stopped);
    // Told from a fresh event, never from inside a message of the pipeline being torn down.
    const QString file = m_file;
    QTimer::singleShot(0, this, [this, file, failure, detail] {
        if (m_dialogs)
            m_dialogs->message(Dialogs::Icon::Exclamation, playerrules::failureMessage(file, failure, detail),
                               playerrules::failureTitle());
        emit failed(file, failure);
    });
}
