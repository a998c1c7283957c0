/*
 * Synthesises both channels sample by sample, with noise from a seeded generator, and hands them
 * to writeSoundFile().
 */
#include "musicwav.h"

#include "wavwrite.h"

#include <cmath>
#include <random>

bool writeMusicWav(const QString& path, sf_count_t frames, unsigned seed)
{
    std::mt19937 rng(seed);
    std::normal_distribution<float> noise(0.0f, 0.05f);
    // The seed also shifts the pitch, in seven steps: 42 gives 220 Hz, 43 gives 231 Hz.
    const double base = 220 * (1 + 0.05 * (seed % 7));
    const auto sample = [&](sf_count_t i, int c) {
        const double t = double(i) / 44100;
        const double hz = base * (1 + 0.5 * std::sin(t * 0.7));
        if (c == 0)
            return float(0.3 * std::sin(2 * M_PI * hz * t) + 0.1 * std::sin(2 * M_PI * 3.01 * hz * t)) + noise(rng);
        return float(0.3 * std::sin(2 * M_PI * 1.5 * hz * t)) + noise(rng);
    };
    return writeSoundFile(path, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 2, 44100, frames, sample);
}
