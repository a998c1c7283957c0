#pragma once

#include "encoder/lameblocks.h"
#include "encoder/splitplan.h"

#include <QString>

#include <atomic>
#include <cstddef>
#include <functional>
#include <optional>

class PendingFile;
class WavSource;

// One file encoded by two LAME instances at once, one per core. The second instance starts at a
// frame where the padding pattern repeats, so once its state has caught up it writes exactly the
// frames a single instance would. The first instance goes on past that frame until the two agree
// frame for frame, bit reservoir included, over a run of frames with sound long enough for LAME's
// slower state to have caught up too; there the streams are joined. The filler bits LAME writes in
// the room frames leave alternate with a phase each instance carries from its own start: the second
// stream's are rewritten in the phase the first has at the join. The Info frame is the one a single
// instance writes: counts, seek table, checksums, and the loudness measured over the whole source. Should they never agree, nothing is joined: the first
// instance, a single instance over the file from its start, finishes the file alone.
// Sources LAME resamples are never split (the loudness is measured on the resampled sound).

// Where to split a source of `sourceFrames` frames for the LAME instance `lame` (initialised,
// nothing encoded yet); nothing when one instance is the better choice (see splitplan.h).
std::optional<SplitPlan> planSplit(lame_global_flags* lame, long long sourceFrames, unsigned cores);

struct SplitResult {
    enum class Kind {
        Done,  // the stream is in the file, Info frame included
        Stopped,
        ReadFailed,
        WriteFailed,  // writeErrno says why
        EncodeFailed,
        NotJoined,  // nothing usable was written: encode the file again in one piece
    };
    Kind kind = Kind::Done;
    int writeErrno = 0;
    long long framesRead = 0;
    std::size_t cleanedSamples = 0;
    int parts = 2;  // 1 when the streams never agreed and the first instance finished the file alone
    // Joined streams whose filler bits (the stuffing LAME writes where a frame leaves room, which
    // decoders skip) could not be brought into one phase, not being laid out as LAME lays them out:
    // the file decodes exactly as one instance's, but differs from it in those bits (and so in the
    // Info frame's music checksum).
    bool fillerDiffers = false;
};

// Encodes `source` (open, nothing read yet) with `first` (from newLame(setup)) and a second instance
// of its own, which reads the file again from `inputPath`. The stream goes to `out` from
// `streamStart` on (after the ID3 tag). `secondDone`, when given, runs on the second instance's thread
// once that instance has ended, while the first may still be encoding: its core is free from then on.
SplitResult encodeSplit(lame_global_flags* first, WavSource& source, const QString& inputPath, const LameSetup& setup,
                        const SplitPlan& plan, PendingFile& out, long long streamStart,
                        const std::atomic<bool>& stopRequested, std::function<void()> secondDone = {});
