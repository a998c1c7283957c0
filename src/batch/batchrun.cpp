#include "batch/batchrun.h"

#include "batch/batchqueue.h"
#include "platform/encodercomponent.h"
#include "platform/timer.h"

#include <cmath>
#include <utility>

BatchRun::BatchRun(TimerFactory& timers, BatchQueue& queue, EncoderComponent* encoder, QObject* parent)
    : QObject(parent)
    , m_queue(queue)
    , m_encoder(encoder)
{
    // Neither timer ticks until the batch gives it an interval.
    m_ticker = timers.create(this);
    m_handOver = timers.create(this);
    m_ticker->setObjectName(QStringLiteral("Timer1"));
    m_handOver->setObjectName(QStringLiteral("Timer2"));
    connect(m_ticker, &Timer::tick, this, &BatchRun::onTick);
    connect(m_handOver, &Timer::tick, this, &BatchRun::onNextEntry);
}

bool BatchRun::running() const
{
    const auto ticking = [](const Timer* t) { return t->enabled() && t->interval() > 0; };
    return ticking(m_ticker) || ticking(m_handOver);
}

bool BatchRun::start()
{
    if (m_contador == 0) {  // a new batch
        m_problems.clear();
        m_outputNames.clear();
    }
    m_max = float(comprimir(m_contador));
    return m_queue.count() > 0;
}

qint32 BatchRun::readStatus() const
{
    // With no encoder at all the entry counts as failed at once, so the batch still moves on.
    return m_encoder ? m_encoder->status() : qint32(-1);
}

qint32 BatchRun::comprimir(qint16 i)
{
    // Every step is attempted; one that fails is skipped and the next one runs.
    m_contcuad = 1;
    if (m_queue.count() == 0) {
        emit emptyQueue();
        return 0;
    }
    emit entryStarting(i);
    (m_settings ? m_settings() : EncodeSettings::atStart()).applyTo(m_encoder);

    // The output place is read afresh for every entry: a change made during the batch applies from here on.
    const std::optional<QString> wanted = m_outputs ? m_outputs(i) : std::nullopt;
    m_output = wanted ? outputFor(*wanted, m_outputNames) : QString();
    m_renamedTo = wanted && m_output != *wanted ? m_output : QString();
    m_input = m_queue.fullPath(i);
    QString given = m_output;  // the component may write into it; the program keeps its own copy
    if (m_encoder)
        m_encoder->setFiles(m_input, given);
    emit entryStarted(i, m_input, wanted ? std::optional<QString>(m_output) : std::nullopt);
    if (m_encoder) {
        m_encoder->start();
        tellUpcoming(i);
    }
    m_ticker->setEnabled(true);

    const int interval = batch::tickInterval(readStatus());
    m_ticker->setInterval(m_pollMs > 0 ? m_pollMs : interval);
    const float top = float(readStatus());
    emit progressRange(top > 0 ? int(top) : 0);
    const float result = float(readStatus());
    return qint32(std::lround(result));
}

QString BatchRun::outputFor(const QString& wanted, batch::OutputNames& names) const
{
    return m_outputsFinal ? wanted : names.claim(wanted);
}

void BatchRun::tellUpcoming(qint16 current)
{
    // Names are only worked out here, on a copy: an entry claims its MP3 path when it starts, as before.
    batch::OutputNames names = m_outputNames;
    const EncodeSettings settings = m_settings ? m_settings() : EncodeSettings::atStart();
    QList<UpcomingFile> next;
    for (int j = current + 1; j < m_queue.count() && next.size() < m_upcomingEntries; ++j) {
        const std::optional<QString> wanted = m_outputs ? m_outputs(j) : std::nullopt;
        if (!wanted)
            continue;
        next.append({m_queue.fullPath(j), outputFor(*wanted, names), settings.bitRate, settings.original,
                     settings.copyright, settings.downMixOff});
    }
    m_encoder->setUpcoming(next);
}

void BatchRun::onTick()
{
    const qint16 status = batch::narrowStatus(readStatus());
    if (status >= 0) {
        const batch::Step step = batch::progressStep(m_contcuad, m_max);
        m_contcuad = step.contcuad;
        emit progress(int(step.value));
    } else {
        emit progress(int(m_max));
        m_ticker->setEnabled(false);
        recordOutcome();
        m_handOver->setInterval(m_handOverMs);
        m_handOver->setEnabled(true);
    }
    m_contcuad = batch::nextCount(m_contcuad);
}

void BatchRun::recordOutcome()
{
    // Without a component nothing was compressed, and the user must hear so rather than see "finished".
    const EncodeOutcome outcome =
        m_encoder ? m_encoder->lastOutcome()
                  : EncodeOutcome{EncodeOutcome::Kind::Failed,
                                  QString::fromUtf8("El componente de compresión MP3 no está disponible")};
    if (batch::mustReport(outcome) || !m_renamedTo.isEmpty())
        m_problems.append({m_input, outcome, m_renamedTo});
    emit entryFinished(m_contador, m_input, outcome, m_output, m_renamedTo);
}

void BatchRun::onNextEntry()
{
    emit handingOver();
    if (m_contador >= m_queue.count() - 1) {
        m_handOver->setEnabled(false);
        m_contador = 0;
        emit finished(std::exchange(m_problems, {}));
        return;
    }
    ++m_contador;
    m_contcuad = 1;
    start();
    m_handOver->setEnabled(false);
}

void BatchRun::stop()
{
    if (m_encoder)
        m_encoder->stop();
    emit progress(0);
}
