#pragma once

#include "platform/pathmapper.h"

#include "encoder/encodespeed.h"
#include "platform/audiolength.h"
#include "platform/encodercomponent.h"

#include <QList>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

class PendingFile;
struct JobResult;
class QObject;
class SweptFolders;

// Mp3Enc1 on LAME: opens and reads the WAV with libsndfile, block by block on a worker thread,
// and writes the MP3 through a pending file in the destination folder that takes the
// destination's name only once it is complete. Nothing the program's thread calls here waits
// on the disk or on the worker, except the destructor at the end of the program.
//
// Told the files that follow (setUpcoming), it starts the next ones on the cores the current file
// leaves free, each on one instance into a pending file of its own, never more instances at once
// than it has. A file started ahead reaches its destination only once it is given with the same
// files and settings and it is its turn; anything else throws that work away.
class LameEncoder : public EncoderComponent {
public:
    // With hints, the progress bar is sized on each file's own length, and how fast this machine
    // encodes is measured in the background from construction on; without, on the files done so far.
    // `instances` is how many LAME instances one long file may use at once; 0 means one per core.
    explicit LameEncoder(PathMapper toNative = {}, const AudioLengthHints* hints = nullptr, unsigned instances = 0);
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
    void setUpcoming(const QList<UpcomingFile>& files) override;

    // Every CBR rate of MPEG-1, 2 and 2.5 layer III; LAME lowers a rate the sample rate cannot carry.
    static bool isValidBitRate(int kbps);
    // The three statuses read right after start, for a file expected to take the given time. The
    // driver ticks every tick/20 ms and moves the bar one step per tick up to bar, so the bar fills in
    // about that time. Ticks come at 20 ms or more (faster ones cost the user-interface thread real
    // work for nothing a person can see), and slower for very long files, so that bar, which the
    // driver narrows to 16 bits on every tick, stays within 32767.
    struct StartStatus {
        qint32 tick;  // first read
        qint32 bar;   // second and third reads, and every read while the file runs
    };
    static StartStatus startStatusFor(double expectedMs);
    // Channel-seconds of audio this component encodes per second of wall time on this machine: the
    // calibration and the files finished in this run together. 0 while nothing has been measured.
    // The calibration started with the encoder has finished (or could not run).
    bool calibrated() const;
    double throughput() const;
    // How long encoding a file of this length should take, in ms; 0 while nothing has been measured.
    double expectedEncodeMs(const AudioLength& length) const;

    // LAME instances one long file may use at once (1 keeps every file on one instance).
    void setInstances(unsigned n) { m_instances = n < 1 ? 1 : n; }
    unsigned instances() const { return m_instances; }
    // Files started ahead of their turn and not yet given, whether running or done.
    int filesAhead() const { return int(m_ahead.size()); }
    // Those of them that are done and wait for their turn on no core.
    int filesReadyAhead() const;
    // How many instances the last finished file was encoded by.
    int lastParts() const;
    // Whether the last finished file is byte for byte what one instance writes. Only a file joined
    // from two streams whose filler bits (stuffing, which decoders skip) alternate in opposite phases
    // is not; it decodes exactly as one instance's.
    bool lastSameAsOneInstance() const;
    // How long the last finished file kept its worker busy, in seconds: its waits for its turn left out,
    // so a file done ahead counts the time it was encoded, not the time since the driver reached it.
    double lastWorkSeconds() const;
    // Whether the last finished file's MP3 is the one made ahead of its turn (nothing had changed), not
    // one made again at it.
    bool lastFromAhead() const;

    // For tests: runs on the worker after each encoding of a file is written and before it is
    // decoded back (attempt 0 first), so that a test can spoil it as a faulty join or disk would.
    using OutputTamper = std::function<void(PendingFile& mp3, unsigned attempt)>;
    void setOutputTamper(OutputTamper tamper) { m_tamper = std::move(tamper); }
    // For tests: runs on whichever thread writes part of the MP3, after each write, so that a test
    // can count how far the encoding goes, or hold it where it is until a stop is asked for.
    using WriteWatch = std::function<void(const std::atomic<bool>& stopRequested)>;
    void setWriteWatch(WriteWatch watch) { m_writeWatch = std::move(watch); }

    struct Job;  // one file's work, shared with the worker thread

private:
    std::shared_ptr<Job> newJob(const UpcomingFile& file, unsigned instances) const;
    bool launch(const std::shared_ptr<Job>& job);
    // Starts files ahead while instances are free; joins the workers of files thrown away that are done.
    void schedule();
    // Whether the file at `input`, given now, should have every instance, with what is told to follow.
    bool mayTakeEveryInstance(const QString& input) const;
    void dropAhead(std::size_t index);
    void reap(bool wait);
    // From a worker that has let go of a core: schedule() runs soon on the encoder's own thread.
    void wake();
    // What the last finished file came to: m_job once it is over, else the file before it.
    const JobResult& lastResult() const;

    PathMapper m_toNative;
    const AudioLengthHints* m_hints;
    int m_bitRate = 160;
    bool m_original = false;
    bool m_copyright = false;
    bool m_downMixOff = false;
    unsigned m_instances = 1;
    OutputTamper m_tamper;
    WriteWatch m_writeWatch;
    QString m_input;
    QString m_output;

    EncodeSpeed m_speed;
    std::shared_ptr<Job> m_job;                   // the file given last
    std::vector<std::shared_ptr<Job>> m_ahead;    // files started ahead of their turn
    std::vector<std::shared_ptr<Job>> m_leaving;  // files thrown away whose workers may still run
    QList<UpcomingFile> m_upcoming;
    std::unique_ptr<SweptFolders> m_swept;
    // Lives on the thread that made the encoder: workers post schedule() to it. Its events go with it.
    std::unique_ptr<QObject> m_wake;
    std::atomic<bool> m_wakePosted{false};
    std::atomic<int> m_startReadsLeft{0};
    std::atomic<qint32> m_tickStatus{400};
    std::atomic<qint32> m_barStatus{1};
    std::thread m_calibration;
    std::atomic<bool> m_calibrationStop{false};
    EncodeOutcome m_outcome;          // when no file could be started
    std::shared_ptr<Job> m_previous;  // the file before m_job, finished and joined
};
