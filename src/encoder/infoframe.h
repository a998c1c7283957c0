#pragma once

#include <lame/lame.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

// LAME's Info frame, the first frame of its stream, written last: the stream's frame and byte counts,
// a seek table, the encoder's delay and padding, the loudness, and two checksums. A stream joined
// from two instances gets the Info frame one instance would have written over the whole stream.
namespace infoframe {

// Room for the largest layer III frame.
using Frame = std::array<unsigned char, 2880>;

// Where the fields of an Info frame lie, counted from its first byte.
struct Layout {
    std::size_t framesAt = 0, bytesAt = 0, tocAt = 0, lameAt = 0;
    bool valid = false;  // every field this program rewrites is there
};
Layout layout(const unsigned char* frame, std::size_t size);

// CRC-16 with the 0x8005 polynomial, bit-reversed, as the Info frame's checksums use; `crc` carries
// the sum of earlier bytes.
std::uint16_t crc16(std::uint16_t crc, const unsigned char* p, std::size_t n);

// The seek table LAME writes for `frames` frames at a constant `kbps`.
std::array<unsigned char, 100> seekTable(std::size_t frames, int kbps);

// The Info frame LAME has for `lame`'s stream so far, with `radioGain` as its loudness; nothing
// unless it has `expectedBytes` and every field is there.
std::optional<Layout> fromLame(lame_global_flags* lame, Frame& frame, std::size_t expectedBytes, int radioGain);

// The padding at the end of the stream, as written in the frame; -1 without the fields.
int endPadding(const Frame& frame, const Layout& at);

// What the Info frame of a joined stream counts.
struct JoinedStream {
    std::size_t frames = 0;
    std::size_t bytes = 0;  // the Info frame included
    int kbps = 0;
    int endPadding = 0;              // the instance's that encoded the end
    unsigned char lastModeByte = 0;  // the fourth header byte of the stream's last frame
};
// Everything but the checksums.
void setJoinedCounts(Frame& frame, const Layout& at, const JoinedStream& stream);
// The checksum of every byte after the Info frame.
void setMusicCrc(Frame& frame, const Layout& at, std::uint16_t crc);
// The checksum of the Info frame itself: the last field to be written.
void seal(Frame& frame, const Layout& at);

}  // namespace infoframe
