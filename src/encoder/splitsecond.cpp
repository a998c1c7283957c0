#include "encoder/splitjoin.h"

#include "encoder/infoframe.h"
#include "encoder/pendingfile.h"
#include "encoder/radiogain.h"
#include "encoder/wavsource.h"

#include <algorithm>
#include <optional>

namespace splitjoin {

namespace {

// See runSecond(); each step says how it ended, and the first failure ends the instance.
class SecondInstance {
public:
    SecondInstance(const QString& inputPath, const LameSetup& setup, const SplitPlan& plan, PendingFile& out,
                   const std::atomic<bool>& stopRequested, Shared& shared, std::vector<unsigned char>& head,
                   std::size_t& headEnd)
        : m_inputPath(inputPath)
        , m_setup(setup)
        , m_plan(plan)
        , m_out(out)
        , m_stopRequested(stopRequested)
        , m_shared(shared)
        , m_head(head)
        , m_headEnd(headEnd)
    {}

    void run()
    {
        if (!m_source.open(m_inputPath) || !m_source.seek(m_plan.secondInputFrom))
            return finish({Kind::ReadFailed});
        m_meterAt = meterHandover(m_plan, m_source.frames());
        if (!m_measured.open(m_inputPath) || !m_measured.seek(m_meterAt))
            return finish({Kind::ReadFailed});
        m_lame = newLame(m_setup);
        if (!m_lame)
            return finish({Kind::EncodeFailed});
        m_encoder.emplace(m_lame.get(), m_source, m_setup.outChannels);
        m_in.resize(std::size_t(kBlockFrames) * std::size_t(m_source.channels()));
        m_mp3.resize(kMaxMp3PerBlock);
        m_measureBlock.resize(m_in.size());
        m_direct.reserve(kWriteChunk + kMaxMp3PerBlock);
        if (const Outcome encoded = encodeToEnd(); !encoded.ok())
            return finish(encoded);
        if (const Outcome flushed = flushEnd(); !flushed.ok())
            return finish(flushed);
        reportEnd();
    }

private:
    void finish(Outcome outcome)
    {
        std::lock_guard lock(m_shared.mutex);
        m_shared.failure = outcome.kind;
        m_shared.writeErrno = outcome.writeErrno;
        m_shared.finished = true;
        m_shared.changed.notify_all();
    }

    bool abandoned()
    {
        std::lock_guard lock(m_shared.mutex);
        return m_shared.abandoned;
    }

    Outcome encodeToEnd()
    {
        for (;;) {
            if (m_stopRequested.load(std::memory_order_relaxed))
                return {Kind::Stopped};
            if (abandoned())
                return {Kind::NotJoined};
            const long long got = m_source.read(m_in.data(), kBlockFrames);
            if (got <= 0)
                return {};
            m_read += got;
            const int n = m_encoder->encode(m_in.data(), int(got), m_mp3.data(), int(m_mp3.size()));
            if (n < 0)
                return {Kind::EncodeFailed};
            if (!consume(m_mp3.data(), n))
                return {Kind::NotJoined};
            if (m_direct.size() >= kWriteChunk) {
                if (const int err = writeDirect())
                    return {err < 0 ? Kind::NotJoined : Kind::WriteFailed, err};
            }
            // Two blocks measured for each one encoded: what was encoded before the meter came is
            // measured while the encoding goes on, not all at the end.
            if (takeMeter(false)) {
                if (const Outcome measured = measure(2); !measured.ok())
                    return measured;
            }
        }
    }

    // The first instance's meter, once it has measured up to where this part's measuring starts;
    // with `wait`, until then (false if it gave up first).
    bool takeMeter(bool wait)
    {
        if (m_meter)
            return true;
        std::unique_lock lock(m_shared.mutex);
        if (wait)
            m_shared.changed.wait(lock, [&] { return m_shared.meter || m_shared.abandoned; });
        if (!m_shared.meter)
            return false;
        m_meter.emplace(std::move(*m_shared.meter));
        m_shared.meter.reset();
        return true;
    }

    // Up to `blocks` more blocks of the source into the meter, all the rest with -1.
    Outcome measure(int blocks)
    {
        const long long end = m_source.frames();
        for (int i = 0; i != blocks && m_meterAt < end; ++i) {
            if (m_stopRequested.load(std::memory_order_relaxed))
                return {Kind::Stopped};
            if (abandoned())
                return {Kind::NotJoined};
            const long long got =
                m_measured.read(m_measureBlock.data(), std::min<long long>(kBlockFrames, end - m_meterAt));
            if (got <= 0)
                return {Kind::ReadFailed};
            m_encoder->measure(*m_meter, m_measureBlock.data(), int(got));
            m_meterAt += got;
        }
        return {};
    }

    // LAME's last frames, and every byte not yet in the file.
    Outcome flushEnd()
    {
        if (m_stopRequested.load())
            return {Kind::Stopped};
        if (m_source.readFailed() || m_plan.secondInputFrom + m_read < m_source.frames())
            return {Kind::ReadFailed};
        const int tail = lame_encode_flush(m_lame.get(), m_mp3.data(), int(m_mp3.size()));
        if (tail < 0)
            return {Kind::EncodeFailed};
        if (!consume(m_mp3.data(), tail) || !m_frames.complete())
            return {Kind::NotJoined};
        if (!takeMeter(true))
            return {Kind::NotJoined};
        if (const Outcome measured = measure(-1); !measured.ok())
            return measured;
        m_radioGain = m_meter->finish();
        if (!m_headDone)
            m_headEnd = m_head.size();
        if (const int err = writeDirect())
            return {err < 0 ? Kind::NotJoined : Kind::WriteFailed, err};
        return {};
    }

