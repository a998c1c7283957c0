#include "compression/batchdriver.h"

#include "compression/compressionqueue.h"
#include "compression/encodersettings.h"
#include "compression/frmcompterm.h"
#include "platform/context.h"
#include "platform/dialogs.h"
#include "platform/encodercomponent.h"
#include "platform/timer.h"
#include "platform/windowregistry.h"

#include <cmath>
#include <utility>

BatchDriver::BatchDriver(AppContext& context, BatchView& view, CompressionQueue& queue, EncoderComponent* encoder,
                         QObject* parent)
    : QObject(parent)
    , m_context(context)
    , m_view(view)
    , m_queue(queue)
    , m_encoder(encoder)
{
    // Neither timer ticks until the batch gives it an interval.
    m_timer1 = m_context.timers->create(this);
    m_timer2 = m_context.timers->create(this);
    m_timer1->setObjectName(QStringLiteral("Timer1"));
    m_timer2->setObjectName(QStringLiteral("Timer2"));
    connect(m_timer1, &Timer::tick, this, &BatchDriver::onTick);
    connect(m_timer2, &Timer::tick, this, &BatchDriver::onNextEntry);
}

void BatchDriver::comp()
{
    if (m_contador == 0) {  // a new batch
        m_problems.clear();
        m_outputNames.clear();
    }
    m_max = float(comprimir(m_view.batchSettings(), m_contador));
}

qint32 BatchDriver::readStatus() const
{
    // With no encoder at all the entry counts as failed at once, so the batch still moves on.
    return m_encoder ? m_encoder->status() : qint32(-1);
}

qint32 BatchDriver::comprimir(const BatchView::Settings& settings, qint16 i)
{
    // Every step is attempted; one that fails is skipped and the next one runs.
    m_view.setBatchLocked(true);
    m_contcuad = 1;
    if (m_queue.count() == 0) {
        m_context.dialogs->message(Dialogs::Icon::Exclamation,
                                   QStringLiteral("No existe ningun archivo en la lista a comprimir"),
                                   QStringLiteral("No existen archivos a comprimir"));
        m_view.setBatchLocked(false);
        return 0;
    }
    emit entryStarting();
    mp3encoder::fijarbitrate(m_encoder, settings.bitrate);
    mp3encoder::fijarderechos(m_encoder, settings.derechos);
    mp3encoder::fijarmodo(m_encoder, settings.modo);
    mp3encoder::fijaroriginal(m_encoder, settings.original);

    // The output place is read afresh for every entry: a change made during the batch applies from here on.
    const std::optional<QString> wanted = m_view.batchOutput(i);
    const QString output = wanted ? m_outputNames.claim(*wanted) : QString();
    m_renamedTo = wanted && output != *wanted ? output : QString();
    const QString input = m_queue.fullPath(i);
    QString given = output;  // the component may write into it; the program keeps its own copy
    if (m_encoder)
        m_encoder->setFiles(input, given);
    m_view.showBatchEntry(input, wanted ? std::optional<QString>(output) : std::nullopt);
    if (m_encoder)
        m_encoder->start();
    m_timer1->setEnabled(true);

    m_timer1->setInterval(batch::tickInterval(readStatus()));
    const float top = float(readStatus());
    m_view.setBatchProgressMaximum(top > 0 ? int(top) : 0);
    const float result = float(readStatus());
    return qint32(std::lround(result));
}

void BatchDriver::onTick()
{
    const qint16 status = batch::narrowStatus(readStatus());
    if (status >= 0) {
        const batch::Step step = batch::progressStep(m_contcuad, m_max);
        m_contcuad = step.contcuad;
        m_view.setBatchProgress(int(step.value));
    } else {
        m_view.setBatchProgress(int(m_max));
        m_timer1->setEnabled(false);
        recordOutcome();
        m_timer2->setInterval(100);
        m_timer2->setEnabled(true);
    }
    m_contcuad = batch::nextCount(m_contcuad);
}

void BatchDriver::recordOutcome()
{
    // Without a component nothing was compressed, and the user must hear so rather than see "finished".
    const EncodeOutcome outcome =
        m_encoder ? m_encoder->lastOutcome()
                  : EncodeOutcome{EncodeOutcome::Kind::Failed,
                                  QString::fromUtf8("El componente de compresión MP3 no está disponible")};
    if (batch::mustReport(outcome) || !m_renamedTo.isEmpty())
        m_problems.append({m_queue.fullPath(m_contador), outcome, m_renamedTo});
}

void BatchDriver::onNextEntry()
{
    m_view.setBatchProgress(0);
    m_view.clearBatchEntry(false);
    if (m_contador >= m_queue.count() - 1) {
        finish();
        return;
    }
    ++m_contador;
    m_contcuad = 1;
    comp();
    m_timer2->setEnabled(false);
}

void BatchDriver::finish()
{
    m_view.setBatchLocked(false);
    m_timer2->setEnabled(false);
    m_view.clearBatchEntry(true);
    m_queue.clear();
    m_contador = 0;
    m_context.dialogs->beep();
    // The finish notice alone would hide files that never became MP3s: name them first.
    if (!m_problems.isEmpty()) {
        const QList<batch::Problem> problems = std::exchange(m_problems, {});
        m_context.dialogs->message(Dialogs::Icon::Exclamation, batch::problemReport(problems),
                                   QStringLiteral("Archivos con problemas"));
    }
    m_context.dialogs->showModal(m_context.windows->get<frmcompterm>());
}

void BatchDriver::stop()
{
    if (m_encoder)
        m_encoder->stop();
    m_view.setBatchProgress(0);
}
