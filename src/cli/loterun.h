#pragma once

#include "batch/batchrules.h"
#include "cli/options.h"
#include "cli/sources.h"

#include <QElapsedTimer>
#include <QObject>

#include <cstdio>
#include <memory>
#include <vector>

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

// The console's batch: the files, a few at once (one BatchRun with its own encoder for each), each
// MP3 under a name claimed in the output tree, reported as it ends. Done when every file is.
class LoteRun : public QObject {
    Q_OBJECT
public:
    // progress and report are where the progress lines and the JSON lines go (null: nowhere);
    // liveProgress keeps one line up to date instead of writing a line per file.
    LoteRun(const LoteOptions& options, const Collected& files, TimerFactory& timers, FILE* progress, bool liveProgress,
            FILE* report, QObject* parent = nullptr);
    ~LoteRun() override;

    void start();
    // SIGINT or SIGTERM: the files under way are abandoned whole (their temporaries removed, their
    // claims given up), what finished stays; done(128 + signal).
    void interrupt(int signal);

    const QList<LoteResult>& results() const { return m_results; }

signals:
    void done(int exitCode);

private:
    struct Lane;
    void startNext(Lane& lane);
    void entryFinished(Lane& lane, const EncodeOutcome& outcome);
    void record(LoteResult result);
    void showLive();
    void endLive();  // the live line goes; the cursor is at the start of an empty line
    void finishIfIdle();

    LoteOptions m_options;
    QList<LoteFile> m_files;
    QStringList m_missing;
    TimerFactory& m_timers;
    FILE* m_progress;
    bool m_live;
    FILE* m_report;
    std::vector<std::unique_ptr<Lane>> m_lanes;
    qsizetype m_next = 0;        // the next file to start
    batch::OutputNames m_names;  // MP3 paths given out in this run, as the window's batch gives them
    QList<LoteResult> m_results;
    bool m_failed = false;
    bool m_over = false;
    int m_cores = 1;
    qint64 m_totalBytes = 0;
    qint64 m_doneBytes = 0;    // source bytes of the files that are over
    double m_busySeconds = 0;  // encoding time those files took
    QElapsedTimer m_clock;
    QTimer* m_liveTimer = nullptr;
};
