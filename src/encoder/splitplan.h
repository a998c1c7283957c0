#pragma once

#include <cstddef>
#include <optional>

// Where a file encoded by two LAME instances is split (see splitencode.h), decided from the encoder's
// settings and the source's length alone.
struct SplitPlan {
    std::size_t secondFrom = 0;     // first MP3 frame the second instance encodes
    long long secondInputFrom = 0;  // its first source frame
    long long bytesBefore = 0;      // bytes of the frames before it (after the Info frame)
};

// The settings of a LAME instance the plan depends on.
struct SplitShape {
    long long inRate = 0;        // the source's sample rate
    long long outRate = 0;       // the stream's
    long long frameSamples = 0;  // per MP3 frame
    int channels = 0;            // the source's
    bool mono = false;           // the stream's channel mode
    bool mpeg1 = true;           // MPEG-1, or MPEG-2 / 2.5 (half the bytes per kbit/s)
    int kbps = 0;                // constant bit rate
    int encoderDelay = 0;        // samples
};

// Frames of the second stream kept in memory to compare and join; about 8 s of audio.
constexpr std::size_t kSplitWindow = 320;

// Whether a file of this much audio (seconds times output channels) is worth splitting on `cores`.
bool splitPays(double channelSeconds, unsigned cores);

// Where to split a source of `sourceFrames` frames for an encoder of this shape; nothing when one
// instance is the better choice.
std::optional<SplitPlan> planSplit(const SplitShape& shape, long long sourceFrames, unsigned cores);
