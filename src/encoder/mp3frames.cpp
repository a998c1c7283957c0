#include "encoder/mp3frames.h"

#include <algorithm>

namespace mp3 {

namespace {

// Reads bits from the most significant end, as MPEG writes them.
class BitReader {
public:
    BitReader(const unsigned char* p, std::size_t bitOffset = 0)
        : m_p(p)
        , m_bit(bitOffset)
    {}
    unsigned read(int n)
    {
        unsigned v = 0;
        for (int i = 0; i < n; ++i, ++m_bit)
            v = (v << 1) | ((m_p[m_bit >> 3] >> (7 - (m_bit & 7))) & 1u);
        return v;
    }
    void skip(int n) { m_bit += std::size_t(n); }

private:
    const unsigned char* m_p;
    std::size_t m_bit;
};

std::uint64_t fnv(std::uint64_t h, const unsigned char* p, std::size_t n)
{
    for (std::size_t i = 0; i < n; ++i) {
        h ^= p[i];
        h *= 0x100000001b3ull;
    }
    return h;
}

}  // namespace

int mainDataBegin(const unsigned char* frame, const FrameInfo& info)
{
    BitReader bits(frame + info.headerBytes());
    return int(bits.read(info.version == 1 ? 9 : 8));
}

int mainDataBits(const unsigned char* frame, const FrameInfo& info)
{
    // MPEG-1: 9 bits back-pointer, private bits, 4 scfsi bits per channel, then 59 bits per granule
    // and channel; MPEG-2: 8 bits, private bits, then 63 bits per channel. Each block opens with
    // its 12-bit part2_3_length.
    BitReader bits(frame + info.headerBytes());
    int total = 0;
    if (info.version == 1) {
        bits.skip(9 + (info.channels == 1 ? 5 : 3) + 4 * info.channels);
        for (int i = 0; i < 2 * info.channels; ++i) {
            total += int(bits.read(12));
            bits.skip(59 - 12);
        }
    } else {
        bits.skip(8 + (info.channels == 1 ? 1 : 2));
        for (int i = 0; i < info.channels; ++i) {
            total += int(bits.read(12));
            bits.skip(63 - 12);
        }
    }
    return total;
}

bool FrameStream::add(const unsigned char* data, std::size_t size)
{
    if (m_broken)
        return false;
    m_bytes.insert(m_bytes.end(), data, data + size);
    while (parseNext()) {}
    return !m_broken;
}

bool FrameStream::parseNext()
{
    if (m_next + 4 > size())
        return false;
    const unsigned char* p = m_bytes.data() + (m_next - m_base);
    const std::optional<FrameInfo> info = parseHeader(p);
    if (!info || info->protectedByCrc) {
        m_broken = true;
        return false;
    }
    if (m_next + std::size_t(info->bytes) > size())
        return false;
    if (!m_started) {
        m_started = true;
        if (m_infoFirst) {
            // LAME's placeholder for the Info frame it writes at the end: not audio.
            m_next += std::size_t(info->bytes);
            m_lead = m_next;
            return true;
        }
    }

    Frame f;
    f.offset = m_next;
    f.info = *info;
    f.mainDataBegin = mainDataBegin(p, *info);
    f.slotStart = m_slotBase + m_slots.size();
    const unsigned char* slot = p + info->headerBytes() + info->sideInfoBytes;
    m_slots.insert(m_slots.end(), slot, slot + info->slotBytes());

    // The main data runs from mainDataBegin bytes before the slot to, at most, the slot's end.
    const int bits = mainDataBits(p, *info);
    const std::size_t first = f.slotStart - std::size_t(std::min<std::size_t>(f.mainDataBegin, f.slotStart));
    if (std::size_t(f.mainDataBegin) > f.slotStart || first < m_slotBase
        || first + std::size_t((bits + 7) / 8) > m_slotBase + m_slots.size()) {
        m_broken = true;
        return false;
    }
    std::uint64_t h = fnv(0xcbf29ce484222325ull, p, std::size_t(info->headerBytes() + info->sideInfoBytes));
    const unsigned char* md = m_slots.data() + (first - m_slotBase);
    h = fnv(h, md, std::size_t(bits / 8));
    if (bits % 8) {
        const unsigned char last = md[bits / 8] & static_cast<unsigned char>(0xFF00u >> (bits % 8));
        h = fnv(h, &last, 1);
    }
    f.contentHash = h;
    f.fillerPhase = m_phase;
    m_phase = m_phase != ((bits & 1) != 0);
    std::copy_n(p, 4, m_lastHeader);
    m_frames.push_back(f);
    m_next += std::size_t(info->bytes);
    return true;
}

void FrameStream::forgetBefore(std::size_t index)
{
    if (index <= m_firstKept || index > frameCount())
        return;
    const bool all = index == frameCount();
    const std::size_t slotAt = all ? m_slotBase + m_slots.size() : frame(index).slotStart;
    const std::size_t byteAt = all ? std::min(m_next, size()) : frame(index).offset;
    // Up to 511 bytes back (MPEG-1's limit) may still be needed by this frame or the next ones.
    const std::size_t slotKeep = slotAt > 512 ? slotAt - 512 : 0;
    if (slotKeep > m_slotBase) {
        m_slots.erase(m_slots.begin(), m_slots.begin() + std::ptrdiff_t(slotKeep - m_slotBase));
        m_slotBase = slotKeep;
    }
    if (byteAt > m_base) {
        m_bytes.erase(m_bytes.begin(), m_bytes.begin() + std::ptrdiff_t(byteAt - m_base));
        m_base = byteAt;
    }
    m_frames.erase(m_frames.begin(), m_frames.begin() + std::ptrdiff_t(index - m_firstKept));
    m_firstKept = index;
}

}  // namespace mp3

