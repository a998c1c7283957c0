#include "cli/loterun.h"

#include "batch/batchqueue.h"
#include "batch/batchrun.h"
#include "cli/mp3verify.h"
#include "cli/outputclaim.h"
#include "encoder/encodefailure.h"
#include "encoder/lameencoder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <cmath>

namespace lote {

QByteArray jsonLine(const LoteResult& r)
{
    const QJsonObject line{
        {QStringLiteral("source"), r.source},
        {QStringLiteral("output"), r.output.isEmpty() ? QJsonValue() : QJsonValue(r.output)},
        {QStringLiteral("result"), r.result},
        {QStringLiteral("reason"), r.reason},
        {QStringLiteral("seconds"), std::round(r.seconds * 1000) / 1000},
        {QStringLiteral("bytes"), r.bytes},
        {QStringLiteral("instances"), r.instances},
        {QStringLiteral("verified"), r.verified},
    };
    return QJsonDocument(line).toJson(QJsonDocument::Compact);
}

QString timeText(qint64 seconds)
{
    if (seconds < 60)
        return QStringLiteral("%1 s").arg(seconds);
    if (seconds < 3600)
        return QStringLiteral("%1 min %2 s").arg(seconds / 60).arg(seconds % 60, 2, 10, QLatin1Char('0'));
    return QStringLiteral("%1 h %2 min").arg(seconds / 3600).arg(seconds / 60 % 60, 2, 10, QLatin1Char('0'));
}

}  // namespace lote

// One file at a time: its claim on the MP3's name, the encoder, a queue of that one file and the
// run over it. Members go in reverse: the run, then the encoder (which removes an unfinished MP3),
// then the claim.
struct LoteRun::Lane {
    OutputClaim claim;
    std::unique_ptr<LameEncoder> encoder;
    std::unique_ptr<BatchQueue> queue;
    std::unique_ptr<BatchRun> run;
    qsizetype file = -1;  // the file under way; -1 when idle
    qint64 bytes = 0;     // its source's size
    QElapsedTimer clock;
};

namespace {

qint64 sizeOf(const QString& path)
{
    const QFileInfo info(path);
    return info.isFile() ? info.size() : 0;
}

QString refusal(const LoteFile& file, const QString& reason)
{
    return batch::problemReason({file.source, {EncodeOutcome::Kind::Failed, reason}, {}});
}

}  // namespace

LoteRun::LoteRun(const LoteOptions& options, const Collected& files, TimerFactory& timers, FILE* progress,
                 bool liveProgress, FILE* report, QObject* parent)
    : QObject(parent)
    , m_options(options)
    , m_files(files.files)
    , m_missing(files.missing)
    , m_timers(timers)
    , m_progress(progress)
    , m_live(liveProgress && progress)
    , m_report(report)
{
    m_cores = std::max(1, QThread::idealThreadCount());
    for (const LoteFile& f : std::as_const(m_files))
        m_totalBytes += sizeOf(f.source);
}

LoteRun::~LoteRun() = default;

void LoteRun::start()
{
    m_clock.start();
    for (const QString& name : std::as_const(m_missing)) {
        record({name,
                {},
                QStringLiteral("rechazado"),
                refusal({name, {}}, encodeFailureText(EncodeFailure::Missing)),
                0,
                0,
                0,
                false});
    }
    // One file per core at once: a short file keeps one LAME instance busy, so two files side by side
    // use two cores; the last files get the cores the others leave.
    const int lanes =
        std::clamp<int>(m_options.jobs > 0 ? m_options.jobs : m_cores, 1, std::max<int>(1, int(m_files.size())));
    for (int i = 0; i < lanes; ++i) {
        auto lane = std::make_unique<Lane>();
        lane->encoder = std::make_unique<LameEncoder>(PathMapper{}, nullptr, 1);
        lane->queue = std::make_unique<BatchQueue>(nullptr, nullptr, nullptr);
        lane->run = std::make_unique<BatchRun>(m_timers, *lane->queue, lane->encoder.get());
        Lane* l = lane.get();
        const EncodeSettings settings = m_options.settings;
        l->run->setSettingsSource([settings] { return settings; });
        l->run->setOutputSource([l](int) { return std::optional<QString>(l->claim.path()); });
        // No hand-over to wait for: the next file follows as soon as the status says this one is done.
        l->run->setHandOverInterval(1);
        l->run->setPollInterval(5);
        connect(l->run.get(), &BatchRun::entryFinished, this,
                [this, l](int, const QString&, const EncodeOutcome& outcome) { entryFinished(*l, outcome); });
        // Queued: the run has left its own signal before it is given the next file. An interrupt may
        // have taken the lane away meanwhile.
        connect(
            l->run.get(), &BatchRun::finished, this,
            [this, l] {
                if (!m_over)
                    startNext(*l);
            },
            Qt::QueuedConnection);
        m_lanes.push_back(std::move(lane));
    }
    if (m_live) {
        m_liveTimer = new QTimer(this);
        connect(m_liveTimer, &QTimer::timeout, this, &LoteRun::showLive);
        m_liveTimer->start(250);
    }
    for (auto& lane : m_lanes)
        startNext(*lane);
    finishIfIdle();
}

