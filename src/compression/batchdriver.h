#pragma once

#include "batch/batchrun.h"

#include <QObject>
#include <optional>

struct AppContext;
class BatchQueue;
class EncoderComponent;
class Timer;
class QWidget;

// What the batch needs of the window that shows it. The window reads and writes its own controls.
class BatchView {
public:
    virtual ~BatchView() = default;

    // The stored positions of the four option lists, read when each entry starts.
    using Settings = EncodeSettings::Positions;
    virtual Settings batchSettings() const = 0;
    // The MP3 path of a queue entry, read afresh for every entry; nullopt for a position outside the queue.
    virtual std::optional<QString> batchOutput(qint16 position) const = 0;
    // Locks the window while a batch runs, and unlocks it.
    virtual void setBatchLocked(bool locked) = 0;
    // The entry being compressed: its source, and its MP3 path when it has one.
    virtual void showBatchEntry(const QString& input, const std::optional<QString>& output) = 0;
    // The entry's lines emptied; `unframed` also takes their frames away (the batch is over).
    virtual void clearBatchEntry(bool unframed) = 0;
    virtual void setBatchProgressMaximum(int maximum) = 0;
    // A value outside the bar's range shows as its nearest end.
    virtual void setBatchProgress(int value) = 0;
    // The window the batch is shown in: a batch that ends while it is not the active window ends unseen.
    virtual QWidget* batchWindow() = 0;
};

// The window's face of the batch: a BatchRun over the queue shown in the view, with the window's own
// ways. The window is locked while it runs, the entry and its progress are shown, and the batch ends
// with the report of the files that did not become clean MP3s and the finish notice. Beyond the window,
// the desktop's launcher shows the batch's progress, and a batch that ends unseen is told by a
// notification and the window's call for attention.
class BatchDriver : public QObject {
    Q_OBJECT
public:
    // The encoder may be null (the component could not be made): every entry then fails at once.
    BatchDriver(AppContext& context, BatchView& view, BatchQueue& queue, EncoderComponent* encoder, QObject* parent);
    // A batch cut short by the end of the program takes its progress off the launcher.
    ~BatchDriver() override;

    // Starts the queue entry at position(); from the first entry on, a new batch.
    void comp();
    // "Detener": the encoder stops the entry; the ticker then finds it ended and the batch moves on.
    void stop();

    BatchRun* run() const { return m_run; }
    float progressMaximum() const { return m_run->progressMaximum(); }
    qint16 tickCount() const { return m_run->tickCount(); }
    qint16 position() const { return m_run->position(); }
    Timer* ticker() const { return m_run->ticker(); }
    Timer* nextEntryTimer() const { return m_run->nextEntryTimer(); }

signals:
    // An entry is about to start: nothing else may use the sound output meanwhile.
    void entryStarting();

private:
    void finish(const QList<batch::Problem>& problems);
    // The launcher's view of the batch: `entriesDone` entries over, and this share of the next one.
    void publish(int entriesDone, double share);

    AppContext& m_context;
    BatchView& m_view;
    BatchQueue& m_queue;
    BatchRun* m_run;
    int m_entries = 0;  // the entries of the batch under way; 0 while none runs
    int m_made = 0;     // the MP3s it has made so far
    int m_barMaximum = 0;
};
