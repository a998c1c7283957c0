/*
 * Reads frame headers and tags straight from byte buffers, keeping no state between calls.
 * parseXingTag first calls parseHeader, whose header and side information lengths tell it where
 * the tag must start; the ID3v2 size functions stand apart from both. Refused input gives an empty
 * optional. parseHeader and putSyncsafe are told no length, so their callers must provide four
 * bytes.
 */
#include "platform/mp3header.h"

#include <array>
#include <cstring>

namespace mp3 {

namespace {

constexpr std::array<std::array<int, 15>, 2> kBitRates = {{
    {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320},  // MPEG-1
    {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160},      // MPEG-2 and 2.5
}};
constexpr std::array<int, 3> kSampleRates = {44100, 48000, 32000};

quint32 big32(const unsigned char* p)
{
    // The casts come before the shifts so that a first byte of 0x80 or more does not land on the
    // sign bit of an int.
    return (quint32(p[0]) << 24) | (quint32(p[1]) << 16) | (quint32(p[2]) << 8) | quint32(p[3]);
}

}  // namespace

bool hasFrameSync(const unsigned char* p)
{
    return p[0] == 0xFF && (p[1] & 0xE0) == 0xE0;
}

int sideInfoBytes(int version, int channels)
{
    if (version == 1)
        return channels == 1 ? 17 : 32;
    return channels == 1 ? 9 : 17;
}

std::optional<FrameInfo> parseHeader(const unsigned char* p)
{
    if (!hasFrameSync(p))
        return std::nullopt;
    const int versionBits = (p[1] >> 3) & 3;
    const int layerBits = (p[1] >> 1) & 3;
    if (versionBits == 1 || layerBits != 1)  // a reserved version, or not layer III
        return std::nullopt;
    FrameInfo f;
    f.version = versionBits == 3 ? 1 : versionBits == 2 ? 2 : 25;
    f.protectedByCrc = (p[1] & 1) == 0;
    const int rateIndex = p[2] >> 4;
    const int srIndex = (p[2] >> 2) & 3;
    if (rateIndex == 0 || rateIndex == 15 || srIndex == 3)  // free format, or reserved values
        return std::nullopt;
    f.bitRate = kBitRates[f.version == 1 ? 0 : 1][std::size_t(rateIndex)];
    // The table holds MPEG-1 rates; MPEG-2 halves them and MPEG-2.5 quarters them, so 44100
    // becomes 11025.
    f.sampleRate = kSampleRates[std::size_t(srIndex)] / (f.version == 1 ? 1 : f.version == 2 ? 2 : 4);
    f.padded = (p[2] >> 1) & 1;
    f.mode = ChannelMode(p[3] >> 6);
    f.channels = f.mode == ChannelMode::Mono ? 1 : 2;
    const int perFrame = f.version == 1 ? 144000 : 72000;
    // The division rounds down before padding adds its byte: MPEG-1 at 128 kbit/s and 44100 Hz
    // gives 417 bytes, or 418 padded.
    f.bytes = perFrame * f.bitRate / f.sampleRate + (f.padded ? 1 : 0);
    f.sideInfoBytes = sideInfoBytes(f.version, f.channels);
    if (f.slotBytes() < 0)
        return std::nullopt;
    return f;
}

std::optional<XingTag> parseXingTag(const unsigned char* frame, std::size_t size)
{
    const std::optional<FrameInfo> header = size >= 4 ? parseHeader(frame) : std::nullopt;
    if (!header)
        return std::nullopt;
    std::size_t p = std::size_t(header->headerBytes() + header->sideInfoBytes);
    if (p + 8 > size)
        return std::nullopt;
    const bool info = std::memcmp(frame + p, "Info", 4) == 0;
    if (!info && std::memcmp(frame + p, "Xing", 4) != 0)
        return std::nullopt;
    XingTag tag;
    tag.info = info;
    tag.flags = big32(frame + p + 4);
    p += 8;
    // Each field is there only when its flag says so: frames, bytes, the seek table, a quality figure.
    auto field = [&](quint32 flag, std::size_t length) -> std::size_t {
        if (!(tag.flags & flag))
            return 0;
        const std::size_t at = p;
        // Moves on even when the field is cut short, so the later fields and the LAME check fall
        // outside the buffer too.
        p += length;
        return p <= size ? at : 0;
    };
    tag.framesAt = field(1, 4);
    tag.bytesAt = field(2, 4);
    tag.tocAt = field(4, 100);
    // The quality figure is not kept, but it must be stepped over to reach LAME's extension.
    field(8, 4);
    if (tag.framesAt)
        tag.frames = big32(frame + tag.framesAt);
    if (tag.bytesAt)
        tag.bytes = big32(frame + tag.bytesAt);
    if (p + 4 <= size && std::memcmp(frame + p, "LAME", 4) == 0) {
        tag.lameAt = p;
        if (p + lamefield::kDelayPadding + 3 <= size) {
            const unsigned char* d = frame + p + lamefield::kDelayPadding;
            // The middle byte is shared: 24 04 80 in hex gives a delay of 0x240 (576) and a
            // padding of 0x480 (1152).
            tag.delay = (d[0] << 4) | (d[1] >> 4);
            tag.padding = ((d[1] & 0x0F) << 8) | d[2];
        }
    }
    return tag;
}

std::optional<Id3v2Size> id3v2Size(const unsigned char* p, std::size_t size)
{
    if (size < 10 || std::memcmp(p, "ID3", 3) != 0)
        return std::nullopt;
    Id3v2Size tag;
    // Each byte's top bit is masked off, so 00 00 02 01 gives 2 * 128 + 1 = 257.
    for (int i = 6; i < 10; ++i)
        tag.bodyBytes = (tag.bodyBytes << 7) | (p[i] & 0x7F);
    tag.footer = (p[5] & 0x10) != 0;
    return tag;
}

void putSyncsafe(unsigned char* out, quint32 value)
{
    // The highest seven bits go first; bits 28 and up are dropped.
    for (int i = 0; i < 4; ++i)
        out[i] = static_cast<unsigned char>((value >> (7 * (3 - i))) & 0x7F);
}

}  // namespace mp3
