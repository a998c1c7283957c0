/*
 * Finds the fields of a LAME Info frame, rewrites them in place and checksums the result. layout()
 * gives the byte offsets, and the setters write through them without checking again, so a Layout
 * must be valid and belong to the same frame. fromLame() comes first, then setJoinedCounts() for a
 * joined stream and setMusicCrc(), and seal() last, because its checksum covers what the others
 * change.
 */
#include "encoder/infoframe.h"

#include "encoder/radiogain.h"
#include "platform/mp3header.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace infoframe {

namespace {

void putBig16(unsigned char* p, std::uint16_t v)
{
    p[0] = static_cast<unsigned char>(v >> 8);
    p[1] = static_cast<unsigned char>(v & 0xFF);
}

void putBig32(unsigned char* p, std::uint32_t v)
{
    p[0] = static_cast<unsigned char>(v >> 24);
    p[1] = static_cast<unsigned char>(v >> 16);
    p[2] = static_cast<unsigned char>(v >> 8);
    p[3] = static_cast<unsigned char>(v);
}

// The end padding's place in LAME's extension: the low 4 bits of one byte, then the next byte (the
// delay is before it).
constexpr std::size_t kEndPaddingAt = mp3::lamefield::kDelayPadding + 1;

}  // namespace

Layout layout(const unsigned char* frame, std::size_t size)
{
    Layout l;
    const std::optional<mp3::XingTag> tag = mp3::parseXingTag(frame, size);
    // Bits 1, 2 and 4 announce the frame count, the byte count and the seek table; with one
    // missing, the layout stays invalid.
    if (!tag || !(tag->flags & 1) || !(tag->flags & 2) || !(tag->flags & 4))
        return l;
    l.framesAt = tag->framesAt;
    l.bytesAt = tag->bytesAt;
    l.tocAt = tag->tocAt;
    l.lameAt = tag->lameAt;
    l.valid = tag->lameAt != 0 && tag->lameAt + mp3::lamefield::kTagCrc + 2 <= size;
    return l;
}

std::uint16_t crc16(std::uint16_t crc, const unsigned char* p, std::size_t n)
{
    static const std::array<std::uint16_t, 256> table = [] {
        std::array<std::uint16_t, 256> t{};
        for (unsigned i = 0; i < 256; ++i) {
            unsigned c = i;
            // Eight shifts, low bit first, with 0xA001 being 0x8005 reversed: entry 1 passes
            // through 0xA001 and 0xF001 and ends at 0xC0C1.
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

// As LAME builds it: a point every `want` frames in a bag of 400, halved (and `want` doubled)
// whenever the bag fills; the points summed in kbit/s, then read at i/100 of the bag with LAME's
// float arithmetic (an integer i * pos / 100 lands on the neighbouring point for some lengths).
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
            // bag[i] holds the sum after (i + 1) * want frames.
            bag[pos++] = sum;
            seen = 0;
        }
        if (pos == kBag) {
            // Keeping the later point of each pair preserves that rule as `want` doubles: at the
            // first halving bag[0] takes the sum after 2 frames, bag[199] the one after 400.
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
        // 1000 frames fill the bag at 400 and at 800, which leaves 250 points 4 frames apart.
        // Entry 50 reads point 125, the sum after 504 frames, and 256 * 504 / 1000 gives 129.
        const std::size_t point = std::min(pos - 1, std::size_t(std::floor(at * float(pos))));
        const float reached = float(bag[point]);
        const float total = float(sum);
        toc[std::size_t(i)] = static_cast<unsigned char>(std::min(255, int(256.0 * reached / total)));
    }
    return toc;
}

std::optional<Layout> fromLame(lame_global_flags* lame, Frame& frame, std::size_t expectedBytes, int radioGain)
{
    const std::size_t size = lame_get_lametag_frame(lame, frame.data(), frame.size());
    // LAME returns the size it needs when the buffer is too small, so the size is cut to the
    // buffer before parsing.
    const Layout at = layout(frame.data(), std::min(size, frame.size()));
    if (size != expectedBytes || !at.valid)
        return std::nullopt;
    putBig16(frame.data() + at.lameAt + mp3::lamefield::kRadioGain, RadioGainMeter::infoField(radioGain));
    return at;
}

int endPadding(const Frame& frame, const Layout& at)
{
    if (!at.valid)
        return -1;
    const unsigned char* p = frame.data() + at.lameAt + kEndPaddingAt;
    return ((p[0] & 0x0F) << 8) | p[1];
}

void setJoinedCounts(Frame& frame, const Layout& at, const JoinedStream& stream)
{
    // LAME copies the stereo mode extension of the stream's last frame into the Info frame's header.
    frame[3] = static_cast<unsigned char>((frame[3] & 0xCF) | (stream.lastModeByte & 0x30));
    putBig32(frame.data() + at.framesAt, std::uint32_t(stream.frames));
    putBig32(frame.data() + at.bytesAt, std::uint32_t(stream.bytes));
    const std::array<unsigned char, 100> toc = seekTable(stream.frames, stream.kbps);
    std::copy(toc.begin(), toc.end(), frame.begin() + std::ptrdiff_t(at.tocAt));
    unsigned char* lame = frame.data() + at.lameAt;
    // The upper four bits belong to the delay and are kept. A padding of 1500 (0x5DC) puts 5 in
    // the lower four and 0xDC in the next byte.
    lame[kEndPaddingAt] = static_cast<unsigned char>((lame[kEndPaddingAt] & 0xF0) | ((stream.endPadding >> 8) & 0x0F));
    lame[kEndPaddingAt + 1] = static_cast<unsigned char>(stream.endPadding & 0xFF);
    putBig32(lame + mp3::lamefield::kMusicLength, std::uint32_t(stream.bytes));
}

void setMusicCrc(Frame& frame, const Layout& at, std::uint16_t crc)
{
    putBig16(frame.data() + at.lameAt + mp3::lamefield::kMusicCrc, crc);
}

void seal(Frame& frame, const Layout& at)
{
    // Stops just short of the checksum's own bytes, so a frame changed after sealing can be sealed
    // again.
    const std::uint16_t crc = crc16(0, frame.data(), at.lameAt + mp3::lamefield::kTagCrc);
    putBig16(frame.data() + at.lameAt + mp3::lamefield::kTagCrc, crc);
}

}  // namespace infoframe
