#pragma once

#include "encoder/lameblocks.h"
#include "encoder/mp3frames.h"
#include "encoder/radiogain.h"
#include "encoder/splitencode.h"

#include <QString>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

class PendingFile;
class WavSource;

// The two instances of a split encode (splitencode.h) and what they share.
namespace splitjoin {

// Bytes gathered before a write: a few writes per second of work, little memory for two instances.
constexpr std::size_t kWriteChunk = 256 * 1024;

using Kind = SplitResult::Kind;

// The loudness analysis is one filter over the whole source, whose state at any point depends on
// every sample before it, to the last bit of its float arithmetic: no meter started later ever
// reaches the same state. So the first instance measures the source up to this frame (a whole
// block, as LAME gets its calls) once its first block is encoded, and hands its meter over; the
// second measures on from there, its own part, while it encodes. Each core does half the
// measuring, and neither is left measuring alone at the end.
inline long long meterHandover(const SplitPlan& plan, long long sourceFrames)
{
    const long long blocks = (plan.secondInputFrom + kBlockFrames - 1) / kBlockFrames;
    return std::min(blocks * kBlockFrames, sourceFrames);
}

// How a step ended: Done to go on.
struct Outcome {
    Kind kind = Kind::Done;
    int writeErrno = 0;
    bool ok() const { return kind == Kind::Done; }
};

// What the second instance tells the first about its frames.
struct Mark {
    std::size_t offset;  // in its own stream
    mp3::FrameInfo info;
    int mainDataBegin;
    std::uint64_t hash;
    bool sound;        // carries sound (the first instance's own frames only)
    bool fillerPhase;  // see FrameStream::Frame::fillerPhase
};

struct Shared {
    std::mutex mutex;
    std::condition_variable changed;

    // From the second instance.
    std::vector<Mark> marks;  // its first kSplitWindow frames
    bool finished = false;
    Kind failure = Kind::Done;
    int writeErrno = 0;
    std::size_t frames = 0;          // all of them, once finished
    std::size_t streamBytes = 0;     // its stream, placeholder included
    std::size_t lead = 0;            // its placeholder
    int endPadding = -1;             // from its Info frame
    unsigned char lastModeByte = 0;  // the fourth header byte of its last frame
    long long framesRead = 0;
    std::size_t cleaned = 0;
    int radioGain = 0;  // over the whole source

    // The first instance's meter, from the start of the source to meterHandover(), until the second
    // takes it.
    std::optional<RadioGainMeter> meter;

    // From the first instance.
    long long secondFileBase = -1;  // where its first frame goes in the file
    bool abandoned = false;

    // With the mutex held: the second instance has given up.
    bool secondFailed() const { return finished && failure != Kind::Done; }
};

// The second instance, on a thread of its own: from plan.secondInputFrom to the end of the file. Its
// first kSplitWindow frames are kept in `head` (up to `headEnd`) for the join and described to the
// first instance in `shared`; the rest goes straight to the file, where the first instance says its
// stream will start.
void runSecond(const QString& inputPath, const LameSetup& setup, const SplitPlan& plan, PendingFile& out,
               const std::atomic<bool>& stopRequested, Shared& shared, std::vector<unsigned char>& head,
               std::size_t& headEnd);

// The source's peak over each stretch of one frame's samples, from stretch `first` on.
class SourcePeaks {
public:
    SourcePeaks(long long frameSamples, std::size_t first)
        : m_frameSamples(frameSamples)
        , m_first(first)
    {}
    void add(const float* in, long long frames, int channels, long long from);
    // Whether MP3 frame `index` (encoder delay and overlap included) carries sound.
    bool sound(std::size_t index) const;

private:
    long long m_frameSamples;
    std::size_t m_first;
    std::vector<float> m_peaks;
};

// The first instance: from the start of the file until the streams agree, or cannot any more; then
// either the join (this stream up to the join, the second's from there on, and the Info frame of the
// whole) or, when they never agreed, the rest of the file alone.
class FirstInstance {
public:
    FirstInstance(lame_global_flags* lame, WavSource& source, const QString& inputPath, const LameSetup& setup,
                  const SplitPlan& plan, PendingFile& out, long long streamStart,
                  const std::atomic<bool>& stopRequested);
    ~FirstInstance();
    FirstInstance(const FirstInstance&) = delete;
    FirstInstance& operator=(const FirstInstance&) = delete;