    // The bytes past the head, once the first instance has said where the stream goes: 0, an errno,
    // or -1 when the first instance gave up waiting.
    int writeDirect()
    {
        if (m_direct.empty())
            return 0;
        if (m_fileBase < 0) {
            std::unique_lock lock(m_shared.mutex);
            m_shared.changed.wait(lock, [&] { return m_shared.secondFileBase >= 0 || m_shared.abandoned; });
            if (m_shared.abandoned)
                return -1;
            m_fileBase = m_shared.secondFileBase;
        }
        const qint64 at = m_fileBase + qint64(m_directAt - m_frames.leadingBytes());
        const int err =
            m_out.writeAtFromAnyThread(at, reinterpret_cast<const char*>(m_direct.data()), qint64(m_direct.size()));
        m_directAt += m_direct.size();
        m_direct.clear();
        return err;
    }

    // New bytes from LAME: false once they stop making sense as frames.
    bool consume(const unsigned char* p, int n)
    {
        const std::size_t before = m_frames.frameCount();
        if (!m_frames.add(p, std::size_t(n)))
            return false;
        if (m_frames.frameCount() > before)
            m_lastModeByte = m_frames.lastHeader()[3];
        if (!m_headDone)
            keepInHead(p, n, before);
        else
            m_direct.insert(m_direct.end(), p, p + n);
        // The last frame stays: the next one completes its span.
        if (m_frames.frameCount() > 0)
            m_frames.forgetBefore(m_frames.frameCount() - 1);
        return true;
    }

    // Bytes of the head, and the marks of the frames completed from `firstNew` on. Once the window
    // is full, what lies past it is on its way to the file instead.
    void keepInHead(const unsigned char* p, int n, std::size_t firstNew)
    {
        m_head.insert(m_head.end(), p, p + n);
        std::lock_guard lock(m_shared.mutex);
        for (std::size_t i = firstNew; i < m_frames.frameCount() && m_shared.marks.size() < kSplitWindow; ++i) {
            const auto& f = m_frames.frame(i);
            m_shared.marks.push_back({f.offset, f.info, f.mainDataBegin, f.contentHash, false, f.fillerPhase});
        }
        if (m_frames.frameCount() > kSplitWindow) {
            m_headDone = true;
            m_headEnd = m_frames.frame(kSplitWindow).offset;
            m_direct.assign(m_head.begin() + std::ptrdiff_t(m_headEnd), m_head.end());
            m_directAt = m_headEnd;
            m_head.resize(m_headEnd);
        }
        m_shared.changed.notify_all();
    }

    // What the first instance needs from the end of this stream for the joined Info frame.
    void reportEnd()
    {
        // The padding at the end is this instance's: it encoded the end of the file.
        infoframe::Frame tag{};
        const std::size_t tagSize = lame_get_lametag_frame(m_lame.get(), tag.data(), tag.size());
        const infoframe::Layout layout = infoframe::layout(tag.data(), std::min(tagSize, tag.size()));
        std::lock_guard lock(m_shared.mutex);
        m_shared.endPadding = infoframe::endPadding(tag, layout);
        m_shared.lastModeByte = m_lastModeByte;
        m_shared.frames = m_frames.frameCount();
        m_shared.streamBytes = m_frames.size();
        m_shared.lead = m_frames.leadingBytes();
        m_shared.framesRead = m_read;
        m_shared.cleaned = m_source.cleanedSamples();
        m_shared.radioGain = m_radioGain;
        m_shared.failure = Kind::Done;
        m_shared.finished = true;
        m_shared.changed.notify_all();
    }

    const QString& m_inputPath;
    const LameSetup& m_setup;
    const SplitPlan& m_plan;
    PendingFile& m_out;
    const std::atomic<bool>& m_stopRequested;
    Shared& m_shared;
    std::vector<unsigned char>& m_head;
    std::size_t& m_headEnd;

    WavSource m_source;
    LamePtr m_lame;
    std::optional<BlockEncoder> m_encoder;
    // The loudness, on from the first instance's measure (see meterHandover()).
    WavSource m_measured;
    std::optional<RadioGainMeter> m_meter;
    std::vector<float> m_measureBlock;
    long long m_meterAt = 0;
    int m_radioGain = 0;
    std::vector<float> m_in;
    std::vector<unsigned char> m_mp3;
    mp3::FrameStream m_frames{true};
    std::vector<unsigned char> m_direct;  // bytes past the head, on their way to the file
    std::size_t m_directAt = 0;           // stream offset of m_direct[0]
    bool m_headDone = false;
    long long m_fileBase = -1;
    long long m_read = 0;
    unsigned char m_lastModeByte = 0;
};

}  // namespace

void runSecond(const QString& inputPath, const LameSetup& setup, const SplitPlan& plan, PendingFile& out,
               const std::atomic<bool>& stopRequested, Shared& shared, std::vector<unsigned char>& head,
               std::size_t& headEnd)
{
    SecondInstance(inputPath, setup, plan, out, stopRequested, shared, head, headEnd).run();
}

}  // namespace splitjoin
