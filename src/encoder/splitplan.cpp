#include "encoder/splitplan.h"

#include "platform/mp3header.h"

#include <algorithm>
#include <numeric>

namespace {

// Below this much audio (seconds times output channels) the second thread and the frames encoded
// twice cost about what they save (bench_seams on two cores: 8 s of mono already gains a fifth).
constexpr double kMinChannelSeconds = 8.0;
// Frames the second instance needs after its start to agree with the first before the file ends.
constexpr long long kMinSecondFrames = 100;
// LAME's decoder-side overlap, in samples, counted in the stream's length.
constexpr long long kDecoderOverlap = 529;

// The bytes of one frame times the output rate: a frame is this / outRate bytes, plus a padding slot.
long long bytesTimesRate(const SplitShape& shape)
{
    return (shape.mpeg1 ? 144000LL : 72000LL) * shape.kbps;
}

// The frames in which both the padding pattern repeats and a frame boundary falls on a whole source
// frame: the second instance may start at any multiple of it.
long long repeatUnit(const SplitShape& shape)
{
    const long long frac = bytesTimesRate(shape) % shape.outRate;
    const long long padPeriod = frac == 0 ? 1 : shape.outRate / std::gcd(frac, shape.outRate);
    const long long phasePeriod = shape.outRate / std::gcd(shape.outRate, shape.frameSamples * shape.inRate);
    return padPeriod / std::gcd(padPeriod, phasePeriod) * phasePeriod;
}

// Frames too small to hold the Info frame leave LAME without one, and the streams without the frame
// the join relies on.
bool holdsInfoFrame(const SplitShape& shape)
{
    const long long sideInfo = mp3::sideInfoBytes(shape.mpeg1 ? 1 : 2, shape.mono ? 1 : 2);
    return bytesTimesRate(shape) / shape.outRate >= 4 + sideInfo + 160;
}

}  // namespace

bool splitPays(double channelSeconds, unsigned cores)
{
    return cores >= 2 && channelSeconds >= kMinChannelSeconds;
}

std::optional<SplitPlan> planSplit(const SplitShape& shape, long long sourceFrames, unsigned cores)
{
    if (sourceFrames <= 0 || shape.inRate <= 0 || shape.outRate <= 0 || shape.frameSamples <= 0)
        return std::nullopt;
    if (!splitPays(double(sourceFrames) / double(shape.inRate) * shape.channels, cores))
        return std::nullopt;
    // The Info frame's loudness is measured on what LAME analyses, its resampled input when it
    // resamples; that is only reproduced exactly for a source it takes as it is.
    if (shape.inRate != shape.outRate)
        return std::nullopt;
    const long long unit = repeatUnit(shape);
    if (unit > static_cast<long long>(kSplitWindow) / 2 || !holdsInfoFrame(shape))
        return std::nullopt;

    const long long spf = shape.frameSamples;
    const long long outFrames = sourceFrames * shape.outRate / shape.inRate;
    const long long total = (outFrames + shape.encoderDelay + kDecoderOverlap + spf - 1) / spf;
    // The first instance encodes its half plus the 20 to 40 frames it takes to agree; the second
    // reads, seeks and writes more on its own (measured with bench_seams: it ends last by about
    // 5 % of the file's time when both start with half).
    const long long ideal = total / 2 + 20;
    const long long secondFrom = std::max(unit, (ideal + unit / 2) / unit * unit);
    if (total - secondFrom < kMinSecondFrames)
        return std::nullopt;
    SplitPlan plan;
    plan.secondFrom = std::size_t(secondFrom);
    plan.secondInputFrom = secondFrom * spf * shape.inRate / shape.outRate;
    // Exact: secondFrom is a whole number of padding periods.
    plan.bytesBefore = secondFrom * bytesTimesRate(shape) / shape.outRate;
    return plan;
}
