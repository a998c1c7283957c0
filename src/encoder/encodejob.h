#pragma once

#include "encoder/lameencoder.h"

#include <QSet>
#include <QString>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

// What running one file came to.
struct JobResult {
    EncodeOutcome outcome;
    double encodedChannelSeconds = 0;  // 0 when no MP3 was made
    int parts = 1;                     // LAME instances the file was encoded by
    bool sameAsOne = true;             // see LameEncoder::lastSameAsOneInstance
    double waitedSeconds = 0;          // spent waiting for its turn, encoding nothing
    double workSeconds = 0;            // on its worker, the waits for its turn left out
    bool fromAhead = false;            // the MP3 is the one made ahead of its turn, not made again at it
};

// One file's work: the settings the component had when the file started, taken over by the worker
// thread, and the stop request it sees within one block.
struct LameEncoder::Job {
    QString input;  // as the program gave them; mapped on the worker
    QString output;
    int bitRate = 160;
    bool original = false;
    bool copyright = false;
    bool downMixOff = false;
    // LAME instances the file may use at once; lowered while it has not begun when files come after it.
    std::atomic<unsigned> instances{1};
    LameEncoder::OutputTamper tamper;
    LameEncoder::WriteWatch writeWatch;
    std::atomic<bool> stopRequested{false};
    // LAME instances the file keeps busy right now: what the encoder counts before it starts another.
    std::atomic<int> instancesInUse{1};
    // Runs on the worker whenever the file lets go of a core (instancesInUse falls, or the file ends),
    // so that the encoder can give the core to the next file without waiting for its driver to ask.
    std::function<void()> freed;
    void release(int inUse)
    {
        instancesInUse.store(inUse);
        if (freed)
            freed();
    }

    // For a file started before the driver reached it: it is encoded and checked, then waits for its
    // turn, and reaches its destination only once the driver has given it to the encoder.
    struct Turn {
        enum class Verdict { Waiting, Adopted, Dropped };
        std::mutex mutex;
        std::condition_variable changed;
        Verdict verdict = Verdict::Waiting;  // guarded by mutex
    };
    std::unique_ptr<Turn> turn;

    std::thread worker;
    std::atomic<bool> running{false};
    JobResult result;  // the worker's, read once running is false

    UpcomingFile file() const { return {input, output, qint16(bitRate), original, copyright, downMixOff}; }
    void requestStop();
    // The driver has reached the file. Should it have to be encoded again, that is on one instance:
    // the encoder may have given the other cores to the files after it.
    void adopt();
    void drop();
};

// The folders whose stale temporaries are gone already, shared by the workers of one encoder.
class SweptFolders {
public:
    // True the first time a folder is named: the caller sweeps it then.
    bool firstVisit(const QString& folder);

private:
    std::mutex m_mutex;
    QSet<QString> m_folders;
};

// One file from start to end, on the worker thread: every disk access happens here. The MP3 is
// decoded back as it is written and takes the destination's name only once it decodes whole, and,
// for a file started ahead of its turn, only once its turn has come and its source and destination
// are still as they were when it began; otherwise it is encoded afresh then.
JobResult runJob(LameEncoder::Job& job, const PathMapper& toNative, SweptFolders& swept);
