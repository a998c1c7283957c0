#pragma once

#include <QString>
#include <sndfile.h>

// A music-like stereo 44.1 kHz 16-bit WAV for tests and benchmarks: a few wandering tones and a little
// noise, different on each side, so the encoder works as hard as on real material. The seed varies it.
bool writeMusicWav(const QString& path, sf_count_t frames, unsigned seed = 42);