void LoteRun::startNext(Lane& lane)
{
    lane.file = -1;
    while (!m_over && m_next < m_files.size()) {
        const qsizetype index = m_next++;
        const LoteFile& f = m_files.at(index);
        const auto refuse = [&](const QString& reason) {
            m_doneBytes += sizeOf(f.source);
            record({f.source, {}, QStringLiteral("rechazado"), refusal(f, reason), 0, 0, 0, false});
        };
        if (f.output.isEmpty()) {
            refuse(encodeFailureText(EncodeFailure::NoOutput));
            continue;
        }
        const QString wanted = m_names.claim(f.output);
        if (m_options.resume && lote::alreadyMade(wanted, f.source)) {
            m_doneBytes += sizeOf(f.source);
            record({f.source, wanted, QStringLiteral("omitido"),
                    QString::fromUtf8("su MP3 ya estaba hecho y se decodifica entero"), 0, sizeOf(wanted), 0, true});
            continue;
        }
        const QFileInfo wantedInfo(wanted);
        if (!QDir().mkpath(wantedInfo.path())) {
            refuse(QString::fromUtf8("no se puede crear la carpeta de salida %1").arg(wantedInfo.path()));
            continue;
        }
        // Resuming, an MP3 under the name that is not (or no longer) the source's gives way to the new one.
        if (m_options.resume && wantedInfo.isFile() && wantedInfo.size() > 0)
            QFile::remove(wanted);
        QString error;
        if (!lane.claim.claim(wanted, &error)) {
            refuse(error);
            continue;
        }
        lane.file = index;
        lane.bytes = sizeOf(f.source);
        // Cores the other files leave free go to this one.
        int busy = 0;
        for (const auto& other : m_lanes)
            busy += other.get() != &lane && other->file >= 0 ? 1 : 0;
        const int waiting = int(m_files.size() - m_next) + 1;
        const int sharing = busy + std::min<int>(waiting, int(m_lanes.size()) - busy);
        lane.encoder->setInstances(unsigned(std::max(1, m_cores / std::max(1, sharing))));
        lane.queue->clear();
        lane.queue->add(QList<QueueEntry>{{f.source, QFileInfo(f.source).fileName(), f.source}});
        lane.clock.start();
        lane.run->start();
        return;
    }
    finishIfIdle();
}

void LoteRun::entryFinished(Lane& lane, const EncodeOutcome& outcome)
{
    const LoteFile& f = m_files.at(lane.file);
    const bool made =
        outcome.kind == EncodeOutcome::Kind::Compressed || outcome.kind == EncodeOutcome::Kind::Incomplete;
    const QString output = lane.claim.path();
    // The window's report says so when an MP3 had to take a free name; so does this one.
    const QString renamedTo = made && output != f.output ? output : QString();
    LoteResult r;
    r.source = f.source;
    r.output = made ? output : QString();
    r.seconds = double(lane.clock.elapsed()) / 1000.0;
    r.instances = made ? lane.encoder->lastParts() : 0;
    r.verified = made;
    r.bytes = made ? sizeOf(output) : 0;
    r.reason = batch::problemReason({f.source, outcome, renamedTo});
    switch (outcome.kind) {
    case EncodeOutcome::Kind::Compressed:
        r.result = QStringLiteral("hecho");
        break;
    case EncodeOutcome::Kind::Incomplete:
        r.result = QStringLiteral("incompleto");
        break;
    default:
        r.result = QStringLiteral("rechazado");
        break;
    }
    if (made)
        lane.claim.keep();
    else
        lane.claim.giveUp();
    m_doneBytes += lane.bytes;
    m_busySeconds += r.seconds;
    lane.file = -1;
    record(std::move(r));
}

