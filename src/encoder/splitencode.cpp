#include "encoder/splitencode.h"

#include "encoder/mp3frames.h"
#include "encoder/pendingfile.h"
#include "encoder/radiogain.h"
#include "encoder/wavsource.h"
#include "platform/cpustate.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <numeric>
#include <thread>
#include <vector>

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
// Frames of the second stream kept in memory to compare and join; about 8 s of audio.
constexpr std::size_t kWindow = 320;
// Below this much audio (seconds times output channels) the second thread and the frames encoded
// twice cost about what they save (bench_seams on two cores: 8 s of mono already gains a fifth).
constexpr double kMinChannelSeconds = 8.0;
// Bytes gathered before a write: a few writes per second of work, little memory for two instances.
constexpr std::size_t kWriteChunk = 256 * 1024;

using Kind = SplitResult::Kind;

// What the second instance tells the first about its frames.
struct Mark {
    std::size_t offset;  // in its own stream
    mp3::FrameInfo info;
    int mainDataBegin;
    std::uint64_t hash;
    bool sound;          // see kSoundPeak (the first instance's own frames only)
    std::uint64_t span = 0;  // see FrameStream::Frame::spanHash; set one frame late
};

// The source's peak over each stretch of one frame's samples, from stretch `first` on.
class SourcePeaks {
public:
    SourcePeaks(long long frameSamples, std::size_t first) : m_frameSamples(frameSamples), m_first(first) {}
    void add(const float* in, long long frames, int channels, long long from)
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
    // Whether MP3 frame `index` (encoder delay and overlap included) carries sound.
    bool sound(std::size_t index) const
    {
        float peak = 0;
        for (std::size_t s = std::max(index, m_first + 1) - 1; s <= index; ++s)
            if (s >= m_first && s - m_first < m_peaks.size())
                peak = std::max(peak, m_peaks[s - m_first]);
        return peak >= kSoundPeak;
    }

private:
    long long m_frameSamples;
    std::size_t m_first;
    std::vector<float> m_peaks;
};

struct Shared {
    std::mutex mutex;
    std::condition_variable changed;

    // From the second instance.
    std::vector<Mark> marks;          // its first kWindow frames
    bool finished = false;
    Kind failure = Kind::Done;
    int writeErrno = 0;
    std::size_t frames = 0;           // all of them, once finished
    std::size_t streamBytes = 0;      // its stream, placeholder included
    std::size_t lead = 0;             // its placeholder
    int endPadding = -1;              // from its Info frame
    unsigned char lastModeByte = 0;   // the fourth header byte of its last frame
    long long framesRead = 0;
    std::size_t cleaned = 0;

    // From the first instance.
    long long secondFileBase = -1;    // where its first frame goes in the file
    bool abandoned = false;
};

std::uint16_t crc16(std::uint16_t crc, const unsigned char* p, std::size_t n)
{
    // CRC-16 with the 0x8005 polynomial, bit-reversed, as the Info frame's checksums use.
    static const std::array<std::uint16_t, 256> table = [] {
        std::array<std::uint16_t, 256> t{};
        for (unsigned i = 0; i < 256; ++i) {
            unsigned c = i;
            for (int k = 0; k < 8; ++k)
                c = (c & 1) ? (c >> 1) ^ 0xA001u : c >> 1;
            t[i] = std::uint16_t(c);
        }
        return t;
    }();
    for (std::size_t i = 0; i < n; ++i)
        crc = std::uint16_t((crc >> 8) ^ table[(crc ^ p[i]) & 0xFF]);
    return crc;
}

void putBig32(unsigned char* p, std::uint32_t v)
{
    p[0] = static_cast<unsigned char>(v >> 24);
    p[1] = static_cast<unsigned char>(v >> 16);
    p[2] = static_cast<unsigned char>(v >> 8);
    p[3] = static_cast<unsigned char>(v);
}

