/*
 * Carries a batch's events from BatchRun to the window and the desktop launcher. comp locks the
 * view and starts the run, whose signals then update the view, the counters and the launcher's
 * share until finish reports the result and empties the queue. m_entries ties these together: it
 * is set by the first entry, divides the launcher's progress and returns to 0 in finish.
 */
#include "compression/batchdriver.h"

#include "batch/batchqueue.h"
#include "compression/frmcompterm.h"
#include "platform/context.h"
#include "platform/desktopnotices.h"
#include "platform/dialogs.h"
#include "platform/windowregistry.h"

#include <QApplication>
#include <QWidget>

#include <algorithm>

// The context, view and queue are kept by reference and must outlive the driver. context.timers is
// dereferenced here, so it must already be set.
BatchDriver::BatchDriver(AppContext& context, BatchView& view, BatchQueue& queue, EncoderComponent* encoder,
                         QObject* parent)
    : QObject(parent)
    , m_context(context)
    , m_view(view)
    , m_queue(queue)
    , m_run(new BatchRun(*context.timers, queue, encoder, this))
{
    m_run->setSettingsSource([this] {
        const BatchView::Settings at = m_view.batchSettings();
        return EncodeSettings::fromPositions(at.bitrate, at.derechos, at.modo, at.original);
    });
    m_run->setOutputSource([this](int position) { return m_view.batchOutput(qint16(position)); });

    connect(m_run, &BatchRun::emptyQueue, this, [this] {
        m_context.dialogs->message(Dialogs::Icon::Exclamation,
                                   QStringLiteral("No existe ningun archivo en la lista a comprimir"),
                                   QStringLiteral("No existen archivos a comprimir"));
        m_view.setBatchLocked(false);
    });
    connect(m_run, &BatchRun::entryStarting, this, [this](int position) {
        m_view.setBatchLocked(true);
        // Zero marks the first entry of a new batch. The queue is counted once, so the launcher's
        // divisor stays fixed until finish.
        if (m_entries == 0) {
            m_entries = int(m_queue.count());
            m_made = 0;
        }
        // Until this entry's range arrives, progress values reach the window but not the launcher,
        // which avoids a division by zero or by the previous entry's maximum.
        m_barMaximum = 0;
        publish(position, 0);
        emit entryStarting();
    });
    connect(m_run, &BatchRun::entryStarted, this,
            [this](int, const QString& input, const std::optional<QString>& output) {
                m_view.showBatchEntry(input, output);
            });
    connect(m_run, &BatchRun::progressRange, this, [this](int maximum) {
        m_barMaximum = maximum;
        m_view.setBatchProgressMaximum(maximum);
    });
    connect(m_run, &BatchRun::progress, this, [this](int value) {
        m_view.setBatchProgress(value);
        if (m_barMaximum > 0)
            publish(m_run->position(), std::clamp(double(value) / m_barMaximum, 0.0, 1.0));
    });
    // An incomplete source still yields an MP3, so it counts as made even though it is also a
    // problem to report.
    connect(m_run, &BatchRun::entryFinished, this, [this](int position, const QString&, const EncodeOutcome& outcome) {
        if (outcome.kind == EncodeOutcome::Kind::Compressed || outcome.kind == EncodeOutcome::Kind::Incomplete)
            ++m_made;
        // Positions start at 0: when the entry at position 2 ends, three entries are over.
        publish(position + 1, 0);
    });
    connect(m_run, &BatchRun::handingOver, this, [this] {
        m_view.setBatchProgress(0);
        // The frames stay between entries; finish clears them with true.
        m_view.clearBatchEntry(false);
    });
    connect(m_run, &BatchRun::finished, this, &BatchDriver::finish);
}

BatchDriver::~BatchDriver()
{
    // A driver with no batch under way leaves the launcher alone.
    if (m_entries > 0 && m_context.notices)
        m_context.notices->hideBatchProgress();
}

void BatchDriver::publish(int entriesDone, double share)
{
    // Stop, pressed with no batch running, still moves the bar: the launcher shows batches only.
    if (m_entries <= 0 || !m_context.notices)
        return;
    const int done = std::clamp(entriesDone, 0, m_entries);
    // With four entries, one done and the next half way, the launcher gets (1 + 0.5) / 4 = 0.375
    // and three entries left.
    m_context.notices->showBatchProgress((done + share) / m_entries, m_entries - done);
}

void BatchDriver::comp()
{
    // The window locks at once, even for an empty queue, whose message then unlocks it.
    m_view.setBatchLocked(true);
    m_run->start();
}

void BatchDriver::finish(const QList<batch::Problem>& problems)
{
    // Judged before the report and the notice come up and take the focus themselves.
    QWidget* window = m_view.batchWindow();
    // Without a window the batch counts as seen, so alert never receives null.
    const bool unseen = window && !window->isActiveWindow();
    if (m_context.notices) {
        if (unseen)
            m_context.notices->notify(QString::fromUtf8("Compresión terminada"),
                                      batch::finishSummary(m_made, int(problems.size())));
        m_context.notices->hideBatchProgress();
    }
    // From here publish ignores late progress, and the next entry to start begins a new count.
    // m_made had to be read for the summary first.
    m_entries = 0;
    if (unseen)
        QApplication::alert(window);
    m_view.setBatchLocked(false);
    m_view.clearBatchEntry(true);
    // The queue can be emptied before the report because each problem carries its own source name.
    m_queue.clear();
    m_context.dialogs->beep();
    // The finish notice alone would hide files that never became MP3s: name them first.
    if (!problems.isEmpty()) {
        m_context.dialogs->message(Dialogs::Icon::Exclamation, batch::problemReport(problems),
                                   QStringLiteral("Archivos con problemas"));
    }
    m_context.dialogs->showModal(m_context.windows->get<frmcompterm>());
}

void BatchDriver::stop()
{
    // No counter or lock changes here; that is left to the signals of the run, and finish closes
    // the batch.
    m_run->stop();
}
