// GStreamer first: its headers must not see Qt's keyword macros.
#include <gst/audio/audio.h>
#include <gst/gst.h>
#include <gst/pbutils/pbutils.h>

#include "player/gstpipeline.h"

#include "platform/mp3header.h"

#include <QFile>
#include <sys/stat.h>

namespace {

// The icon the desktop entry installs, for mixers that show one beside the stream.
constexpr const char* ApplicationIcon = "example.travolen.Travolen";

GstElement* makeElement(const char* factory, QString* missing)
{
    GstElement* e = gst_element_factory_make(factory, nullptr);
    if (!e && missing->isEmpty())
        *missing = QString::fromUtf8(factory);
    return e;
}

// Sound servers show each stream in their mixers by these names, on outputs that take them.
void nameStream(GstElement* element, const char* mediaName)
{
    if (!g_object_class_find_property(G_OBJECT_GET_CLASS(element), "stream-properties"))
        return;
    GstStructure* properties = gst_structure_new(
        "props", "application.name", G_TYPE_STRING, "TRAVOLEN", "application.icon_name", G_TYPE_STRING, ApplicationIcon,
        "media.role", G_TYPE_STRING, "music", "media.name", G_TYPE_STRING, mediaName, nullptr);
    g_object_set(element, "stream-properties", properties, nullptr);
    gst_structure_free(properties);
}

// The output that takes the names is only known once the system's default output has picked its
// device, so each is named as it appears.
void onElementAdded(GstBin*, GstBin*, GstElement* element, gpointer data)
{
    nameStream(element, static_cast<const PipelineData*>(data)->mediaName.constData());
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
            gstpipeline::postApplication(parent, gstpipeline::FirstBufferMessage);
            gst_object_unref(parent);
        }
    }
    if (pipeline->nameStream.exchange(false)) {
        GstTagList* tags = gst_tag_list_new(GST_TAG_TITLE, pipeline->mediaName.constData(), nullptr);
        gst_pad_send_event(pad, gst_event_new_tag(tags));
    }
    return GST_PAD_PROBE_OK;
}

// The file's tags, read by the demuxers on GStreamer's threads, as they enter the audio bin: ahead of
// the title the output is given for the mixers, which is the file's name and no tag of its own.
GstPadProbeReturn onTags(GstPad* pad, GstPadProbeInfo* info, gpointer)
{
    GstEvent* event = GST_PAD_PROBE_INFO_EVENT(info);
    if (GST_EVENT_TYPE(event) != GST_EVENT_TAG)
        return GST_PAD_PROBE_OK;
    GstTagList* tags = nullptr;
    gst_event_parse_tag(event, &tags);
    GstElement* parent = gst_pad_get_parent_element(pad);
    if (tags && parent) {
        GstStructure* s = gst_structure_new(gstpipeline::TagsMessage, "tags", GST_TYPE_TAG_LIST, tags, nullptr);
        gst_element_post_message(parent, gst_message_new_application(GST_OBJECT(parent), s));
    }
    if (parent)
        gst_object_unref(parent);
    return GST_PAD_PROBE_OK;
}

// The held stream shows in mixers under the program's name, paused.
void onHoldElementAdded(GstBin*, GstBin*, GstElement* element, gpointer)
{
    nameStream(element, "TRAVOLEN");
}

void onAboutToFinish(GstElement* playbin, gpointer data)
{
    auto* repeats = static_cast<PipelineData*>(data);
    int more = repeats->more.load();
    while (more > 0 && !repeats->more.compare_exchange_weak(more, more - 1)) {}
    if (more > 0) {
        g_object_set(playbin, "uri", repeats->uri.constData(), nullptr);
        gstpipeline::postApplication(playbin, gstpipeline::ReplayMessage);
    }
}

}  // namespace

