#pragma once

#include <QString>
#include <sndfile.h>

// Sources that have caught the two-instance encode out: sound that changes right after the place
// where the second instance starts, and sources LAME never encodes the same way twice from a cold
// start. 16-bit WAV files of `channels` channels for tests and benchmarks.
enum class HardSound {
    OnsetAfterStart,   // near-silent tones, then loud tones and noise from `change` on
    SilenceThenNoise,  // digital silence, then loud noise from `change` on
    SquareWaves,       // full scale, a different pitch on each channel
    Music,             // tones and a little noise
};

bool writeHardWav(const QString& path, HardSound kind, int rate, int channels, double seconds, sf_count_t change);
