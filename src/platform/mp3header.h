#pragma once

#include <QtGlobal>

#include <cstddef>
#include <cstdint>
#include <optional>

// What the fixed parts of an MP3 file say: a layer III frame's 4-byte header, the Xing or Info tag
// an encoder leaves in the first frame (with LAME's extension after it), and an ID3v2 tag's size.
// Everything here reads bytes only: no decoding, no files.
namespace mp3 {

enum class ChannelMode { Stereo, JointStereo, DualChannel, Mono };

struct FrameInfo {
    int version = 1;  // 1 for MPEG-1, 2 for MPEG-2, 25 for MPEG-2.5
    int bitRate = 0;  // kbit/s
    int sampleRate = 0;
    bool padded = false;
    bool protectedByCrc = false;
    ChannelMode mode = ChannelMode::Stereo;
    int channels = 2;
    int bytes = 0;  // the whole frame, header included
    int sideInfoBytes = 0;

    int headerBytes() const { return protectedByCrc ? 6 : 4; }
    // The bytes after the side information, which carry main data of this or later frames.
    int slotBytes() const { return bytes - headerBytes() - sideInfoBytes; }
    int samples() const { return version == 1 ? 1152 : 576; }
    int granules() const { return version == 1 ? 2 : 1; }
};

// Whether the 11 sync bits open the two bytes at `p`.
bool hasFrameSync(const unsigned char* p);
// The side information's size in a layer III frame.
int sideInfoBytes(int version, int channels);
// The frame whose 4-byte header starts at `p`, if it is a layer III header this program can follow:
// free-format bit rates and reserved values are refused.
std::optional<FrameInfo> parseHeader(const unsigned char* p);

// The Xing tag (variable bit rate) or Info tag (constant), at the start of a frame's slot. Offsets
// are counted from the frame's first byte; a field is present only when its flag is set and its
// bytes lie within what was given.
struct XingTag {
    bool info = false;  // named "Info" rather than "Xing"
    quint32 flags = 0;
    std::size_t framesAt = 0, bytesAt = 0, tocAt = 0;  // 0 when absent
    std::optional<quint32> frames;
    std::optional<quint32> bytes;
    // LAME's extension, right after the tag's fields: 0 when the bytes there do not name it.
    std::size_t lameAt = 0;
    // The encoder's delay and padding from LAME's extension, -1 when it is missing or cut short.
    int delay = -1;
    int padding = -1;

    bool hasToc() const { return tocAt != 0; }
};

// The field offsets within LAME's extension that are read or written elsewhere.
namespace lamefield {
constexpr std::size_t kRadioGain = 15;     // 2 bytes
constexpr std::size_t kDelayPadding = 21;  // 12 bits of delay, then 12 of padding
constexpr std::size_t kMusicLength = 28;   // 4 bytes
constexpr std::size_t kMusicCrc = 32;      // 2 bytes
constexpr std::size_t kTagCrc = 34;        // 2 bytes: the checksum of everything before it
}  // namespace lamefield

// The tag in the `size` bytes of the frame at `frame`, if its header is valid and the tag's name and
// flags lie within them.
std::optional<XingTag> parseXingTag(const unsigned char* frame, std::size_t size);

// An ID3v2 tag's length, header and footer included, when the `size` bytes at `p` open one; its size
// field is "syncsafe": seven bits to a byte.
struct Id3v2Size {
    qint64 bodyBytes = 0;  // what the size field says: the bytes after the 10-byte header
    bool footer = false;   // a 10-byte footer follows the body
    qint64 totalBytes() const { return 10 + bodyBytes + (footer ? 10 : 0); }
};
std::optional<Id3v2Size> id3v2Size(const unsigned char* p, std::size_t size);
// The syncsafe field of `value` (below 2^28) as four bytes at `out`.
void putSyncsafe(unsigned char* out, quint32 value);

}  // namespace mp3
