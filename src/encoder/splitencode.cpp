#include "encoder/splitencode.h"

#include "encoder/infoframe.h"
#include "encoder/mp3frames.h"
#include "encoder/pendingfile.h"
#include "encoder/radiogain.h"
#include "encoder/splitjoin.h"
#include "encoder/wavsource.h"
#include "platform/cpustate.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <mutex>
#include <thread>
#include <vector>

namespace splitjoin {

namespace {

// An instance started cold writes the same frames as one that has been running after 20 to 40
// frames on music-like material, but LAME keeps some state far longer (the loudness its masking
// adapts to, the block-type history): frames may agree for a while and part again when the sound
// changes. The comparison starts past the quick part of that warming up...
constexpr std::size_t kWarmFrames = 32;
// ...and the streams are joined only after this many agreeing frames that carry sound; frames of
// near-silence agree whatever state the instances are in, so they neither count nor break a run.
// (With 4 frames of any kind, joins made just before an onset parted again up to 88 frames later.)
constexpr std::size_t kAgreeRun = 16;
// A frame carries sound when the source peaks at least this high (-48 dBFS) in it or the frame before.
constexpr float kSoundPeak = 1.0f / 256;

}  // namespace

void SourcePeaks::add(const float* in, long long frames, int channels, long long from)
{
    for (long long k = 0; k < frames; ++k) {
        const auto stretch = std::size_t((from + k) / m_frameSamples);
        if (stretch < m_first)
            continue;
        if (stretch - m_first >= m_peaks.size())
            m_peaks.resize(stretch - m_first + 1, 0.0f);
        float& peak = m_peaks[stretch - m_first];
        for (int c = 0; c < channels; ++c)
            peak = std::max(peak, std::abs(in[k * channels + c]));
    }
}

bool SourcePeaks::sound(std::size_t index) const
{
    float peak = 0;
    for (std::size_t s = std::max(index, m_first + 1) - 1; s <= index; ++s)
        if (s >= m_first && s - m_first < m_peaks.size())
            peak = std::max(peak, m_peaks[s - m_first]);
    return peak >= kSoundPeak;
}

FirstInstance::FirstInstance(lame_global_flags* lame, WavSource& source, const QString& inputPath,
                             const LameSetup& setup, const SplitPlan& plan, PendingFile& out, long long streamStart,
                             const std::atomic<bool>& stopRequested)
    : m_lame(lame)
    , m_source(source)
    , m_inputPath(inputPath)
    , m_setup(setup)
    , m_plan(plan)
    , m_out(out)
    , m_streamStart(streamStart)
    , m_stopRequested(stopRequested)
    , m_secondFrom(plan.secondFrom)
    , m_encoder(lame, source, setup.outChannels)
    , m_in(std::size_t(kBlockFrames) * std::size_t(source.channels()))
    , m_mp3(kMaxMp3PerBlock)
    , m_runStart(m_secondFrom + kWarmFrames)
    // One instance measures the loudness of everything it encodes; the two measure the whole
    // source between them, so that the Info frame carries the same figure.
    , m_meter(setup.inRate, setup.outChannels, lame_get_scale(lame))
    , m_peaks(lame_get_framesize(lame), m_secondFrom > 0 ? m_secondFrom - 1 : 0)
{
    m_pending.reserve(kWriteChunk + kMaxMp3PerBlock);
}

FirstInstance::~FirstInstance()
{
    stopSecond();
}

bool FirstInstance::startSecond(std::function<void()> done)
{
    try {
        m_second = std::thread([this, done = std::move(done)] {
            platform::clearUpperVectorState();
            runSecond(m_inputPath, m_setup, m_plan, m_out, m_stopRequested, m_shared, m_secondHead, m_secondHeadEnd);
            if (done)
                done();
        });
    } catch (const std::system_error&) {
        return false;
    }
    return true;
}

SplitResult FirstInstance::run()
{
    if (!m_meter.valid())
        return endWith({Kind::NotJoined});
    if (const Outcome decided = encodeUntilDecided(); !decided.ok())
        return endWith(decided);
    if (const Outcome measured = measureAhead(); !measured.ok())
        return endWith(measured);
    // Streams that never agreed could still be joined into a valid stream, but not into the one a
    // single instance writes. The first instance is that single instance: it finishes the file.
    if (!m_exact)
        return finishAlone();
    if (const Outcome waited = waitForSecond(); !waited.ok())
        return endWith(waited);
    if (!spliceReservoir())
        return endWith({Kind::NotJoined});
    if (const Outcome written = writeJoined(); !written.ok())
        return endWith(written);
    if (const Outcome aligned = alignFiller(); !aligned.ok())
        return endWith(aligned);
    if (const Outcome tagged = rewriteInfoFrame(); !tagged.ok())
        return endWith(tagged);
    m_result.kind = Kind::Done;
    m_result.fillerDiffers = m_fillerDiffers;
    m_result.framesRead = m_plan.secondInputFrom + m_shared.framesRead;
    m_result.cleanedSamples = m_source.cleanedSamples() + m_shared.cleaned;
    return m_result;
}

SplitResult FirstInstance::endWith(Outcome outcome)
{
    stopSecond();
    m_result.kind = outcome.kind;
    m_result.writeErrno = outcome.writeErrno;
    return m_result;
}

void FirstInstance::stopSecond()
{
    if (!m_second.joinable())
        return;
    {
        std::lock_guard lock(m_shared.mutex);
        m_shared.abandoned = true;
        m_shared.changed.notify_all();
    }
    m_second.join();
}

Outcome FirstInstance::secondFailure()
{
    std::lock_guard lock(m_shared.mutex);
    if (m_shared.secondFailed())
        return {m_shared.failure, m_shared.writeErrno};
    return {};
}

Outcome FirstInstance::encodeUntilDecided()
{
    while (!m_decided) {
        if (m_stopRequested.load(std::memory_order_relaxed))
            return {Kind::Stopped};
        if (const Outcome second = secondFailure(); !second.ok())
            return second;
        const long long got = m_source.read(m_in.data(), kBlockFrames);
        if (got <= 0)
            return m_source.readFailed() ? Outcome{Kind::ReadFailed} : Outcome{};
        const std::size_t firstNew = m_frames.frameCount();
        if (const Outcome encoded = encodeBlock(got); !encoded.ok())
            return encoded;
        // Once the second instance knows where its frames go, it need never wait for this one.
        if (m_published) {
            if (const Outcome measured = measureAhead(); !measured.ok())
                return measured;
        }
        for (std::size_t i = std::max(firstNew, m_secondFrom); i < m_frames.frameCount() && !m_decided; ++i) {
            if (const Outcome compared = compareFrame(i); !compared.ok())
                return compared;
        }
        if (!m_decided) {
            if (const int err = writeSettledBytes())
                return {Kind::WriteFailed, err};
        }
    }
    return {};
}

int FirstInstance::encodeToPending(long long got)
{
    m_read += got;
    if (m_measuring)
        m_encoder.measure(m_meter, m_in.data(), int(got));
    const int n = m_encoder.encode(m_in.data(), int(got), m_mp3.data(), int(m_mp3.size()));
    if (n >= 0)
        m_pending.insert(m_pending.end(), m_mp3.data(), m_mp3.data() + n);
    return n;
}

Outcome FirstInstance::encodeBlock(long long got)
{
    m_peaks.add(m_in.data(), got, m_source.channels(), m_read);
    const int n = encodeToPending(got);
    if (n < 0)
        return {Kind::EncodeFailed};
    if (!m_frames.add(m_mp3.data(), std::size_t(n)))
        return {Kind::NotJoined};
    if (!m_published && m_frames.frameCount() > 0) {
        m_published = true;
        std::lock_guard lock(m_shared.mutex);
        m_shared.secondFileBase = m_streamStart + static_cast<long long>(m_frames.leadingBytes()) + m_plan.bytesBefore;
        m_shared.changed.notify_all();
    }
    return {};
}

Outcome FirstInstance::compareFrame(std::size_t i)
{
    const auto& f = m_frames.frame(i);
    m_own.push_back({f.offset, f.info, f.mainDataBegin, f.contentHash, m_peaks.sound(i), f.fillerPhase});
    const std::size_t inSecond = i - m_secondFrom;  // the same frame's index in the second stream
    if (inSecond < kWarmFrames)
        return {};
    Mark theirs{};
    {
        std::unique_lock lock(m_shared.mutex);
        m_shared.changed.wait(lock, [&] { return m_shared.marks.size() > inSecond || m_shared.finished; });
        if (m_shared.marks.size() <= inSecond) {
            if (m_shared.secondFailed())
                return {m_shared.failure, m_shared.writeErrno};
            m_decided = true;  // their stream ended before the two agreed
            return {};
        }
        theirs = m_shared.marks[inSecond];
    }
    if (theirs.hash != f.contentHash) {
        m_agreeingSoundFrames = 0;
        m_runStart = i + 1;
    } else if (m_own.back().sound && ++m_agreeingSoundFrames == kAgreeRun) {
        m_join = m_runStart;
        m_exact = true;
        m_decided = true;
    } else if (inSecond + 1 >= kSplitWindow) {
        m_decided = true;
    }
    return {};
}

int FirstInstance::writeSettledBytes()
{
    const std::size_t count = m_frames.frameCount();
    std::size_t settled = m_pendingAt;
    if (count > 0 && count - 1 < m_secondFrom) {
        // Everything before the last complete frame can be written now. A block that completed
        // no new frame (a source resampled far down) leaves the last frame forgotten already,
        // and everything up to its end written.
        if (count - 1 >= m_frames.firstKept()) {
            const auto& last = m_frames.frame(count - 1);
            settled = last.offset + std::size_t(last.info.bytes);
        }
    } else if (count > m_secondFrom) {
        settled = m_own.empty() ? m_pendingAt : m_own.front().offset;
    }
    if (m_pending.size() >= kWriteChunk || count > m_secondFrom) {
        if (const int err = flushBefore(std::max(settled, m_pendingAt)))
            return err;
    }
    m_frames.forgetBefore(count > m_secondFrom ? std::max(m_secondFrom, count - 1) : count);
    return 0;
}

int FirstInstance::flushBefore(std::size_t end)
{
    if (end <= m_pendingAt)
        return 0;
    const std::size_t n = end - m_pendingAt;
    if (!m_out.write(reinterpret_cast<const char*>(m_pending.data()), qint64(n)))
        return m_out.savedErrno() ? m_out.savedErrno() : EIO;
    m_pending.erase(m_pending.begin(), m_pending.begin() + std::ptrdiff_t(n));
    m_pendingAt = end;
    return 0;
}

SplitResult FirstInstance::finishAlone()
{
    stopSecond();
    if (const Outcome measured = measureUntil(m_read); !measured.ok())
        return endWith(measured);
    m_measuring = true;
    if (const Outcome encoded = encodeRestAlone(); !encoded.ok())
        return endWith(encoded);
    if (const Outcome tagged = writeAloneInfoFrame(); !tagged.ok())
        return endWith(tagged);
    m_result.kind = Kind::Done;
    m_result.parts = 1;
    m_result.framesRead = m_read;
    m_result.cleanedSamples = m_source.cleanedSamples() + m_source.cleanedPastLimit();
    return m_result;
}

Outcome FirstInstance::encodeRestAlone()
{
    for (;;) {
        if (m_stopRequested.load(std::memory_order_relaxed))
            return {Kind::Stopped};
        if (m_pending.size() >= kWriteChunk) {
            if (const int err = flushBefore(m_pendingAt + m_pending.size()))
                return {Kind::WriteFailed, err};
        }
        const long long got = m_source.read(m_in.data(), kBlockFrames);
        if (got <= 0)
            break;
        if (encodeToPending(got) < 0)
            return {Kind::EncodeFailed};
    }
    if (m_stopRequested.load())
        return {Kind::Stopped};
    if (m_source.readFailed() || m_read < m_source.frames())
        return {Kind::ReadFailed};
    const int tail = lame_encode_flush(m_lame, m_mp3.data(), int(m_mp3.size()));
    if (tail < 0)
        return {Kind::EncodeFailed};
    m_pending.insert(m_pending.end(), m_mp3.data(), m_mp3.data() + tail);
    if (const int err = flushBefore(m_pendingAt + m_pending.size()))
        return {Kind::WriteFailed, err};
    return {};
}

Outcome FirstInstance::writeAloneInfoFrame()
{
    const std::size_t streamEnd = m_pendingAt;
    infoframe::Frame tag{};
    const std::optional<infoframe::Layout> layout =
        infoframe::fromLame(m_lame, tag, m_frames.leadingBytes(), m_meter.finish());
    // Nothing of the second stream may be left past this one's end.
    char past = 0;
    if (!layout || m_out.readAt(m_streamStart + qint64(streamEnd), &past, 1))
        return {Kind::NotJoined};
    infoframe::seal(tag, *layout);
    if (!m_out.writeAt(m_streamStart, reinterpret_cast<const char*>(tag.data()), qint64(m_frames.leadingBytes())))
        return {Kind::WriteFailed, m_out.savedErrno()};
    return {};
}

Outcome FirstInstance::measureAhead()
{
    if (m_handedOver)
        return {};
    m_handedOver = true;
    if (!m_ahead.open(m_inputPath))
        return {Kind::ReadFailed};
    if (const Outcome measured = measureUntil(meterHandover(m_plan, m_source.frames())); !measured.ok())
        return measured;
    std::lock_guard lock(m_shared.mutex);
    m_shared.meter = m_meter;
    m_shared.changed.notify_all();
    return {};
}

Outcome FirstInstance::measureUntil(long long until)
{
    std::vector<float> block(m_in.size());
    while (m_meterAt < until) {
        if (m_stopRequested.load(std::memory_order_relaxed))
            return {Kind::Stopped};
        const long long got = m_ahead.read(block.data(), std::min<long long>(kBlockFrames, until - m_meterAt));
        if (got <= 0)
            return {Kind::ReadFailed};
        m_encoder.measure(m_meter, block.data(), int(got));
        m_meterAt += got;
    }
    return {};
}

}  // namespace splitjoin

