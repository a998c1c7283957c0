#pragma once

#include "batch/batchrules.h"
#include "cli/options.h"
#include "cli/sources.h"

#include <QElapsedTimer>
#include <QObject>

#include <algorithm>
#include <cstdio>
#include <map>
#include <memory>
#include <vector>

class BatchQueue;
class BatchRun;
class LameEncoder;
class QTimer;
class TimerFactory;

// What became of one file, as the console reports it.
struct LoteResult {
    QString source;
    QString output;  // the MP3's path (empty when none was made or meant)
    QString result;  // "hecho", "incompleto", "rechazado", "omitido", "interrumpido"
    QString reason;  // in Spanish; empty when there is nothing to say
    double seconds = 0;
    qint64 bytes = 0;
    int instances = 0;
    bool verified = false;  // the MP3 was decoded back whole
};

namespace lote {
// One line of the JSON report (without its line break).
QByteArray jsonLine(const LoteResult& result);
// The run's time left as the live line shows it: "3 min 05 s", "42 s".
QString timeText(qint64 seconds);
}  // namespace lote

// The console's batch: the files through one encoder in one batch, as the window runs them, the next
// ones started ahead on the cores the running one leaves free. Each MP3 goes under a name claimed in
// the output tree before the encoder hears of its file, so that the work done ahead finds its
// destination as it left it. Files are reported in the order given, each as soon as those before it
// are. Done when every file is.
class LoteRun : public QObject {
    Q_OBJECT
public:
    // progress and report are where the progress lines and the JSON lines go (null: nowhere);
    // liveProgress keeps one line up to date instead of writing a line per file.
    LoteRun(const LoteOptions& options, const Collected& files, TimerFactory& timers, FILE* progress, bool liveProgress,
            FILE* report, QObject* parent = nullptr);
    ~LoteRun() override;

    // The most files one batch takes (the queue's limit unless set, for tests); a run of more goes on
    // in further batches. Before start().
    void setBatchLimit(int files) { m_batchLimit = std::max(1, files); }

    void start();
    // SIGINT or SIGTERM: the running file and those ahead of it are abandoned whole (their temporaries
    // removed, their claims given up), what finished stays; done(128 + signal).
    void interrupt(int signal);

    const QList<LoteResult>& results() const { return m_results; }
    // Files whose MP3 is the work the encoder did ahead of their turn.
    int filesFromAhead() const { return m_fromAhead; }
    // Files the encoder has finished ahead of their turn and holds back until it comes.
    int filesReadyAhead() const;

signals:
    void done(int exitCode);

private:
    struct Entry;
    // Prepares files in order until the queue reaches `position` or no file is left: those refused
    // before encoding are reported, the others claim their MP3 names and go in.
    void fillQueue(int position);
    void entryStarting(int position);
    void entryFinished(int position, const EncodeOutcome& outcome);
    void runFinished();
    void startBatch();  // the next files, or done when none is left
    void finish();
    // The file's result, written once those of the files before it are.
    void report(qsizetype file, LoteResult result);
    void write(const LoteResult& result);
    void showLive();
    void endLive();  // the live line goes; the cursor is at the start of an empty line

    LoteOptions m_options;
    QList<LoteFile> m_files;
    QStringList m_missing;
    TimerFactory& m_timers;
    FILE* m_progress;
    bool m_live;
    FILE* m_report;
    // Destroyed in reverse: the run, then the encoder (which removes unfinished MP3s), then the
    // queue and the claims.
    std::vector<Entry> m_entries;  // by queue position
    std::unique_ptr<BatchQueue> m_queue;
    std::unique_ptr<LameEncoder> m_encoder;
    std::unique_ptr<BatchRun> m_run;
    int m_current = -1;                      // queue position of the entry whose turn it is
    QElapsedTimer m_turn;                    // since its turn came
    qsizetype m_next = 0;                    // the next file to prepare
    batch::OutputNames m_names;              // MP3 paths given out in this run, as the window's batch gives them
    std::map<qsizetype, LoteResult> m_held;  // results waiting for those of earlier files
    qsizetype m_reported = 0;                // the next file whose result is written
    QList<LoteResult> m_results;
    bool m_failed = false;
    bool m_over = false;
    int m_instances = 1;
    int m_batchLimit;
    int m_fromAhead = 0;
    qint64 m_totalBytes = 0;
    qint64 m_doneBytes = 0;    // source bytes of the files that are over
    double m_busySeconds = 0;  // LAME instance-seconds those files took
    QTimer* m_liveTimer = nullptr;
};