void LoteRun::record(LoteResult r)
{
    const bool failed = r.result == u"rechazado" || r.result == u"incompleto" || r.result == u"interrumpido";
    m_failed = m_failed || failed;
    if (m_report) {
        const QByteArray line = lote::jsonLine(r) + '\n';
        std::fwrite(line.constData(), 1, size_t(line.size()), m_report);
        std::fflush(m_report);
    }
    m_results.append(r);
    if (m_progress) {
        const qsizetype total = m_files.size() + m_missing.size();
        QString text = QStringLiteral("[%1/%2] %3: %4").arg(m_results.size()).arg(total).arg(r.result, r.source);
        if (!r.output.isEmpty())
            text += QStringLiteral(" -> ") + r.output;
        if (!r.reason.isEmpty())
            text += QStringLiteral(": ") + r.reason;
        // On a terminal only what needs attention gets a line of its own above the live one.
        if (!m_live || failed || (!r.reason.isEmpty() && r.result != u"omitido")) {
            const QByteArray bytes = (m_live ? QByteArray("\r\033[K") : QByteArray()) + text.toLocal8Bit() + '\n';
            std::fwrite(bytes.constData(), 1, size_t(bytes.size()), m_progress);
        }
        std::fflush(m_progress);
    }
}

void LoteRun::showLive()
{
    if (!m_live || m_over)
        return;
    // Where the run is, in source bytes: the files over, and the ones under way by the pace so far.
    const double rate = m_busySeconds > 0 ? double(m_doneBytes) / m_busySeconds : 0;  // bytes per lane-second
    double under = 0;
    int started = 0;
    for (const auto& lane : m_lanes) {
        if (lane->file < 0)
            continue;
        ++started;
        if (rate > 0 && lane->bytes > 0)
            under += std::min(0.95 * double(lane->bytes), rate * double(lane->clock.elapsed()) / 1000.0);
    }
    const qsizetype total = m_files.size() + m_missing.size();
    const qsizetype n = std::min<qsizetype>(total, m_results.size() + std::max(started, 1));
    const double done = double(m_doneBytes) + under;
    const int percent = m_totalBytes > 0 ? int(std::floor(100.0 * done / double(m_totalBytes))) : 0;
    QString text = QString::fromUtf8("archivo %1 de %2, %3 %").arg(n).arg(total).arg(std::min(percent, 99));
    if (rate > 0) {
        const double left = (double(m_totalBytes) - done) / (rate * double(m_lanes.size()));
        text += QString::fromUtf8(", quedan %1").arg(lote::timeText(qint64(std::ceil(std::max(0.0, left)))));
    } else {
        text += QString::fromUtf8(", calculando el tiempo que queda");
    }
    const QByteArray bytes = "\r\033[K" + text.toLocal8Bit();
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), m_progress);
    std::fflush(m_progress);
}

void LoteRun::finishIfIdle()
{
    if (m_over || m_next < m_files.size())
        return;
    for (const auto& lane : m_lanes) {
        if (lane->file >= 0)
            return;
    }
    m_over = true;
    endLive();
    emit done(m_failed ? 1 : 0);
}

void LoteRun::endLive()
{
    if (m_liveTimer)
        m_liveTimer->stop();
    if (m_live) {
        std::fputs("\r\033[K", m_progress);
        std::fflush(m_progress);
    }
}

void LoteRun::interrupt(int signal)
{
    if (m_over)
        return;
    m_over = true;
    endLive();
    for (auto& lane : m_lanes) {
        if (lane->file < 0)
            continue;
        const LoteFile& f = m_files.at(lane->file);
        lane->run.reset();
        lane->encoder.reset();  // abandons the file and removes its unfinished MP3
        lane->claim.giveUp();
        lane->file = -1;
        record({f.source,
                {},
                QStringLiteral("interrumpido"),
                QString::fromUtf8("se interrumpió; no se dejó ningún MP3 a medias"),
                0,
                0,
                0,
                false});
    }
    m_lanes.clear();
    emit done(128 + signal);
}
