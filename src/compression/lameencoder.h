#pragma once

#include "platform/encodercomponent.h"

#include <QSet>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

// Mp3Enc1 on LAME: opens and reads the WAV with libsndfile, block by block on a worker thread,
// and writes the MP3 through a pending file in the destination folder that takes the
// destination's name only once it is complete. Nothing the program's thread calls here waits
// on the disk or on the worker, except the destructor at the end of the program.
class LameEncoder : public EncoderComponent {
public:
    // Turns the paths the program speaks in into native ones; none means they are native already.
    using PathMapper = std::function<QString(const QString&)>;

    explicit LameEncoder(PathMapper toNative = {});
    ~LameEncoder() override;  // abandons the file in progress and waits for the worker to remove it

    LameEncoder(const LameEncoder&) = delete;
    LameEncoder& operator=(const LameEncoder&) = delete;

    bool setBitRate(qint16 kbps) override;
    bool setOriginal(bool on) override;
    bool setCopyright(bool on) override;
    bool setDownMixOff(bool off) override;
    bool setFiles(const QString& input, QString& output) override;
    bool start() override;
    bool stop() override;
    qint32 status() override;

    EncodeOutcome lastOutcome() const override;

    // Every CBR rate of MPEG-1, 2 and 2.5 layer III; LAME lowers a rate the sample rate cannot carry.
    static bool isValidBitRate(int kbps);
    // The status at start for a file expected to take the given time: the driver ticks every
    // S/20 ms and moves the bar S times, so S = sqrt(20 * ms) fills it in about that time.
    static qint32 startStatusFor(double expectedMs);
    // Channel-seconds of audio this component encodes per second of wall time, as measured on
    // the files it finished in this run, or a default for this class of machine before the first.
    double throughput() const;

    // LAME instances one long file may use at once: one per core unless the environment variable
    // TRAVOLEN_ENCODER_THREADS sets a number (1 keeps every file on one instance).
    void setInstances(unsigned n) { m_instances = n < 1 ? 1 : n; }
    unsigned instances() const { return m_instances; }
    // How many instances the last finished file was encoded by.
    int lastParts() const;

    struct Job;  // one file's work, shared with the worker thread

private:
    // Milliseconds one file took on average in this run, or a default before the first.
    double expectedFileMs() const;
    void joinWorker();

    PathMapper m_toNative;
    int m_bitRate = 160;
    bool m_original = false;
    bool m_copyright = false;
    bool m_downMixOff = false;
    unsigned m_instances = 1;
    QString m_input;
    QString m_output;

    std::thread m_worker;
    std::shared_ptr<Job> m_job;
    std::atomic<bool> m_running{false};
    std::atomic<int> m_startReadsLeft{0};
    std::atomic<qint32> m_startStatus{11};
    QSet<QString> m_cleanedFolders;  // folders whose stale temporaries are gone; used by the worker only

    mutable std::mutex m_mutex;  // guards what follows
    EncodeOutcome m_outcome;
    double m_measuredWork = 0;  // channel-seconds of audio encoded
    double m_measuredWall = 0;  // seconds it took
    int m_filesMeasured = 0;
    int m_lastParts = 1;
};