namespace mp3 {

namespace {

// What LAME drains into `bits` bits of filler with its flag at `phase`: appended to `value` (each bit)
// and `alternating` (whether that bit is one of the alternating ones). Returns the flag after.
bool drainPattern(int bits, bool phase, const char* version, std::vector<unsigned char>& value,
                  std::vector<unsigned char>& alternating)
{
    const auto putByte = [&](unsigned char byte) {
        for (int i = 7; i >= 0; --i) {
            value.push_back((byte >> i) & 1u);
            alternating.push_back(0);
        }
        bits -= 8;
    };
    for (const unsigned char name : {'L', 'A', 'M', 'E'}) {
        if (bits >= 8)
            putByte(name);
    }
    if (bits >= 32) {
        for (const char* c = version; *c && bits >= 8; ++c)
            putByte(static_cast<unsigned char>(*c));
    }
    for (; bits > 0; --bits) {
        value.push_back(phase ? 1 : 0);
        alternating.push_back(1);
        phase = !phase;
    }
    return phase;
}

}  // namespace

bool FillerFlip::add(const unsigned char* data, std::size_t size)
{
    if (m_failed)
        return false;
    m_bytes.insert(m_bytes.end(), data, data + size);
    while (!m_failed && parseNext()) {}
    return !m_failed;
}

bool FillerFlip::parseNext()
{
    if (m_next + 4 > m_base + m_bytes.size())
        return false;
    const unsigned char* p = m_bytes.data() + (m_next - m_base);
    const std::optional<FrameInfo> info = parseHeader(p);
    if (!info || info->protectedByCrc) {
        m_failed = true;
        return false;
    }
    if (m_next + std::size_t(info->bytes) > m_base + m_bytes.size())
        return false;
    Frame f{m_next,
            m_slots,
            info->slotBytes(),
            info->headerBytes() + info->sideInfoBytes,
            mainDataBegin(p, *info),
            mainDataBits(p, *info)};
    m_frames.push_back(f);
    m_slots += f.slotBytes;
    m_next += std::size_t(info->bytes);
    const std::size_t index = frames() - 1;
    // The stretch before this frame's main data is known now.
    const long long mainStart = f.slotStart - f.mainDataBegin;
    if (index > m_flipFrom && !stretch(index - 1, mainStart * 8, false)) {
        m_failed = true;
        return false;
    }
    // Frames whose slot ends before this main data are out of reach of every later stretch.
    while (m_frames.size() > 1 && m_frames.front().slotStart + m_frames.front().slotBytes <= mainStart) {
        m_frames.pop_front();
        ++m_firstKept;
    }
    m_settled = m_frames.front().offset;
    return true;
}

bool FillerFlip::finish()
{
    if (m_failed || m_frames.empty() || m_next != m_base + m_bytes.size())
        return false;
    if (frames() - 1 >= m_flipFrom && !stretch(frames() - 1, m_slots * 8, true))
        return false;
    m_settled = m_next;
    return true;
}

void FillerFlip::takeSettled(std::vector<unsigned char>& out)
{
    const std::size_t n = m_settled - m_base;
    out.assign(m_bytes.begin(), m_bytes.begin() + std::ptrdiff_t(n));
    m_bytes.erase(m_bytes.begin(), m_bytes.begin() + std::ptrdiff_t(n));
    m_base = m_settled;
}

unsigned char* FillerFlip::slotByte(long long slot)
{
    for (auto it = m_frames.rbegin(); it != m_frames.rend(); ++it) {
        if (slot >= it->slotStart && slot < it->slotStart + it->slotBytes) {
            const std::size_t at = it->offset + std::size_t(it->slotAt) + std::size_t(slot - it->slotStart);
            return at >= m_base ? m_bytes.data() + (at - m_base) : nullptr;
        }
    }
    return nullptr;
}

bool FillerFlip::stretch(std::size_t index, long long end, bool last)
{
    const Frame& f = m_frames[index - m_firstKept];
    const long long start = (f.slotStart - f.mainDataBegin) * 8 + f.mainBits;
    if (end < start || start < 0)
        return false;
    const auto length = int(end - start);
    std::vector<unsigned char> actual(static_cast<std::size_t>(length));
    for (int i = 0; i < length; ++i) {
        const long long b = start + i;
        const unsigned char* byte = slotByte(b >> 3);
        if (!byte)
            return false;
        actual[std::size_t(i)] = (*byte >> (7 - (b & 7))) & 1u;
    }
    // The stretch is the drain after this frame's main data, then the one before the next frame's
    // (whole bytes) or, at the stream's end, the flush. Where a frame still points back into the
    // reservoir, LAME moved all but the last few stuffing bits before the next main data.
    const int firstSplit = last ? 0 : length % 8;
    const int step = last ? 1 : 8;
    const int lastSplit = f.mainDataBegin > 0 ? std::min(length, 7) : length;
    std::vector<unsigned char> value, alternating, found;
    bool phaseAfter = m_phase;
    for (int split = firstSplit; split <= lastSplit; split += step) {
        value.clear();
        alternating.clear();
        const bool middle = drainPattern(split, m_phase, m_version, value, alternating);
        const bool after = drainPattern(length - split, middle, m_version, value, alternating);
        if (value != actual)
            continue;
        if (!found.empty() && found != alternating)
            return false;  // two readings that flip different bits
        found = alternating;
        phaseAfter = after;
    }
    if (found.empty() && length > 0)
        return false;
    for (int i = 0; i < length; ++i) {
        if (!found[std::size_t(i)])
            continue;
        ++m_alternating;
        if (m_flip) {
            unsigned char* byte = slotByte((start + i) >> 3);
            *byte ^= static_cast<unsigned char>(0x80u >> ((start + i) & 7));
        }
    }
    m_phase = phaseAfter;
    return true;
}

}  // namespace mp3