    // False when no thread could be had for the second instance. `done` runs on its thread as it ends.
    bool startSecond(std::function<void()> done = {});

    SplitResult run();

private:
    SplitResult endWith(Outcome outcome);

    // Tells the second instance to give up, unless it has been waited for already.
    void stopSecond();

    Outcome secondFailure();

    // Until the join is decided: the streams agreed (m_exact), their stream ended or the window of
    // its frames is used up without agreeing, or the source ended first.
    Outcome encodeUntilDecided();

    // Measures the source up to meterHandover() and hands the meter to the second instance, once.
    Outcome measureAhead();
    // The meter on to source frame `until`, by the source read again: up to meterHandover() for
    // the second instance, or, when this instance is to finish the file alone, on to where it has
    // read.
    Outcome measureUntil(long long until);

    // Counts, measures (once the file is this instance's alone) and encodes the `got` source frames
    // read; LAME's result: the bytes added to the pending ones, or negative on failure.
    int encodeToPending(long long got);
    // The same, with the frames found in this stream and its file place told to the second instance.
    Outcome encodeBlock(long long got);

    // Frame `i` of this stream, from where the second starts: kept, and once past the warming up,
    // compared with the second stream's frame of the same number.
    Outcome compareFrame(std::size_t i);

    // Bytes before the second's first frame go to the file as they come; from there on they wait
    // for the join. Returns an errno.
    int writeSettledBytes();

    // Writes the pending bytes up to stream offset `end`; returns an errno.
    int flushBefore(std::size_t end);

    // The file by this instance alone, from where it is to the end, over whatever the second wrote
    // (its frames lie where this stream's frames of the same number do, and end where this ends).
    SplitResult finishAlone();

    Outcome encodeRestAlone();

    Outcome writeAloneInfoFrame();

    // The second instance goes on to the end of the file; nothing more is needed from this one.
    Outcome waitForSecond();

    // The slot bytes the second stream's frame at the join points back to replace the end of this
    // stream's free room, which this stream's own frames before the join never use.
    bool spliceReservoir();

    // This stream up to the join, then the second stream's head from the join on (the rest of it
    // is in the file already).
    Outcome writeJoined();

    // The second stream's filler bits, from the join on, in the phase this stream has there, so
    // that the file is the one a single instance writes; when they cannot be read as LAME's
    // filler, they stay as they are and the result says so.
    Outcome alignFiller();
    std::size_t joinedBytes() const;

    // The Info frame: the first instance's, with the whole stream's counts.
    Outcome rewriteInfoFrame();

    // The music checksum covers every byte after the Info frame, read back as the file now holds it.
    std::optional<std::uint16_t> musicCrc(std::size_t from, std::size_t to) const;

    lame_global_flags* const m_lame;
    WavSource& m_source;
    const QString& m_inputPath;
    const LameSetup& m_setup;
    const SplitPlan& m_plan;
    PendingFile& m_out;
    const long long m_streamStart;
    const std::atomic<bool>& m_stopRequested;
    const std::size_t m_secondFrom;  // the first frame the second instance encodes

    Shared m_shared;
    std::vector<unsigned char> m_secondHead;
    std::size_t m_secondHeadEnd = 0;
    std::thread m_second;

    BlockEncoder m_encoder;
    std::vector<float> m_in;
    std::vector<unsigned char> m_mp3;
    mp3::FrameStream m_frames{true};
    std::vector<unsigned char> m_pending;  // bytes not yet in the file, from stream offset m_pendingAt
    std::size_t m_pendingAt = 0;
    std::vector<Mark> m_own;  // this stream's frames from m_secondFrom on
    bool m_published = false;
    std::size_t m_agreeingSoundFrames = 0;  // frames with sound in the current run of agreeing frames
    std::size_t m_runStart;
    std::size_t m_join = 0;
    bool m_exact = false;
    bool m_decided = false;
    bool m_fillerDiffers = false;
    long long m_read = 0;
    RadioGainMeter m_meter;
    WavSource m_ahead;  // the source as the meter reads it
    long long m_meterAt = 0;
    bool m_handedOver = false;
    bool m_measuring = false;  // while encoding
    SourcePeaks m_peaks;
    int m_radioGain = 0;
    SplitResult m_result;
};

}  // namespace splitjoin
