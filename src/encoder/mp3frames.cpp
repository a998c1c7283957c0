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
    if (!m_frames.empty()) {
        Frame& previous = m_frames.back();
        const std::size_t from = previous.slotStart - std::size_t(previous.mainDataBegin);
        if (from >= m_slotBase && from <= first)
            previous.spanHash = fnv(0xcbf29ce484222325ull, m_slots.data() + (from - m_slotBase), first - from);
    }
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
