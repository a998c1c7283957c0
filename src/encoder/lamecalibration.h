#pragma once

#include <atomic>

struct LameCalibration {
    double channelSeconds = 0;  // audio encoded, counted once per channel
    double wallSeconds = 0;     // the time LAME took for it
};

// Times one LAME instance with the encoder's settings (CBR at the given rate, joint stereo, default
// quality, replay-gain analysis, Info frame) over a few seconds of generated music-like stereo audio:
// how fast this machine encodes, before any file of the run has been done. Runs on the calling thread
// for a fraction of a second; an empty result when stop is set meanwhile or LAME refuses.
LameCalibration calibrateLame(int bitRate, const std::atomic<bool>& stop);

// The same with two instances at once, each on a thread of its own, as a file split over two cores
// runs: where the cores are not both free (shared with other programs or other machines), each
// instance runs slower than alone, and a split file saves less than two cores would.
LameCalibration calibrateLamePair(int bitRate, const std::atomic<bool>& stop);
