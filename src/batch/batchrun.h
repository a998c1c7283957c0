#pragma once

#include "batch/batchrules.h"
#include "batch/encodesettings.h"

#include <QObject>

#include <functional>
#include <optional>

class BatchQueue;
class EncoderComponent;
class Timer;
class TimerFactory;

// A batch without a window: compresses the queue entry after entry, one encoder run each, through
// the encoder's contract only. A ticker follows the running entry by its status; once it is done, a
// second timer hands over to the next one. What happens is told by signals, so any front end (the
// main window, the console) shows it its own way.
class BatchRun : public QObject {
    Q_OBJECT
public:
    // The settings for an entry, read when it starts: a change made during the batch applies from there on.
    using SettingsSource = std::function<EncodeSettings()>;
    // The MP3 path wanted for a queue position, read afresh for every entry; nullopt when it has none.
    using OutputSource = std::function<std::optional<QString>(int position)>;

    // The encoder may be null (the component could not be made): every entry then fails at once.
    BatchRun(TimerFactory& timers, BatchQueue& queue, EncoderComponent* encoder, QObject* parent = nullptr);

    void setSettingsSource(SettingsSource source) { m_settings = std::move(source); }
    void setOutputSource(OutputSource source) { m_outputs = std::move(source); }
    // The wait between an entry's end and the next one's start (the window's is 100 ms).
    void setHandOverInterval(int ms) { m_handOverMs = ms; }
    // How often the ticker reads the status; 0 (the window's way) takes it from the entry's start status.
    void setPollInterval(int ms) { m_pollMs = ms; }
    // The output source's paths are final: each goes to the encoder as given, and two of them that are
    // one name to the window (letter case aside) are not numbered. For a front end that has made its
    // names its own already, such as claimed files that nobody else may take.
    void setOutputsFinal(bool on) { m_outputsFinal = on; }
    // How many entries after the running one the encoder is told of (4 unless set); an entry is told
    // only once it is in the queue, so a front end that fills the queue as it goes keeps this many ahead.
    void setUpcomingEntries(int n) { m_upcomingEntries = n < 0 ? 0 : n; }
    int upcomingEntries() const { return m_upcomingEntries; }

    // Starts the queue entry at position(); from the first entry on, a new batch. An empty queue
    // only says so (emptyQueue) and returns false.
    bool start();
    // The encoder stops the entry; the ticker then finds it ended and the batch moves on.
    void stop();
    bool running() const;

    float progressMaximum() const { return m_max; }  // the progress maximum of the entry being compressed
    qint16 tickCount() const { return m_contcuad; }  // tick counter and progress value
    qint16 position() const { return m_contador; }   // queue position of the entry being compressed
    Timer* ticker() const { return m_ticker; }
    Timer* nextEntryTimer() const { return m_handOver; }

signals:
    // start() met an empty queue: nothing happened.
    void emptyQueue();
    // An entry is about to start: its settings are not yet sent.
    void entryStarting(int position);
    // The encoder has the entry's files and is about to start: its source, and the MP3 path it was
    // given when it has one.
    void entryStarted(int position, const QString& input, const std::optional<QString>& output);
    void progressRange(int maximum);
    // A value outside 0..maximum shows as its nearest end.
    void progress(int value);
    // The entry is done, whatever became of it; renamedTo is its MP3 path when it had to take a free name.
    void entryFinished(int position, const QString& input, const EncodeOutcome& outcome, const QString& output,
                       const QString& renamedTo);
    // The hand-over: the entry's lines may be emptied, the next entry (if any) follows.
    void handingOver();
    // The last entry is done. problems lists the files that did not end as clean MP3s under their names.
    void finished(const QList<batch::Problem>& problems);

private:
    qint32 comprimir(qint16 i);
    qint32 readStatus() const;
    // Tells the encoder the entries after `current`, as they would start if nothing changed meanwhile.
    void tellUpcoming(qint16 current);
    void onTick();
    void onNextEntry();
    void recordOutcome();

    // The MP3 path an entry's wanted path becomes, taken for the rest of the batch in `names`.
    QString outputFor(const QString& wanted, batch::OutputNames& names) const;

    BatchQueue& m_queue;
    EncoderComponent* m_encoder;
    Timer* m_ticker = nullptr;
    Timer* m_handOver = nullptr;
    SettingsSource m_settings;
    OutputSource m_outputs;
    int m_handOverMs = 100;
    int m_pollMs = 0;
    bool m_outputsFinal = false;
    // Enough for every core to have a file in hand, on the machines the window meets.
    int m_upcomingEntries = 4;

    float m_max = 0;
    qint16 m_contcuad = 0;
    qint16 m_contador = 0;
    QList<batch::Problem> m_problems;  // files of this batch that did not end as clean MP3s
    batch::OutputNames m_outputNames;  // the MP3 paths this batch has given out
    QString m_input;                   // the current entry's source
    QString m_output;                  // the current entry's MP3 path (empty when it has none)
    QString m_renamedTo;               // the current entry's MP3 path when it had to take a free name
};
