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
        // The slot bytes from its main data to the next frame's: its main data and the stuffing LAME
        // writes after it and before the next (whose filler bits alternate with a phase each encoder
        // carries from its own start). Set once the next frame is found, if this one is still kept.
        std::uint64_t spanHash = 0;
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
    unsigned char m_lastHeader[4] = {};
};

}  // namespace mp3
