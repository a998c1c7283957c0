#pragma once

#include "compression/batchrules.h"

#include <QObject>
#include <optional>

struct AppContext;
class CompressionQueue;
class EncoderComponent;
class Timer;

// What the batch needs of the window that shows it. The window reads and writes its own controls.
class BatchView {
public:
    virtual ~BatchView() = default;

    // The stored positions of the four option lists, read when each entry starts.
    struct Settings {
        qint16 bitrate = 0;
        qint16 derechos = 0;
        qint16 modo = 0;
        qint16 original = 0;
    };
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
};

// The batch: compresses the queue entry after entry, one encoder run each, and ends with the report of
// the files that did not become clean MP3s and the finish notice. A ticker follows the running entry;
// a second timer moves on to the next one.
class BatchDriver : public QObject {
    Q_OBJECT
public:
    // The encoder may be null (the component could not be made): every entry then fails at once.
    BatchDriver(AppContext& context, BatchView& view, CompressionQueue& queue, EncoderComponent* encoder,
                QObject* parent);

    // Starts the queue entry at position(); from the first entry on, a new batch.
    void comp();
    // "Detener": the encoder stops the entry; the ticker then finds it ended and the batch moves on.
    void stop();

    float progressMaximum() const { return m_max; }  // the progress maximum of the entry being compressed
    qint16 tickCount() const { return m_contcuad; }  // tick counter and progress value
    qint16 position() const { return m_contador; }   // queue position of the entry being compressed
    Timer* ticker() const { return m_timer1; }
    Timer* nextEntryTimer() const { return m_timer2; }

signals:
    // An entry is about to start: nothing else may use the sound output meanwhile.
    void entryStarting();

private:
    // The start routine of one queue entry; returns the progress maximum (0 for an empty queue).
    qint32 comprimir(const BatchView::Settings& settings, qint16 i);
    qint32 readStatus() const;
    void onTick();
    void onNextEntry();
    void finish();
    void recordOutcome();

    AppContext& m_context;
    BatchView& m_view;
    CompressionQueue& m_queue;
    EncoderComponent* m_encoder;
    Timer* m_timer1 = nullptr;
    Timer* m_timer2 = nullptr;

    float m_max = 0;
    qint16 m_contcuad = 0;
    qint16 m_contador = 0;
    QList<batch::Problem> m_problems;  // files of this batch that did not end as clean MP3s
    batch::OutputNames m_outputNames;  // the MP3 paths this batch has given out
    QString m_renamedTo;               // the current entry's MP3 path when it had to take a free name
};
