#include "cli/loterun.h"

#include "batch/batchqueue.h"
#include "batch/batchrun.h"
#include "cli/mp3verify.h"
#include "cli/outputclaim.h"
#include "encoder/encodefailure.h"
#include "encoder/lameencoder.h"
#include "platform/listlimit.h"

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

// A file in the queue: the claim on its MP3's name, held from before the encoder hears of it.
struct LoteRun::Entry {
    qsizetype file = -1;
    OutputClaim claim;
    qint64 bytes = 0;  // its source's size
    bool over = false;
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
    , m_batchLimit(MaxListEntries)
{
    // One LAME instance per core, or as many files at once as asked: the encoder keeps them busy with
    // the files ahead, and gives a last long file two of them.
    m_instances = m_options.jobs > 0 ? m_options.jobs : std::max(1, QThread::idealThreadCount());
    for (const LoteFile& f : std::as_const(m_files))
        m_totalBytes += sizeOf(f.source);
}

LoteRun::~LoteRun() = default;

void LoteRun::start()
{
    for (const QString& name : std::as_const(m_missing)) {
        write({name,
               {},
               QStringLiteral("rechazado"),
               refusal({name, {}}, encodeFailureText(EncodeFailure::Missing)),
               0,
               0,
               0,
               false});
    }
    m_queue = std::make_unique<BatchQueue>(nullptr, nullptr, nullptr, m_batchLimit);
    m_encoder = std::make_unique<LameEncoder>(PathMapper{}, nullptr, unsigned(m_instances));
    m_run = std::make_unique<BatchRun>(m_timers, *m_queue, m_encoder.get());
    const EncodeSettings settings = m_options.settings;
    m_run->setSettingsSource([settings] { return settings; });
    // The claimed names are the MP3s' names: the run must not number them again.
    m_run->setOutputsFinal(true);
    m_run->setOutputSource(
        [this](int position) { return std::optional<QString>(m_entries.at(std::size_t(position)).claim.path()); });
    // No hand-over to wait for: the next file follows as soon as the status says this one is done.
    m_run->setHandOverInterval(1);
    m_run->setPollInterval(5);
    // The encoder keeps up to two files per instance ahead (done ones wait for their turn on no core).
    m_run->setUpcomingEntries(std::max(m_run->upcomingEntries(), 2 * m_instances));
    connect(m_run.get(), &BatchRun::entryStarting, this, &LoteRun::entryStarting);
    connect(m_run.get(), &BatchRun::entryFinished, this,
            [this](int position, const QString&, const EncodeOutcome& outcome) { entryFinished(position, outcome); });
    // Queued: the run has left its own signal before it is given the next files.
    connect(m_run.get(), &BatchRun::finished, this, &LoteRun::runFinished, Qt::QueuedConnection);
    if (m_live) {
        m_liveTimer = new QTimer(this);
        connect(m_liveTimer, &QTimer::timeout, this, &LoteRun::showLive);
        m_liveTimer->start(250);
    }
    startBatch();
}

void LoteRun::fillQueue(int position)
{
    // The queue's positions are 16-bit: a longer run goes on in a new batch once this one is done.
    while (!m_over && m_next < m_files.size() && m_queue->count() <= position && m_queue->count() < m_batchLimit) {
        const qsizetype index = m_next++;
        const LoteFile& f = m_files.at(index);
        const auto refuse = [&](const QString& reason) {
            m_doneBytes += sizeOf(f.source);
            report(index, {f.source, {}, QStringLiteral("rechazado"), refusal(f, reason), 0, 0, 0, false});
        };
        if (f.output.isEmpty()) {
            refuse(encodeFailureText(EncodeFailure::NoOutput));
            continue;
        }
        const QString wanted = m_names.claim(f.output);
        if (m_options.resume && lote::alreadyMade(wanted, f.source)) {
            m_doneBytes += sizeOf(f.source);
            report(index,
                   {f.source, wanted, QStringLiteral("omitido"),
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
        Entry entry;
        QString error;
        if (!entry.claim.claim(wanted, &error)) {
            refuse(error);
            continue;
        }
        // Sources are taken once each, so the queue never finds one queued already.
        if (m_queue->add(QList<QueueEntry>{{f.source, QFileInfo(f.source).fileName(), f.source}}) != 1) {
            refuse(QString::fromUtf8("ya está en la tanda"));
            continue;
        }
        entry.file = index;
        entry.bytes = sizeOf(f.source);
        m_entries.push_back(std::move(entry));
    }
}

void LoteRun::entryStarting(int position)
{
    // Every entry the encoder is about to hear of holds its name already.
    fillQueue(position + m_run->upcomingEntries());
    m_current = position;
    m_turn.start();
}

void LoteRun::entryFinished(int position, const EncodeOutcome& outcome)
{
    Entry& entry = m_entries.at(std::size_t(position));
    const LoteFile& f = m_files.at(entry.file);
    const bool made =
        outcome.kind == EncodeOutcome::Kind::Compressed || outcome.kind == EncodeOutcome::Kind::Incomplete;
    const QString output = entry.claim.path();
    // The window's report says so when an MP3 had to take a free name; so does this one.
    const QString renamedTo = made && output != f.output ? output : QString();
    LoteResult r;
    r.source = f.source;
    r.output = made ? output : QString();
    r.seconds = m_encoder->lastWorkSeconds();
    r.instances = made ? m_encoder->lastParts() : 0;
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
    if (made) {
        entry.claim.keep();
        m_fromAhead += m_encoder->lastFromAhead() ? 1 : 0;
    } else {
        entry.claim.giveUp();
    }
    entry.over = true;
    m_doneBytes += entry.bytes;
    m_busySeconds += r.seconds * std::max(1, m_encoder->lastParts());
    report(entry.file, std::move(r));
}

void LoteRun::runFinished()
{
    // Every entry of the batch is over: the files left, if any, go in a new one.
    if (!m_over)
        startBatch();
}

void LoteRun::startBatch()
{
    m_entries.clear();
    m_queue->clear();
    m_current = -1;
    fillQueue(m_run->upcomingEntries());
    if (m_queue->count() > 0)
        m_run->start();
    else
        finish();
}

void LoteRun::finish()
{
    m_over = true;
    endLive();
    emit done(m_failed ? 1 : 0);
}

void LoteRun::report(qsizetype file, LoteResult result)
{
    m_held.emplace(file, std::move(result));
    while (!m_held.empty() && m_held.begin()->first == m_reported) {
        write(m_held.begin()->second);
        m_held.erase(m_held.begin());
        ++m_reported;
    }
}

void LoteRun::write(const LoteResult& r)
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

int LoteRun::filesReadyAhead() const
{
    return m_encoder ? m_encoder->filesReadyAhead() : 0;
}

void LoteRun::showLive()
{
    if (!m_live || m_over)
        return;
    // Where the run is, in source bytes: the files over, and the one whose turn it is by the pace so far
    // (the files ahead are left out: they are done sooner or later, not counted twice).
    const double rate = m_busySeconds > 0 ? double(m_doneBytes) / m_busySeconds : 0;  // bytes per instance-second
    const Entry* current =
        m_current >= 0 && std::size_t(m_current) < m_entries.size() ? &m_entries.at(std::size_t(m_current)) : nullptr;
    double under = 0;
    if (current && !current->over && rate > 0)
        under = std::min(0.95 * double(current->bytes), rate * double(m_turn.elapsed()) / 1000.0);
    const qsizetype total = m_files.size() + m_missing.size();
    // The number of the file whose turn it is, in the order given.
    const qsizetype n =
        std::min<qsizetype>(total, current ? m_missing.size() + current->file + 1 : m_results.size() + 1);
    const double done = double(m_doneBytes) + under;
    const int percent = m_totalBytes > 0 ? int(std::floor(100.0 * done / double(m_totalBytes))) : 0;
    QString text = QString::fromUtf8("archivo %1 de %2, %3 %").arg(n).arg(total).arg(std::min(percent, 99));
    if (rate > 0) {
        const double left = (double(m_totalBytes) - done) / (rate * double(m_instances));
        text += QString::fromUtf8(", quedan %1").arg(lote::timeText(qint64(std::ceil(std::max(0.0, left)))));
    } else {
        text += QString::fromUtf8(", calculando el tiempo que queda");
    }
    const QByteArray bytes = "\r\033[K" + text.toLocal8Bit();
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), m_progress);
    std::fflush(m_progress);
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
    m_run.reset();
    m_encoder.reset();  // abandons the running file and those ahead, and removes their unfinished MP3s
    for (Entry& entry : m_entries) {
        if (entry.over)
            continue;
        entry.claim.giveUp();
        entry.over = true;
        report(entry.file, {m_files.at(entry.file).source,
                            {},
                            QStringLiteral("interrumpido"),
                            QString::fromUtf8("se interrumpió; no se dejó ningún MP3 a medias"),
                            0,
                            0,
                            0,
                            false});
    }
    m_entries.clear();
    emit done(128 + signal);
}
