#pragma once

#include "platform/mp3header.h"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <vector>

// Reading and splicing layer III frames as LAME writes them. A frame's audio ("main data") need not
// sit in the frame itself: the bit reservoir lets it start up to main_data_begin bytes back, in the
// free room of earlier frames. Two streams can therefore only be joined where the frame after the join
// finds its back-pointed bytes in the joined stream too.
namespace mp3 {

// How many bytes before its own slot a frame's main data starts.
int mainDataBegin(const unsigned char* frame, const FrameInfo& info);
// The length of a frame's main data in bits (every granule and channel).
int mainDataBits(const unsigned char* frame, const FrameInfo& info);

// The frames of one stream with their main data taken out of the reservoir, so that frames of two
// encodings of the same audio can be compared and a stream can be cut and continued from another.
// Bytes are added as the encoder produces them; whole frames are found as soon as they are complete.
class FrameStream {
public:
    struct Frame {
        std::size_t offset = 0;  // of its header, counted from the first byte given
        FrameInfo info;
        int mainDataBegin = 0;
        std::size_t slotStart = 0;      // of its slot in the stream of all slots
        std::uint64_t contentHash = 0;  // header, side information and main data bits
        // The phase of LAME's alternating filler bits where its main data starts (see FillerFlip):
        // the filler before it is whole bytes but for those bits, so they number as the main data
        // bits of the frames before, modulo 2.
        bool fillerPhase = false;
    };

    // With `infoFirst` the first frame is the room LAME keeps for its Info frame, not audio.
    explicit FrameStream(bool infoFirst)
        : m_infoFirst(infoFirst)
    {}

    // False once the bytes stop making sense as frames.
    bool add(const unsigned char* data, std::size_t size);
    bool broken() const { return m_broken; }

    // Frames found so far, counted from the first; those before firstKept() are forgotten.
    std::size_t frameCount() const { return m_firstKept + m_frames.size(); }
    std::size_t firstKept() const { return m_firstKept; }
    const Frame& frame(std::size_t index) const { return m_frames[index - m_firstKept]; }
    // The bytes before the first audio frame: the Info frame's room.
    std::size_t leadingBytes() const { return m_lead; }
    // Forgets frames before `index` and every byte that no later frame can point back to.
    void forgetBefore(std::size_t index);
    // The header of the last frame found (4 bytes).
    const unsigned char* lastHeader() const { return m_lastHeader; }
    // Whether the bytes seen so far end exactly with a whole frame.
    bool complete() const { return m_started && m_next == size(); }
    // Bytes seen so far.
    std::size_t size() const { return m_base + m_bytes.size(); }

private:
    bool parseNext();

    std::vector<unsigned char> m_bytes;  // the stream from m_base on
    std::size_t m_base = 0;
    std::size_t m_next = 0;  // stream offset of the next frame's header
    std::size_t m_lead = 0;
    bool m_infoFirst;
    bool m_started = false;
    std::vector<unsigned char> m_slots;  // the slot stream from m_slotBase on
    std::size_t m_slotBase = 0;
    std::deque<Frame> m_frames;
    std::size_t m_firstKept = 0;
    bool m_broken = false;
    bool m_phase = false;
    unsigned char m_lastHeader[4] = {};
};

// The filler LAME drains into the reservoir where a frame leaves room: its name and version as far as
// they fit, then bits that alternate 0, 1, 0, ... with a phase the encoder carries from its first
// frame on. Two encoders started at different frames write the same stream but for that phase. This
// reads a stream from a frame header on, finds every stretch of filler from frame `flipFrom` on (the
// stretch after each frame's main data) and, when asked, flips its alternating bits to the other
// phase. The bytes come back, changed or not, once no later stretch can reach them.
class FillerFlip {
public:
    // `phase`: the flag LAME had where frame `flipFrom`'s main data starts; `flip`: to rewrite;
    // `version`: the encoder's short version, as it writes it into the filler.
    FillerFlip(std::size_t flipFrom, bool phase, bool flip, const char* version)
        : m_flipFrom(flipFrom)
        , m_phase(phase)
        , m_flip(flip)
        , m_version(version)
    {}

    // False once the bytes are not frames, or a stretch is not filler as LAME writes it.
    bool add(const unsigned char* data, std::size_t size);
    // The stream ended with the bytes given: its last stretch runs to the end.
    bool finish();
    // Moves the bytes no later stretch can touch to `out`.
    void takeSettled(std::vector<unsigned char>& out);
    std::size_t frames() const { return m_firstKept + m_frames.size(); }
    // Alternating bits found from frame flipFrom on.
    std::uint64_t alternatingBits() const { return m_alternating; }

private:
    struct Frame {
        std::size_t offset;   // of its header, from the first byte given
        long long slotStart;  // in the stream of all slots
        int slotBytes;
        int slotAt;  // header and side information
        int mainDataBegin;
        int mainBits;
    };
    bool parseNext();
    // The filler between frame `index`'s main data and slot bit `end`; `last` for the stream's end.
    bool stretch(std::size_t index, long long end, bool last);
    unsigned char* slotByte(long long slot);

    std::size_t m_flipFrom;
    bool m_phase;
    bool m_flip;
    const char* m_version;
    std::vector<unsigned char> m_bytes;  // from stream offset m_base on
    std::size_t m_base = 0;
    std::size_t m_next = 0;
    long long m_slots = 0;  // slot bytes of every frame found
    std::deque<Frame> m_frames;
    std::size_t m_firstKept = 0;
    std::size_t m_settled = 0;  // stream offset up to which bytes may be taken
    std::uint64_t m_alternating = 0;
    bool m_failed = false;
};

}  // namespace mp3
