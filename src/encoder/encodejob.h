#pragma once

#include "encoder/lameencoder.h"

#include <QSet>
#include <QString>

#include <atomic>

// One file's work: the settings the component had when the file started, taken over by the worker
// thread, and the stop request it sees within one block.
struct LameEncoder::Job {
    QString input;  // as the program gave them; mapped on the worker
    QString output;
    int bitRate = 160;
    bool original = false;
    bool copyright = false;
    bool downMixOff = false;
    unsigned instances = 1;  // LAME instances one file may use at once
    LameEncoder::OutputTamper tamper;
    LameEncoder::WriteWatch writeWatch;
    std::atomic<bool> stopRequested{false};
};

// What running one file came to.
struct JobResult {
    EncodeOutcome outcome;
    double encodedChannelSeconds = 0;  // 0 when no MP3 was made
    int parts = 1;                     // LAME instances the file was encoded by
    bool sameAsOne = true;             // see LameEncoder::lastSameAsOneInstance
};

// One file from start to end, on the worker thread: every disk access happens here. The MP3 is
// decoded back as it is written and takes the destination's name only once it decodes whole.
// `cleanedFolders` are the folders whose stale temporaries are gone already; used by the worker only.
JobResult runJob(LameEncoder::Job& job, const PathMapper& toNative, QSet<QString>& cleanedFolders);
