/*
 * Computes each sample from its frame number, channel and the chosen kind of sound, and leaves the
 * writing to writeSoundFile().
 */
#include "hardwav.h"

#include "wavwrite.h"

#include <algorithm>
#include <cmath>
#include <random>

bool writeHardWav(const QString& path, HardSound kind, int rate, int channels, double seconds, sf_count_t change)
{
    // The fixed seed makes repeated calls with the same arguments produce the same noise.
    std::mt19937 rng(11);
    std::uniform_real_distribution<float> noise(-1.0f, 1.0f);
    const auto sample = [&](sf_count_t i, int c) {
        const double t = double(i) / rate;
        const double tones =
            0.5 * std::sin(2 * M_PI * (196.0 + 50 * c) * t) * (0.6 + 0.4 * std::sin(2 * M_PI * 0.7 * t))
            + 0.25 * std::sin(2 * M_PI * (1244.5 + 100 * c) * t) + 0.15 * std::sin(2 * M_PI * 3520.0 * t);
        float v = 0;
        switch (kind) {
        case HardSound::OnsetAfterStart:
            // change is a frame number, not a time: at 44100 Hz, 22050 puts the onset at half a
            // second.
            v = i < change ? float(0.002 * tones) + 0.0005f * noise(rng) : float(0.8 * tones) + 0.15f * noise(rng);
            break;
        case HardSound::SilenceThenNoise:
            v = i < change ? 0.0f : 0.45f * noise(rng);
            break;
        case HardSound::SquareWaves:
            // The sign of the sine gives the square wave; channel 0 has 441 Hz, a period of 100
            // frames at 44100 Hz.
            v = std::sin(2 * M_PI * (441.0 + 110 * c) * t) >= 0 ? 1.0f : -1.0f;
            break;
        case HardSound::Music:
            v = float(0.6 * tones) + 0.08f * noise(rng);
            break;
        }
        return std::clamp(v, -1.0f, 1.0f);
    };
    return writeSoundFile(path, SF_FORMAT_WAV | SF_FORMAT_PCM_16, channels, rate, sf_count_t(seconds * rate), sample);
}
