// GStreamer first: its headers must not see Qt's keyword macros.
#include <gst/gst.h>

#include "player/gstmediaplayer.h"
#include "player/gstmemory.h"
#include "player/gstpipeline.h"

#include "platform/cpustate.h"
#include "player/playercontrols.h"

#include <QFile>
#include <QFileInfo>
#include <QMetaObject>
#include <QTimer>
#include <limits>
#include <utility>

GstMediaPlayer* GstMediaPlayer::create(PathMapper toNative, const QByteArray& output, QObject* parent)
{
    return new GstMediaPlayer(std::move(toNative), output, parent);
}

GstMediaPlayer::GstMediaPlayer(PathMapper toNative, const QByteArray& output, QObject* parent)
    : MediaPlayerComponent(parent)
    , m_toNative(std::move(toNative))
    , m_output(output)
{
    // One thread keeps the steps in the order they were asked for.
    m_worker.setMaxThreadCount(1);
    m_worker.setExpiryTimeout(-1);
}

GstMediaPlayer::~GstMediaPlayer()
{
    dispose();
    m_worker.start([hold = m_outputHold] {
        if (GstElement* held = std::exchange(*hold, nullptr))
            gstmemory::bringDown(held);
    });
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

void GstMediaPlayer::soundOnWorker(std::function<void(GstElement*)> step)
{
    if (!m_slot)
        return;
    onWorker([slot = m_slot.get(), stops = m_slot->stops.load(), step = std::move(step)](GstElement* playbin) {
        // The slot lives as long as the step: onWorker holds it.
        if (slot->stops.load() == stops)
            step(playbin);
    });
}

void GstMediaPlayer::waitForWorker()
{
    m_worker.waitForDone();
}

bool GstMediaPlayer::buildOnWorker(GstMediaPlayer* player, quint64 generation, PipelineSlot& slot,
                                   const std::shared_ptr<PipelineData>& data, const QByteArray& sinkDescription,
                                   const gstpipeline::Levels& levels)
{
    const auto failed = [player, generation](const QString& missing) {
        QMetaObject::invokeMethod(
            player, [player, generation, missing] { player->onBuildFailed(generation, missing); },
            Qt::QueuedConnection);
        return false;
    };
    if (!gstpipeline::start())
        return failed(QStringLiteral("GStreamer"));
    QString missing;
    const gstpipeline::Elements built = gstpipeline::build(data, sinkDescription, levels, &missing);
    if (!built.playbin)
        return failed(missing);
    relayBus(player, built.playbin, generation);
    gstmemory::watchSynths(built.playbin);
    slot.playbin = built.playbin;
    // Queued ahead of every message of the pipeline, which starts only after this.
    QMetaObject::invokeMethod(
        player, [player, generation, built] { player->onBuilt(generation, built); }, Qt::QueuedConnection);
    return true;
}

void GstMediaPlayer::onBuilt(quint64 generation, const gstpipeline::Elements& built)
{
    // A pipeline replaced since is on its way down on the worker, after this was sent.
    if (generation != m_generation)
        return;
    m_playbin = built.playbin;
    m_volumeElement = built.volume;
    m_panorama = built.pan;
    m_sink = built.sink;
    applyLevels();
    emit durationChanged();
}

void GstMediaPlayer::onBuildFailed(quint64 generation, const QString& missing)
{
    if (generation == m_generation)
        fail(playerrules::Failure::NoDecoder, missing);
}

void GstMediaPlayer::onRestarted(quint64 generation, quint64 restart)
{
    if (generation == m_generation)
        m_restartsDone = std::max(m_restartsDone, restart);
}

void GstMediaPlayer::armRepeats()
{
    if (!m_repeats)
        return;
    m_repeats->more = m_repeatAtEnd ? std::numeric_limits<int>::max() / 2
                                    : std::max(0, playerrules::timesToPlay(m_count) - 1 - m_playsDone);
}

void GstMediaPlayer::dispose()
{
    if (!m_slot)
        return;
    ++m_generation;
    std::shared_ptr<PipelineSlot> slot = std::move(m_slot);
    m_playbin = m_volumeElement = m_panorama = m_sink = nullptr;
    m_repeats.reset();
    // Bringing a pipeline down waits for its threads; that is the worker's business.
    m_worker.start([slot] {
        platform::clearUpperVectorState();
        if (GstElement* playbin = std::exchange(slot->playbin, nullptr))
            gstmemory::bringDown(playbin);
    });
}

bool GstMediaPlayer::setFileName(const QString& path)
{
    dispose();
    m_file = path;
    m_nativeFile.clear();
    m_failed = false;
    m_ended = false;
    m_atEnd = false;
    m_gotBuffer = false;
    m_playsDone = 0;
    m_replaysQueued = 0;
    m_missingPlugin.clear();
    m_tags = {};
    m_knownDuration = -1;
    forgetSeeks();
    m_restartsDone = m_restarts;
    emit durationChanged();

    const QString native = m_toNative ? m_toNative(path) : path;
    if (native.isEmpty()) {
        fail(playerrules::Failure::NotOnADrive);
        return false;
    }
    const QString nativePath = QFileInfo(native).absoluteFilePath();
    m_nativeFile = nativePath;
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
    m_autoSink = m_output.isEmpty();
    armRepeats();
    // Like the old component, a new file name starts playing at once.
    setState(State::Playing);
    const gstpipeline::Levels levels{playerrules::volumeGain(m_volume), m_mute, playerrules::panorama(m_balance)};
    m_worker.start([player = this, generation = m_generation, slot = m_slot, data, sinkDescription = m_output, levels,
                    nativePath, hold = m_outputHold] {
        platform::clearUpperVectorState();
        if (!buildOnWorker(player, generation, *slot, data, sinkDescription, levels))
            return;
        GstElement* playbin = slot->playbin;
        if (const auto failure = gstpipeline::notAFile(nativePath)) {
            GstStructure* s =
                gst_structure_new(gstpipeline::NotAFileMessage, "failure", G_TYPE_INT, int(*failure), nullptr);
            gst_element_post_message(playbin, gst_message_new_application(GST_OBJECT(playbin), s));
            return;
        }
        if (gstpipeline::cutShort(nativePath)) {
            gstpipeline::postApplication(playbin, gstpipeline::CutShortMessage);
            return;
        }
        if (gst_element_set_state(playbin, GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE)
            gstpipeline::postApplication(playbin, gstpipeline::StartFailedMessage);
        // Made once this file is on its way, so that it does not wait for it; every later file gains.
        if (sinkDescription.isEmpty() && !*hold)
            *hold = gstpipeline::holdOutput();
    });
    emit playStarted();
    return true;
}

bool GstMediaPlayer::play()
{
    if (!m_slot || m_failed)
        return false;
    if (m_state == State::Playing)
        return true;
    const bool fromStart = m_state == State::Stopped;
    if (fromStart) {
        m_playsDone = 0;
        armRepeats();
    }
    const bool fromEnd = m_ended;
    if (fromEnd) {
        ++m_restarts;
        forgetSeeks();
    }
    m_ended = false;
    m_atEnd = false;
    m_replaysQueued = 0;
    setState(State::Playing);
    if (fromEnd) {
        // The pipeline still stands where the last play ended, with its output's stream open: back to
        // the start in place, so the next play follows as closely as a repeat.
        soundOnWorker([player = this, generation = m_generation, restart = m_restarts](GstElement* playbin) {
            gstpipeline::fromTheTop(playbin, GST_STATE_PLAYING);
            // The player outlives its worker's steps: its destructor waits for them.
            QMetaObject::invokeMethod(
                player, [player, generation, restart] { player->onRestarted(generation, restart); },
                Qt::QueuedConnection);
        });
    } else {
        soundOnWorker([](GstElement* playbin) { gstpipeline::toPlaying(playbin); });
    }
    if (fromStart)
        emit playStarted();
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
    m_replaysQueued = 0;
    armRepeats();
    // Stopped, nothing more is queued: an endless "Repetir" would go on reading the file while paused.
    if (m_repeats)
        m_repeats->more = 0;
    setState(State::Stopped);
    forgetSeeks();
    // Steps already on their way that would sound again are dropped from here on, a restart among them.
    ++m_slot->stops;
    m_restartsDone = m_restarts;
    // Paused at the start with the output's stream kept, so the next play sounds at once.
    onWorker([](GstElement* playbin) { gstpipeline::fromTheTop(playbin, GST_STATE_PAUSED); });
    return true;
}

bool GstMediaPlayer::setMute(bool on)
{
    m_mute = on;
    applyLevels();
    emit optionsChanged();
    return true;
}

bool GstMediaPlayer::setAutoRewind(bool on)
{
    m_rewind = on;
    emit optionsChanged();
    return true;
}

bool GstMediaPlayer::setPlayCount(qint32 count)
{
    m_count = count;
    armRepeats();
    emit optionsChanged();
    return true;
}

void GstMediaPlayer::setRepeatAtEnd(bool on)
{
    m_repeatAtEnd = on;
    armRepeats();
}

bool GstMediaPlayer::setVolume(qint32 volume)
{
    m_volume = std::clamp(volume, playerrules::VolumeMin, playerrules::VolumeMax);
    applyLevels();
    emit optionsChanged();
    return true;
}

bool GstMediaPlayer::setBalance(qint32 balance)
{
    m_balance = std::clamp(balance, -playerrules::BalanceLimit, playerrules::BalanceLimit);
    applyLevels();
    emit optionsChanged();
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
    if ((m_state == State::Stopped && !m_atEnd) || m_restartsDone < m_restarts)
        return 0;
    // Stopped at the end, however it got there: a play sent to its end never reached it in the pipeline.
    if (m_atEnd && m_knownDuration > 0)
        return m_knownDuration;
    // Until a seek is done the pipeline still answers with the place it is leaving, or with none.
    if (m_seekTarget >= 0 && m_seeksDone < m_seeksAsked)
        return m_seekTarget;
    gint64 position = 0;
    if (!gst_element_query_position(m_playbin, GST_FORMAT_TIME, &position))
        return m_seekTarget >= 0 ? m_seekTarget : m_atEnd ? m_knownDuration : 0;
    m_seekTarget = -1;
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
    // While playing, the end of the file or past it ends the play there and then, as running out does.
    // Left to the pipeline, such a seek made while a resume is still settling can lose its end of
    // stream, and the player would stand at the end, playing nothing, for good.
    if (m_state == State::Playing) {
        const qint64 duration = durationMs();
        if (duration > 0 && position >= duration) {
            endOfPlay(false);
            return true;
        }
    }
    m_atEnd = false;
    // A position other than the start is a paused place in the file; a stopped pipeline is paused
    // already, at its start, and one that played to its end is started over, paused.
    if (m_state == State::Stopped)
        setState(State::Paused);
    if (m_ended) {
        // Ended while playing: paused first, so the seek does not sound.
        m_ended = false;
        onWorker([](GstElement* playbin) { gst_element_set_state(playbin, GST_STATE_PAUSED); });
    }
    seekOnWorker(position);
    return true;
}

void GstMediaPlayer::seekOnWorker(qint64 position)
{
    m_seekTarget = position;
    // A pipeline that is still settling refuses the seek; it is tried again once it has settled.
    onWorker([position, serial = ++m_seeksAsked](GstElement* playbin) {
        gstpipeline::seekOrLater(playbin, position, serial);
    });
}

void GstMediaPlayer::forgetSeeks()
{
    m_pendingSeek = -1;
    m_seekTarget = -1;
}

void GstMediaPlayer::setState(State state)
{
    if (m_state == state)
        return;
    m_state = state;
    emit stateChanged();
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
    QTimer::singleShot(0, this, [this, file, failure, detail] { emit failed(file, failure, detail); });
}
