// What the player hears from its pipelines: their bus messages, carried over to the player's thread and
// turned into its state, its plays and its failures.

// GStreamer first: its headers must not see Qt's keyword macros.
#include <gst/gst.h>
#include <gst/pbutils/pbutils.h>

#include "player/gsterrors.h"
#include "player/gstmediaplayer.h"
#include "player/gstpipeline.h"

#include "platform/cpustate.h"

#include <QMetaObject>
#include <algorithm>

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
        case GST_MESSAGE_STREAM_START:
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
            player,
            [player, generation, held]() mutable {
                player->onMessage(generation, held.get());
                // A message holds its source: the last one of a pipeline brought down would free that
                // pipeline here. Its worker lets go of it instead, after the pipeline's own teardown.
                if (generation != player->m_generation)
                    player->m_worker.start([held = std::move(held)]() mutable { held.reset(); });
            },
            Qt::QueuedConnection);
    }
};

void GstMediaPlayer::relayBus(GstMediaPlayer* player, GstElement* playbin, quint64 generation)
{
    GstBus* bus = gst_element_get_bus(playbin);
    gst_bus_set_sync_handler(bus, &Relay::forward, new Relay{player, playbin, generation},
                             [](gpointer data) { delete static_cast<Relay*>(data); });
    gst_object_unref(bus);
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
        onApplication(message);
        break;
    case GST_MESSAGE_STREAM_START:
        // The file queued again for a repeat has reached the output: its play begins. Every other
        // start of a stream is a play the player began itself, or the stop's return to the start.
        if (m_replaysQueued > 0) {
            --m_replaysQueued;
            // In "Repetir" the play that ran out is an end all the same, for whoever follows the ends.
            if (m_repeatAtEnd && m_state == State::Playing) {
                m_playsDone = 0;
                emit endOfStream(0);
            }
            emit playStarted();
        }
        break;
    case GST_MESSAGE_ASYNC_DONE:
        if (m_pendingSeek >= 0) {
            const qint64 position = m_pendingSeek;
            m_pendingSeek = -1;
            onWorker([position, serial = m_pendingSerial](GstElement* playbin) {
                gstpipeline::seekOrLater(playbin, position, serial);
            });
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

void GstMediaPlayer::onApplication(GstMessage* message)
{
    if (gstpipeline::isApplication(message, gstpipeline::FirstBufferMessage)) {
        if (!m_gotBuffer) {
            m_gotBuffer = true;
            emit firstBuffer();
        }
    } else if (gstpipeline::isApplication(message, gstpipeline::StartFailedMessage)) {
        fail(playerrules::Failure::Other);
    } else if (gstpipeline::isApplication(message, gstpipeline::ReplayMessage)) {
        // A play queued before a stop is not one: the stop has taken the file back to its start.
        if (m_state != State::Stopped) {
            ++m_playsDone;
            ++m_replaysQueued;
        }
    } else if (gstpipeline::isApplication(message, gstpipeline::CutShortMessage)) {
        fail(playerrules::Failure::Damaged);
    } else if (gstpipeline::isApplication(message, gstpipeline::NotAFileMessage)) {
        gint failure = int(playerrules::Failure::Other);
        gst_structure_get_int(gst_message_get_structure(message), "failure", &failure);
        fail(playerrules::Failure(failure));
    } else if (gstpipeline::isApplication(message, gstpipeline::TagsMessage)) {
        GstTagList* tags = nullptr;
        if (gst_structure_get(gst_message_get_structure(message), "tags", GST_TYPE_TAG_LIST, &tags, nullptr) && tags) {
            onTags(tags);
            gst_tag_list_unref(tags);
        }
    } else if (gstpipeline::isApplication(message, gstpipeline::SeekLaterMessage)) {
        gint64 position = 0;
        guint64 serial = 0;
        if (gst_structure_get_int64(gst_message_get_structure(message), "position", &position)
            && gst_structure_get_uint64(gst_message_get_structure(message), "serial", &serial)) {
            m_pendingSeek = position;
            m_pendingSerial = serial;
        }
    } else if (gstpipeline::isApplication(message, gstpipeline::SeekDoneMessage)) {
        guint64 serial = 0;
        if (gst_structure_get_uint64(gst_message_get_structure(message), "serial", &serial))
            m_seeksDone = std::max<quint64>(m_seeksDone, serial);
    }
}

namespace {

// A desktop shows a tag on one line: a file that stores a book in its title only costs memory here.
constexpr qsizetype TagTextLimit = 1000;
constexpr guint ArtistLimit = 20;

QString tagText(const GstTagList* list, const char* tag, guint index = 0)
{
    const gchar* text = nullptr;
    if (!gst_tag_list_peek_string_index(list, tag, index, &text) || !text)
        return {};
    return QString::fromUtf8(text).left(TagTextLimit).trimmed();
}

}  // namespace

void GstMediaPlayer::onTags(const GstTagList* list)
{
    // Every list adds to what is known, a later value replacing an earlier one of the same name: the
    // demuxers send the file's tags, the parsers and decoders what they learn of the sound.
    Tags tags = m_tags;
    if (const QString title = tagText(list, GST_TAG_TITLE); !title.isEmpty())
        tags.title = title;
    if (const QString album = tagText(list, GST_TAG_ALBUM); !album.isEmpty())
        tags.album = album;
    QStringList artists;
    for (guint i = 0; i < std::min(gst_tag_list_get_tag_size(list, GST_TAG_ARTIST), ArtistLimit); ++i) {
        if (const QString artist = tagText(list, GST_TAG_ARTIST, i); !artist.isEmpty())
            artists << artist;
    }
    if (!artists.isEmpty())
        tags.artists = artists;
    if (tags == m_tags)
        return;
    m_tags = tags;
    emit tagsChanged();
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
    endOfPlay(true);
}

void GstMediaPlayer::endOfPlay(bool reached)
{
    forgetSeeks();
    if (m_state == State::Playing && ++m_playsDone < playerrules::timesToPlay(m_count)) {
        // The next play was not queued in time (the count went up late, or the play was sent to its
        // end): start it here.
        armRepeats();
        soundOnWorker([](GstElement* playbin) { gstpipeline::fromTheTop(playbin, GST_STATE_PLAYING); });
        emit playStarted();
        return;
    }
    m_playsDone = 0;
    armRepeats();
    // A play that ran out is left as it ended: a state change now would cut off the last moment of sound
    // still on its way through the output device. One that was sent to its end is still standing where
    // it was, and must fall silent, whatever play was still on its way. Either way the next play or
    // seek starts the file over.
    if (!reached) {
        ++m_slot->stops;
        onWorker([](GstElement* playbin) { gst_element_set_state(playbin, GST_STATE_PAUSED); });
    }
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
    GstObject* source = GST_MESSAGE_SRC(message);
    const bool fromOutput =
        m_sink && source && (source == GST_OBJECT(m_sink) || gst_object_has_as_ancestor(source, GST_OBJECT(m_sink)));
    const gsterrors::Classified classified = gsterrors::classify(error, fromOutput, m_missingPlugin);
    g_clear_error(&error);
    fail(classified.failure, classified.detail);
}