// The Info frame's table of contents for a constant bit rate, as LAME builds it: a point every
// `want` frames in a bag of 400, halved (and `want` doubled) whenever the bag fills; the points
// summed in kbit/s, then read at i/100 of the bag with LAME's float arithmetic (an integer
// i * pos / 100 lands on the neighbouring point for some lengths).
std::array<unsigned char, 100> seekTable(std::size_t frames, int kbps)
{
    constexpr std::size_t kBag = 400;
    std::array<long long, kBag> bag{};
    std::size_t want = 1, seen = 0, pos = 0;
    long long sum = 0;
    for (std::size_t f = 0; f < frames; ++f) {
        sum += kbps;
        if (++seen < want)
            continue;
        if (pos < kBag) {
            bag[pos++] = sum;
            seen = 0;
        }
        if (pos == kBag) {
            for (std::size_t i = 1; i < kBag; i += 2)
                bag[i / 2] = bag[i];
            want *= 2;
            pos /= 2;
        }
    }
    std::array<unsigned char, 100> toc{};
    if (pos == 0)
        return toc;
    for (int i = 1; i < 100; ++i) {
        const float at = float(i) / 100.0f;
        const std::size_t j = std::min(pos - 1, std::size_t(std::floor(at * float(pos))));
        const float point = float(bag[j]);
        const float total = float(sum);
        toc[std::size_t(i)] = static_cast<unsigned char>(std::min(255, int(256.0 * point / total)));
    }
    return toc;
}

// Offsets of the fields this join rewrites within the LAME part of the Info frame.
constexpr std::size_t kRadioGainAt = 15;    // 2 bytes
constexpr std::size_t kEndPaddingAt = 22;   // low 4 bits, then 1 byte (the delay is before it)
constexpr std::size_t kMusicLengthAt = 28;  // 4 bytes
constexpr std::size_t kMusicCrcAt = 32;     // 2 bytes
constexpr std::size_t kTagCrcAt = 34;       // 2 bytes: the checksum of everything before it

// Where the fields of an Info frame lie.
struct InfoLayout {
    std::size_t framesAt = 0, bytesAt = 0, tocAt = 0, lameAt = 0;
    bool valid = false;
};

InfoLayout infoLayout(const unsigned char* tag, std::size_t size)
{
    InfoLayout l;
    const std::optional<mp3::FrameInfo> info = size >= 4 ? mp3::parseHeader(tag) : std::nullopt;
    if (!info)
        return l;
    std::size_t p = std::size_t(info->headerBytes() + info->sideInfoBytes);
    if (p + 8 > size || (std::memcmp(tag + p, "Info", 4) != 0 && std::memcmp(tag + p, "Xing", 4) != 0))
        return l;
    const unsigned flags = tag[p + 7];
    p += 8;
    if (!(flags & 1) || !(flags & 2) || !(flags & 4))
        return l;
    l.framesAt = p;
    l.bytesAt = p + 4;
    l.tocAt = p + 8;
    p += 108;
    if (flags & 8)
        p += 4;
    l.lameAt = p;
    l.valid = p + kTagCrcAt + 2 <= size && std::memcmp(tag + p, "LAME", 4) == 0;
    return l;
}

// The last `count` slot bytes before frame `index`, gathered from the raw bytes of its stream.
// `at(i)` gives frame i's offset and header facts; `bytes` starts at stream offset `base`.
template <typename FrameAt>
bool slotTail(const std::vector<unsigned char>& bytes, std::size_t base, std::size_t index, int count, FrameAt at,
              std::vector<std::pair<std::size_t, std::size_t>>& pieces)
{
    // pieces: (stream offset, length), earliest first.
    pieces.clear();
    int left = count;
    for (std::size_t i = index; left > 0 && i-- > 0;) {
        const auto [offset, info] = at(i);
        if (offset == std::size_t(-1))
            return false;
        const std::size_t slotBegin = offset + std::size_t(info.headerBytes() + info.sideInfoBytes);
        const int take = std::min(left, info.slotBytes());
        const std::size_t from = offset + std::size_t(info.bytes) - std::size_t(take);
        if (from < base || from < slotBegin || from + std::size_t(take) > base + bytes.size())
            return false;
        pieces.insert(pieces.begin(), {from, std::size_t(take)});
        left -= take;
    }
    return left == 0;
}

