#pragma once

#include "encoder/wavsource.h"

#include <lame/lame.h>

#include <memory>
#include <vector>

class RadioGainMeter;

// What every LAME instance that works on one file shares, and the step that hands LAME a block of
// the source in the channel layout the MP3 gets.

struct LameCloser {
    void operator()(lame_global_flags* g) const { lame_close(g); }
};
using LamePtr = std::unique_ptr<lame_global_flags, LameCloser>;

struct LameSetup {
    int inRate = 44100;
    int outChannels = 2;
    int bitRate = 160;
    bool original = false;
    bool copyright = false;
    // LAME's loudness analysis for the Info frame; pointless where its result cannot be used.
    bool replayGain = true;
};

// 8192 frames keep LAME busy for a few milliseconds per block, so a stop is seen at once.
constexpr int kBlockFrames = 8192;
// LAME's own bound for the MP3 bytes one call may produce.
constexpr int kMaxMp3PerBlock = kBlockFrames * 5 / 4 + 7200;

// A LAME instance ready to encode, or null when LAME refuses the settings.
LamePtr newLame(const LameSetup& setup);

// Turns blocks of the source's channels into the MP3's (down-mix, or a stereo mix of many
// channels) and encodes them.
class BlockEncoder {
public:
    BlockEncoder(lame_global_flags* lame, const WavSource& source, int outChannels);
    // LAME's result: the bytes written to `out`, or negative on failure.
    int encode(const float* in, int frames, unsigned char* out, int outSize);
    // Hands `meter` what encode() would hand LAME for the same block.
    void measure(RadioGainMeter& meter, const float* in, int frames);

private:
    void mix(const float* in, int frames);  // into m_left and m_right

    lame_global_flags* m_lame;
    int m_inChannels;
    int m_outChannels;
    std::vector<ChannelWeight> m_weights;
    std::vector<float> m_left;
    std::vector<float> m_right;
};