using splitjoin::FirstInstance;
using splitjoin::Kind;

std::optional<SplitPlan> planSplit(lame_global_flags* lame, long long sourceFrames, unsigned cores)
{
    SplitShape shape;
    shape.inRate = lame_get_in_samplerate(lame);
    shape.outRate = lame_get_out_samplerate(lame);
    shape.frameSamples = lame_get_framesize(lame);
    shape.channels = lame_get_num_channels(lame);
    shape.mono = shape.channels == 1 || lame_get_mode(lame) == MONO;
    shape.mpeg1 = lame_get_version(lame) == 1;
    shape.kbps = lame_get_brate(lame);
    shape.encoderDelay = lame_get_encoder_delay(lame);
    return planSplit(shape, sourceFrames, cores);
}

SplitResult encodeSplit(lame_global_flags* first, WavSource& source, const QString& inputPath, const LameSetup& setup,
                        const SplitPlan& plan, PendingFile& out, long long streamStart,
                        const std::atomic<bool>& stopRequested, std::function<void()> secondDone)
{
    source.countCleanedBefore(plan.secondInputFrom);
    FirstInstance instance(first, source, inputPath, setup, plan, out, streamStart, stopRequested);
    if (!instance.startSecond(std::move(secondDone))) {
        SplitResult r;
        r.kind = Kind::NotJoined;
        return r;
    }
    return instance.run();
}