// The second instance, on a thread of its own: from plan.secondInputFrom to the end of the file.
void runSecond(const QString& inputPath, const LameSetup& setup, const SplitPlan& plan, PendingFile& out,
               const std::atomic<bool>& stopRequested, Shared& shared, std::vector<unsigned char>& head,
               std::size_t& headEnd)
{
    auto finish = [&](Kind kind, int err = 0) {
        std::lock_guard lock(shared.mutex);
        shared.failure = kind;
        shared.writeErrno = err;
        shared.finished = true;
        shared.changed.notify_all();
    };

    WavSource source;
    if (!source.open(inputPath) || !source.seek(plan.secondInputFrom))
        return finish(Kind::ReadFailed);
    LamePtr lame = newLame(setup);
    if (!lame)
        return finish(Kind::EncodeFailed);
    BlockEncoder encoder(lame.get(), source, setup.outChannels);

    std::vector<float> in(std::size_t(kBlockFrames) * std::size_t(source.channels()));
    std::vector<unsigned char> mp3(kMaxMp3PerBlock);
    mp3::FrameStream frames(true);
    std::vector<unsigned char> direct;  // bytes past the head, on their way to the file
    direct.reserve(kWriteChunk + kMaxMp3PerBlock);
    std::size_t directAt = 0;           // stream offset of direct[0]
    bool headDone = false;
    long long fileBase = -1;
    long long read = 0;

    auto writeDirect = [&]() -> int {
        if (direct.empty())
            return 0;
        if (fileBase < 0) {
            std::unique_lock lock(shared.mutex);
            shared.changed.wait(lock, [&] { return shared.secondFileBase >= 0 || shared.abandoned; });
            if (shared.abandoned)
                return -1;
            fileBase = shared.secondFileBase;
        }
        const int err = out.writeAtFromAnyThread(fileBase + qint64(directAt - frames.leadingBytes()),
                                                 reinterpret_cast<const char*>(direct.data()), qint64(direct.size()));
        directAt += direct.size();
        direct.clear();
        return err;
    };
    unsigned char lastModeByte = 0;
    auto consume = [&](const unsigned char* p, int n) -> bool {
        const std::size_t before = frames.frameCount();
        if (!frames.add(p, std::size_t(n)))
            return false;
        if (frames.frameCount() > before)
            lastModeByte = frames.lastHeader()[3];
        if (!headDone) {
            head.insert(head.end(), p, p + n);
            std::lock_guard lock(shared.mutex);
            for (std::size_t i = before; i < frames.frameCount() && shared.marks.size() < kWindow; ++i) {
                const auto& f = frames.frame(i);
                if (i > 0 && i - 1 < shared.marks.size())
                    shared.marks[i - 1].span = frames.frame(i - 1).spanHash;
                shared.marks.push_back({f.offset, f.info, f.mainDataBegin, f.contentHash, false});
            }
            if (frames.frameCount() > kWindow) {
                headDone = true;
                headEnd = frames.frame(kWindow).offset;
                direct.assign(head.begin() + std::ptrdiff_t(headEnd), head.end());
                directAt = headEnd;
                head.resize(headEnd);
            }
            shared.changed.notify_all();
        } else {
            direct.insert(direct.end(), p, p + n);
        }
        // The last frame stays: the next one completes its span.
        if (frames.frameCount() > 0)
            frames.forgetBefore(frames.frameCount() - 1);
        return true;
    };

    for (;;) {
        if (stopRequested.load(std::memory_order_relaxed))
            return finish(Kind::Stopped);
        bool abandoned = false;
        {
            std::lock_guard lock(shared.mutex);
            abandoned = shared.abandoned;
        }
        if (abandoned)
            return finish(Kind::NotJoined);
        const long long got = source.read(in.data(), kBlockFrames);
        if (got <= 0)
            break;
        read += got;
        const int n = encoder.encode(in.data(), int(got), mp3.data(), int(mp3.size()));
        if (n < 0)
            return finish(Kind::EncodeFailed);
        if (!consume(mp3.data(), n))
            return finish(Kind::NotJoined);
        if (direct.size() >= kWriteChunk) {
            if (const int err = writeDirect())
                return finish(err < 0 ? Kind::NotJoined : Kind::WriteFailed, err);
        }
    }
    if (stopRequested.load())
        return finish(Kind::Stopped);
    if (source.readFailed() || plan.secondInputFrom + read < source.frames())
        return finish(Kind::ReadFailed);
    const int tail = lame_encode_flush(lame.get(), mp3.data(), int(mp3.size()));
    if (tail < 0)
        return finish(Kind::EncodeFailed);
    if (!consume(mp3.data(), tail) || !frames.complete())
        return finish(Kind::NotJoined);
    if (!headDone)
        headEnd = head.size();
    if (const int err = writeDirect())
        return finish(err < 0 ? Kind::NotJoined : Kind::WriteFailed, err);

    // The padding at the end is this instance's: it encoded the end of the file.
    std::array<unsigned char, 2880> tag{};
    const std::size_t tagSize = lame_get_lametag_frame(lame.get(), tag.data(), tag.size());
    const InfoLayout layout = infoLayout(tag.data(), std::min(tagSize, tag.size()));
    std::lock_guard lock(shared.mutex);
    if (layout.valid)
        shared.endPadding = ((tag[layout.lameAt + kEndPaddingAt] & 0x0F) << 8) | tag[layout.lameAt + kEndPaddingAt + 1];
    shared.lastModeByte = lastModeByte;
    shared.frames = frames.frameCount();
    shared.streamBytes = frames.size();
    shared.lead = frames.leadingBytes();
    shared.framesRead = read;
    shared.cleaned = source.cleanedSamples();
    shared.failure = Kind::Done;
    shared.finished = true;
    shared.changed.notify_all();
}

}  // namespace

