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
            emit playStarted();
        }
        break;
    case GST_MESSAGE_ASYNC_DONE:
        if (m_pendingSeek >= 0) {
            const qint64 position = m_pendingSeek;
            m_pendingSeek = -1;
            onWorker([position](GstElement* playbin) { gstpipeline::seekTo(playbin, position); });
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
        ++m_playsDone;
        ++m_replaysQueued;
    } else if (gstpipeline::isApplication(message, gstpipeline::CutShortMessage)) {
        fail(playerrules::Failure::Damaged);
    } else if (gstpipeline::isApplication(message, gstpipeline::NotAFileMessage)) {
        gint failure = int(playerrules::Failure::Other);
        gst_structure_get_int(gst_message_get_structure(message), "failure", &failure);
        fail(playerrules::Failure(failure));
    } else if (gstpipeline::isApplication(message, gstpipeline::SeekLaterMessage)) {
        gint64 position = 0;
        if (gst_structure_get_int64(gst_message_get_structure(message), "position", &position))
            m_pendingSeek = position;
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
            if (!gstpipeline::seekTo(playbin, 0))
                gstpipeline::restart(playbin, GST_STATE_PLAYING);
        });
        emit playStarted();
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
    GstObject* source = GST_MESSAGE_SRC(message);
    const bool fromOutput =
        m_sink && source && (source == GST_OBJECT(m_sink) || gst_object_has_as_ancestor(source, GST_OBJECT(m_sink)));
    const gsterrors::Classified classified = gsterrors::classify(error, fromOutput, m_missingPlugin);
    g_clear_error(&error);
    fail(classified.failure, classified.detail);
}