namespace gstpipeline {

void postApplication(GstElement* element, const char* name)
{
    gst_element_post_message(element, gst_message_new_application(GST_OBJECT(element), gst_structure_new_empty(name)));
}

bool isApplication(GstMessage* message, const char* name)
{
    const GstStructure* s = gst_message_get_structure(message);
    return s && gst_structure_has_name(s, name);
}

// GStreamer is started by the first file the player is given, on the worker: reading its plugin
// registry takes memory and disk time that a session spent compressing never needs.
bool start()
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

Elements build(const std::shared_ptr<PipelineData>& data, const QByteArray& sinkDescription, const Levels& levels,
               QString* missing)
{
    GstElement* playbin = makeElement("playbin", missing);
    GstElement* convert = makeElement("audioconvert", missing);
    GstElement* stereo = makeElement("capsfilter", missing);
    GstElement* volume = makeElement("volume", missing);
    GstElement* pan = makeElement("audiopanorama", missing);
    GstElement* convertOut = makeElement("audioconvert", missing);
    GstElement* resample = makeElement("audioresample", missing);

    GstElement* sink = nullptr;
    if (!sinkDescription.isEmpty()) {
        GError* error = nullptr;
        sink = gst_parse_bin_from_description(sinkDescription.constData(), TRUE, &error);
        if (error) {
            if (missing->isEmpty())
                *missing = QString::fromUtf8(error->message);
            g_clear_error(&error);
        }
    } else {
        sink = makeElement("autoaudiosink", missing);
    }

    GstElement* parts[] = {convert, stereo, volume, pan, convertOut, resample, sink};
    if (!missing->isEmpty() || !playbin) {
        for (GstElement* e : parts)
            if (e)
                gst_object_unref(e);
        if (playbin)
            gst_object_unref(playbin);
        return {};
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
    gst_pad_add_probe(in, GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM, onTags, nullptr, nullptr);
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

    return {playbin, volume, pan, sink};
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
    // Room for the tag's header and footer besides its body.
    if (const auto id3 =
            mp3::id3v2Size(reinterpret_cast<const unsigned char*>(start.constData()), std::size_t(start.size())))
        wanted += 20 + id3->bodyBytes;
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

void seekOrLater(GstElement* playbin, qint64 ms, quint64 serial)
{
    const bool done = seekTo(playbin, ms);
    GstStructure* s = done ? gst_structure_new(SeekDoneMessage, "serial", G_TYPE_UINT64, guint64(serial), nullptr)
                           : gst_structure_new(SeekLaterMessage, "position", G_TYPE_INT64, gint64(ms), "serial",
                                               G_TYPE_UINT64, guint64(serial), nullptr);
    gst_element_post_message(playbin, gst_message_new_application(GST_OBJECT(playbin), s));
}

// Back to the start by starting the file again. At READY the output gives its stream back to the sound
// server, and a new stream sounds only about 1.8 s later: only for a source that cannot seek.
void restart(GstElement* playbin, GstState target)
{
    gst_element_set_state(playbin, GST_STATE_READY);
    if (gst_element_set_state(playbin, target) == GST_STATE_CHANGE_FAILURE)
        postApplication(playbin, StartFailedMessage);
}

// The sound server's clock can read, once, a time centuries ahead: seen just after a stream emptied while
// paused (a stop) is resumed, on a busy machine. The output's clock never goes back, so from then on
// every play is timed from there, centuries ahead, and the output waits for it in silence. No real play
// runs a hundred years.
bool clockRanWild(GstElement* playbin)
{
    GstClock* clock = gst_element_get_clock(playbin);
    if (!clock)
        return false;
    const GstClockTime now = gst_clock_get_time(clock);
    gst_object_unref(clock);
    constexpr GstClockTime Century = GstClockTime(100) * 365 * 24 * 3600 * GST_SECOND;
    return GST_CLOCK_TIME_IS_VALID(now) && now > Century;
}

void toPlaying(GstElement* playbin)
{
    // Only a new stream, made at READY, brings the clock back: the file starts over, and the almost two
    // seconds a new stream takes are the price of a player that would otherwise stay silent.
    if (clockRanWild(playbin)) {
        restart(playbin, GST_STATE_PLAYING);
        return;
    }
    if (gst_element_set_state(playbin, GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE) {
        postApplication(playbin, StartFailedMessage);
        return;
    }
    // The time may have been read wild while going to PLAYING, and the play timed from it.
    if (clockRanWild(playbin))
        restart(playbin, GST_STATE_PLAYING);
}

bool cannotSeek(GstElement* playbin)
{
    GstQuery* query = gst_query_new_seeking(GST_FORMAT_TIME);
    gboolean seekable = TRUE;
    // A pipeline that cannot answer yet is still settling, not unable to seek.
    const bool answered = gst_element_query(playbin, query);
    if (answered)
        gst_query_parse_seeking(query, nullptr, &seekable, nullptr, nullptr);
    gst_query_unref(query);
    return answered && !seekable;
}

void fromTheTop(GstElement* playbin, GstState target)
{
    // A clock run wild during the last play is set right here, before the next play has to wait on it.
    if (clockRanWild(playbin)) {
        restart(playbin, target);
        return;
    }
    // Paused before the seek, so that nothing between here and the start is heard.
    if (target == GST_STATE_PAUSED)
        gst_element_set_state(playbin, GST_STATE_PAUSED);
    if (seekTo(playbin, 0)) {
        if (target == GST_STATE_PLAYING)
            toPlaying(playbin);
        return;
    }
    if (cannotSeek(playbin)) {
        restart(playbin, target);
        return;
    }
    // Still settling: the seek is tried again once it has settled.
    GstStructure* s = gst_structure_new(SeekLaterMessage, "position", G_TYPE_INT64, gint64(0), "serial", G_TYPE_UINT64,
                                        guint64(0), nullptr);
    gst_element_post_message(playbin, gst_message_new_application(GST_OBJECT(playbin), s));
    if (target == GST_STATE_PLAYING)
        toPlaying(playbin);
    else if (gst_element_set_state(playbin, target) == GST_STATE_CHANGE_FAILURE)
        postApplication(playbin, StartFailedMessage);
}

GstElement* holdOutput()
{
    GError* error = nullptr;
    GstElement* hold = gst_parse_launch(
        "audiotestsrc wave=silence samplesperbuffer=441 ! capsfilter name=form caps=audio/x-raw,channels=2,rate=44100 "
        "! autoaudiosink",
        &error);
    g_clear_error(&error);
    if (!hold)
        return nullptr;
    g_signal_connect(hold, "deep-element-added", G_CALLBACK(onHoldElementAdded), nullptr);
    // The stream takes its name in mixers from the title it is sent; the test source's own tag would
    // name it after its maker.
    if (GstElement* form = gst_bin_get_by_name(GST_BIN(hold), "form")) {
        GstPad* out = gst_element_get_static_pad(form, "src");
        gst_pad_add_probe(
            out, GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM,
            [](GstPad*, GstPadProbeInfo* info, gpointer) {
                if (GST_EVENT_TYPE(GST_PAD_PROBE_INFO_EVENT(info)) == GST_EVENT_TAG) {
                    gst_event_unref(GST_PAD_PROBE_INFO_EVENT(info));
                    GST_PAD_PROBE_INFO_DATA(info) =
                        gst_event_new_tag(gst_tag_list_new(GST_TAG_TITLE, "TRAVOLEN", nullptr));
                }
                return GST_PAD_PROBE_OK;
            },
            nullptr, nullptr);
        gst_object_unref(out);
        gst_object_unref(form);
    }
    // Nobody reads its messages: a server that goes away would otherwise leave them piling up.
    if (GstBus* bus = gst_element_get_bus(hold)) {
        gst_bus_set_flushing(bus, TRUE);
        gst_object_unref(bus);
    }
    // Paused, the output has its stream, corked: nothing of it is ever heard.
    if (gst_element_set_state(hold, GST_STATE_PAUSED) == GST_STATE_CHANGE_FAILURE) {
        gst_element_set_state(hold, GST_STATE_NULL);
        gst_object_unref(hold);
        return nullptr;
    }
    return hold;
}

}  // namespace gstpipeline