bool splitPays(double channelSeconds, unsigned cores)
{
    return cores >= 2 && channelSeconds >= kMinChannelSeconds;
}

std::optional<SplitPlan> planSplit(lame_global_flags* lame, long long sourceFrames, unsigned cores)
{
    if (sourceFrames <= 0)
        return std::nullopt;
    const long long inRate = lame_get_in_samplerate(lame);
    const long long outRate = lame_get_out_samplerate(lame);
    const long long spf = lame_get_framesize(lame);
    const int channels = lame_get_num_channels(lame);
    if (inRate <= 0 || outRate <= 0 || spf <= 0 || !splitPays(double(sourceFrames) / double(inRate) * channels, cores))
        return std::nullopt;
    // The Info frame's loudness is measured on what LAME analyses, its resampled input when it
    // resamples; that is only reproduced exactly for a source it takes as it is.
    if (inRate != outRate)
        return std::nullopt;
    // The frame sizes of a constant bit rate repeat with this period (the padding slot), and a
    // frame boundary falls on a whole source frame with this one.
    const long long perFrame = (lame_get_version(lame) == 1 ? 144000LL : 72000LL) * lame_get_brate(lame);
    const long long frac = perFrame % outRate;
    const long long padPeriod = frac == 0 ? 1 : outRate / std::gcd(frac, outRate);
    const long long phasePeriod = outRate / std::gcd(outRate, spf * inRate);
    const long long unit = padPeriod / std::gcd(padPeriod, phasePeriod) * phasePeriod;
    if (unit > static_cast<long long>(kWindow) / 2)
        return std::nullopt;
    // Frames too small to hold the Info frame leave LAME without one, and the streams without the
    // frame this join relies on: such low rates are encoded in one piece.
    const bool mono = channels == 1 || lame_get_mode(lame) == MONO;
    const long long sideInfo = lame_get_version(lame) == 1 ? (mono ? 17 : 32) : (mono ? 9 : 17);
    if (perFrame / outRate < 4 + sideInfo + 160)
        return std::nullopt;

    const long long outFrames = sourceFrames * outRate / inRate;
    const long long total = (outFrames + lame_get_encoder_delay(lame) + 529 + spf - 1) / spf;
    // The first instance encodes its half plus the 20 to 40 frames it takes to agree; the second
    // reads, seeks and writes more on its own (measured with bench_seams: it ends last by about
    // 5 % of the file's time when both start with half).
    const long long ideal = total / 2 + 20;
    const long long k0 = std::max(unit, (ideal + unit / 2) / unit * unit);
    // The second instance needs room to agree with the first before the file ends.
    if (total - k0 < 100)
        return std::nullopt;
    SplitPlan plan;
    plan.secondFrom = std::size_t(k0);
    plan.secondInputFrom = k0 * spf * inRate / outRate;
    plan.bytesBefore = k0 * perFrame / outRate;  // exact: k0 is a whole number of padding periods
    return plan;
}

SplitResult encodeSplit(lame_global_flags* first, WavSource& source, const QString& inputPath, const LameSetup& setup,
                        const SplitPlan& plan, PendingFile& out, long long streamStart,
                        const std::atomic<bool>& stopRequested)
{
    Shared shared;
    std::vector<unsigned char> secondHead;
    std::size_t secondHeadEnd = 0;
    source.countCleanedBefore(plan.secondInputFrom);
    std::thread second;
    try {
        second = std::thread([&] {
            platform::clearUpperVectorState();
            runSecond(inputPath, setup, plan, out, stopRequested, shared, secondHead, secondHeadEnd);
        });
    } catch (const std::system_error&) {
        SplitResult r;
        r.kind = Kind::NotJoined;
        return r;
    }

    SplitResult result;
    auto give = [&](Kind kind, int err = 0) {
        result.kind = kind;
        result.writeErrno = err;
        return result;
    };
    auto abandon = [&](Kind kind, int err = 0) {
        {
            std::lock_guard lock(shared.mutex);
            shared.abandoned = true;
            shared.changed.notify_all();
        }
        second.join();
        return give(kind, err);
    };
    // With shared.mutex held: the second instance has given up.
    auto secondFailed = [&] { return shared.finished && shared.failure != Kind::Done; };

    const std::size_t k0 = plan.secondFrom;
    const long long bytesBeforeSecond = plan.bytesBefore;

    BlockEncoder encoder(first, source, setup.outChannels);
    std::vector<float> in(std::size_t(kBlockFrames) * std::size_t(source.channels()));
    std::vector<unsigned char> mp3(kMaxMp3PerBlock);
    mp3::FrameStream frames(true);
    std::vector<unsigned char> pending;  // bytes not yet in the file, from stream offset pendingAt
    pending.reserve(kWriteChunk + kMaxMp3PerBlock);
    std::size_t pendingAt = 0;
    std::vector<Mark> own;               // this stream's frames from k0 on
    bool published = false;
    std::size_t run = 0;                 // frames with sound in the current run of agreeing frames
    std::size_t runStart = k0 + kWarmFrames;
    std::size_t join = 0;
    bool exact = false;
    bool fillerDiffers = false;  // within the current run
    long long read = 0;
    // One instance measures the loudness of everything it encodes; this one measures the whole
    // source on its way, so that the Info frame carries the same figure.
    RadioGainMeter meter(setup.inRate, setup.outChannels, lame_get_scale(first));
    if (!meter.valid())
        return abandon(Kind::NotJoined);
    SourcePeaks peaks(lame_get_framesize(first), k0 > 0 ? k0 - 1 : 0);

    // Bytes before frame k0 go to the file as they come; from k0 on they wait for the join.
    auto flushBefore = [&](std::size_t end) -> int {
        if (end <= pendingAt)
            return 0;
        const std::size_t n = end - pendingAt;
        if (!out.write(reinterpret_cast<const char*>(pending.data()), qint64(n)))
            return out.savedErrno() ? out.savedErrno() : EIO;
        pending.erase(pending.begin(), pending.begin() + std::ptrdiff_t(n));
        pendingAt = end;
        return 0;
    };

    // The Info frame as LAME writes it for this stream, with the loudness of the whole source.
    auto infoFrame = [&](std::array<unsigned char, 2880>& tag, int radioGain) -> std::optional<InfoLayout> {
        const std::size_t tagSize = lame_get_lametag_frame(first, tag.data(), tag.size());
        const InfoLayout layout = infoLayout(tag.data(), std::min(tagSize, tag.size()));
        if (tagSize != frames.leadingBytes() || !layout.valid)
            return std::nullopt;
        const std::uint16_t gainField = RadioGainMeter::infoField(radioGain);
        tag[layout.lameAt + kRadioGainAt] = static_cast<unsigned char>(gainField >> 8);
        tag[layout.lameAt + kRadioGainAt + 1] = static_cast<unsigned char>(gainField & 0xFF);
        return layout;
    };
    auto sealTag = [](std::array<unsigned char, 2880>& tag, const InfoLayout& layout) {
        const std::uint16_t tagCrc = crc16(0, tag.data(), layout.lameAt + kTagCrcAt);
        tag[layout.lameAt + kTagCrcAt] = static_cast<unsigned char>(tagCrc >> 8);
        tag[layout.lameAt + kTagCrcAt + 1] = static_cast<unsigned char>(tagCrc & 0xFF);
    };

    // The file by this instance alone, from where it is to the end, over whatever the second wrote
    // (its frames lie where this stream's frames of the same number do, and end where this ends).
    auto finishAlone = [&]() -> SplitResult {
        {
            std::lock_guard lock(shared.mutex);
            shared.abandoned = true;
            shared.changed.notify_all();
        }
        second.join();
        for (;;) {
            if (stopRequested.load(std::memory_order_relaxed))
                return give(Kind::Stopped);
            if (pending.size() >= kWriteChunk) {
                if (const int err = flushBefore(pendingAt + pending.size()))
                    return give(Kind::WriteFailed, err);
            }
            const long long got = source.read(in.data(), kBlockFrames);
            if (got <= 0)
                break;
            read += got;
            encoder.measure(meter, in.data(), int(got));
            const int n = encoder.encode(in.data(), int(got), mp3.data(), int(mp3.size()));
            if (n < 0)
                return give(Kind::EncodeFailed);
            pending.insert(pending.end(), mp3.data(), mp3.data() + n);
        }
        if (stopRequested.load())
            return give(Kind::Stopped);
        if (source.readFailed() || read < source.frames())
            return give(Kind::ReadFailed);
        const int tail = lame_encode_flush(first, mp3.data(), int(mp3.size()));
        if (tail < 0)
            return give(Kind::EncodeFailed);
        pending.insert(pending.end(), mp3.data(), mp3.data() + tail);
        if (const int err = flushBefore(pendingAt + pending.size()))
            return give(Kind::WriteFailed, err);
        const std::size_t end = pendingAt;
        std::array<unsigned char, 2880> tag{};
        const std::optional<InfoLayout> layout = infoFrame(tag, meter.finish());
        char past = 0;
        if (!layout || out.readAt(streamStart + qint64(end), &past, 1))
            return give(Kind::NotJoined);
        sealTag(tag, *layout);
        if (!out.writeAt(streamStart, reinterpret_cast<const char*>(tag.data()), qint64(frames.leadingBytes())))
            return give(Kind::WriteFailed, out.savedErrno());
        result.kind = Kind::Done;
        result.parts = 1;
        result.framesRead = read;
        result.cleanedSamples = source.cleanedSamples() + source.cleanedPastLimit();
        return result;
    };

    bool decided = false;
    while (!decided) {
        if (stopRequested.load(std::memory_order_relaxed))
            return abandon(Kind::Stopped);
        {
            std::unique_lock lock(shared.mutex);
            if (secondFailed()) {
                lock.unlock();
                return abandon(shared.failure, shared.writeErrno);
            }
        }
        const long long got = source.read(in.data(), kBlockFrames);
        if (got <= 0)
            return source.readFailed() ? abandon(Kind::ReadFailed) : finishAlone();
        peaks.add(in.data(), got, source.channels(), read);
        read += got;
        encoder.measure(meter, in.data(), int(got));
        const int n = encoder.encode(in.data(), int(got), mp3.data(), int(mp3.size()));
        if (n < 0)
            return abandon(Kind::EncodeFailed);
        pending.insert(pending.end(), mp3.data(), mp3.data() + n);
        const std::size_t before = frames.frameCount();
        if (!frames.add(mp3.data(), std::size_t(n)))
            return abandon(Kind::NotJoined);
        if (!published && frames.frameCount() > 0) {
            published = true;
            std::lock_guard lock(shared.mutex);
            shared.secondFileBase = streamStart + static_cast<long long>(frames.leadingBytes()) + bytesBeforeSecond;
            shared.changed.notify_all();
        }
        for (std::size_t i = before; i < frames.frameCount() && !decided; ++i) {
            const auto& f = frames.frame(i);
            if (i < k0)
                continue;
            if (i > k0)
                own.back().span = frames.frame(i - 1).spanHash;
            own.push_back({f.offset, f.info, f.mainDataBegin, f.contentHash, peaks.sound(i)});
            const std::size_t j = i - k0;
            if (j < kWarmFrames)
                continue;
            Mark theirs{};
            Mark theirsBefore{};
            {
                std::unique_lock lock(shared.mutex);
                shared.changed.wait(lock, [&] { return shared.marks.size() > j || shared.finished; });
                if (shared.marks.size() <= j) {
                    if (secondFailed()) {
                        lock.unlock();
                        return abandon(shared.failure, shared.writeErrno);
                    }
                    // Their stream ended before the two agreed.
                    decided = true;
                    break;
                }
                theirs = shared.marks[j];
                theirsBefore = shared.marks[j - 1];
            }
            // Frames that agree in content can still differ in their filler bits, whose phase each
            // instance carries from its own start: such streams decode the same but never become the
            // same bytes. The join is still made, and the result says so.
            if (i > runStart && theirsBefore.span != own[j - 1].span)
                fillerDiffers = true;
            if (theirs.hash != f.contentHash) {
                run = 0;
                runStart = i + 1;
                fillerDiffers = false;
            } else if (own.back().sound && ++run == kAgreeRun) {
                join = runStart;
                exact = true;
                decided = true;
            } else if (j + 1 >= kWindow) {
                decided = true;
            }
        }
        if (!decided) {
            // Everything before the last complete frame that precedes k0 can be written now.
            const std::size_t count = frames.frameCount();
            std::size_t safe = pendingAt;
            if (count > 0 && count - 1 < k0) {
                // A block that completed no new frame (a source resampled far down) leaves the last
                // frame forgotten already, and everything up to its end written.
                if (count - 1 >= frames.firstKept()) {
                    const auto& last = frames.frame(count - 1);
                    safe = last.offset + std::size_t(last.info.bytes);
                }
            } else if (count > k0) {
                safe = own.empty() ? pendingAt : own.front().offset;
            }
            if (pending.size() >= kWriteChunk || count > k0) {
                if (const int err = flushBefore(std::max(safe, pendingAt)))
                    return abandon(Kind::WriteFailed, err);
            }
            frames.forgetBefore(count > k0 ? std::max(k0, count - 1) : count);
        }
    }
    // Streams that never agreed could still be joined into a valid stream, but not into the one a
    // single instance writes. The first instance is that single instance: it finishes the file.
    if (!exact)
        return finishAlone();

    // The rest of the source, for the loudness only, while the second instance finishes.
    for (;;) {
        if (stopRequested.load(std::memory_order_relaxed))
            return abandon(Kind::Stopped);
        const long long got = source.read(in.data(), kBlockFrames);
        if (got <= 0)
            break;
        encoder.measure(meter, in.data(), int(got));
    }
    if (source.readFailed())
        return abandon(Kind::ReadFailed);
    const int radioGain = meter.finish();

    // The second instance goes on to the end of the file; nothing more is needed from this one.
    second.join();
    if (stopRequested.load())
        return give(Kind::Stopped);
    if (shared.failure != Kind::Done)
        return give(shared.failure, shared.writeErrno);
    if (shared.endPadding < 0 || own.empty() || own.front().offset != frames.leadingBytes() + std::size_t(bytesBeforeSecond)
        || join - k0 >= shared.marks.size())
        return give(Kind::NotJoined);

    const Mark& theirJoin = shared.marks[join - k0];
    const std::size_t ownJoinOffset = own[join - k0].offset;
    // The second stream's first frame lands where the first stream's frame k0 starts.
    if (own.front().offset + (theirJoin.offset - shared.marks.front().offset) != ownJoinOffset)
        return give(Kind::NotJoined);

    // The join: the slot bytes the second stream's frame points back to replace the end of the
    // first stream's free room, which the first stream's own frames before the join never use.
    std::vector<std::pair<std::size_t, std::size_t>> theirPieces;
    std::vector<std::pair<std::size_t, std::size_t>> ownPieces;
    auto theirAt = [&](std::size_t i) { return std::pair{shared.marks[i].offset, shared.marks[i].info}; };
    auto ownAt = [&](std::size_t i) {
        return i < k0 ? std::pair{std::size_t(-1), mp3::FrameInfo{}} : std::pair{own[i - k0].offset, own[i - k0].info};
    };
    if (!slotTail(secondHead, 0, join - k0, theirJoin.mainDataBegin, theirAt, theirPieces)
        || !slotTail(pending, pendingAt, join, theirJoin.mainDataBegin, ownAt, ownPieces))
        return give(Kind::NotJoined);
    std::vector<unsigned char> carried;
    for (const auto& [from, len] : theirPieces)
        carried.insert(carried.end(), secondHead.begin() + std::ptrdiff_t(from), secondHead.begin() + std::ptrdiff_t(from + len));
    std::size_t c = 0;
    for (const auto& [from, len] : ownPieces) {
        std::copy_n(carried.begin() + std::ptrdiff_t(c), len, pending.begin() + std::ptrdiff_t(from - pendingAt));
        c += len;
    }

    // The first stream up to the join, then the second stream's head from the join on.
    if (const int err = flushBefore(ownJoinOffset))
        return give(Kind::WriteFailed, err);
    const qint64 headFile = streamStart + qint64(ownJoinOffset);
    if (theirJoin.offset < secondHeadEnd) {
        if (!out.writeAt(headFile, reinterpret_cast<const char*>(secondHead.data() + theirJoin.offset),
                         qint64(secondHeadEnd - theirJoin.offset)))
            return give(Kind::WriteFailed, out.savedErrno());
    }

    // The Info frame: the first instance's, with the whole stream's counts.
    const std::size_t lead = frames.leadingBytes();
    const std::size_t totalFrames = k0 + shared.frames;
    const std::size_t streamBytes = lead + std::size_t(bytesBeforeSecond) + (shared.streamBytes - shared.lead);
    std::array<unsigned char, 2880> tag{};
    const std::optional<InfoLayout> info = infoFrame(tag, radioGain);
    if (!info)
        return give(Kind::NotJoined);
    const InfoLayout& layout = *info;
    const std::size_t tagSize = lead;
    // LAME copies the stereo mode extension of the stream's last frame into the Info frame's header.
    tag[3] = static_cast<unsigned char>((tag[3] & 0xCF) | (shared.lastModeByte & 0x30));
    putBig32(tag.data() + layout.framesAt, std::uint32_t(totalFrames));
    putBig32(tag.data() + layout.bytesAt, std::uint32_t(streamBytes));
    const std::array<unsigned char, 100> toc = seekTable(totalFrames, own.front().info.bitRate);
    std::copy(toc.begin(), toc.end(), tag.begin() + std::ptrdiff_t(layout.tocAt));
    unsigned char* lame = tag.data() + layout.lameAt;
    lame[kEndPaddingAt] = static_cast<unsigned char>((lame[kEndPaddingAt] & 0xF0) | ((shared.endPadding >> 8) & 0x0F));
    lame[kEndPaddingAt + 1] = static_cast<unsigned char>(shared.endPadding & 0xFF);
    putBig32(lame + kMusicLengthAt, std::uint32_t(streamBytes));

    // The music checksum covers every byte after the Info frame, read back as the file now holds it.
    std::uint16_t music = 0;
    {
        std::vector<char> buffer(kWriteChunk);
        qint64 at = streamStart + qint64(lead);
        const qint64 end = streamStart + qint64(streamBytes);
        while (at < end) {
            const qint64 n = std::min<qint64>(qint64(buffer.size()), end - at);
            if (!out.readAt(at, buffer.data(), n))
                return give(Kind::NotJoined);
            music = crc16(music, reinterpret_cast<const unsigned char*>(buffer.data()), std::size_t(n));
            at += n;
        }
    }
    lame[kMusicCrcAt] = static_cast<unsigned char>(music >> 8);
    lame[kMusicCrcAt + 1] = static_cast<unsigned char>(music & 0xFF);
    sealTag(tag, layout);
    if (!out.writeAt(streamStart, reinterpret_cast<const char*>(tag.data()), qint64(tagSize)))
        return give(Kind::WriteFailed, out.savedErrno());

    result.kind = Kind::Done;
    result.fillerDiffers = fillerDiffers;
    result.framesRead = plan.secondInputFrom + shared.framesRead;
    result.cleanedSamples = source.cleanedSamples() + shared.cleaned;
    return result;
}
