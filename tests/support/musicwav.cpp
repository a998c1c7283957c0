#include "musicwav.h"

#include <QFile>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

bool writeMusicWav(const QString& path, sf_count_t frames, unsigned seed)
{
    SF_INFO info{};
    info.samplerate = 44100;
    info.channels = 2;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    SNDFILE* f = sf_open(QFile::encodeName(path).constData(), SFM_WRITE, &info);
    if (!f)
        return false;
    std::mt19937 rng(seed);
    std::normal_distribution<float> noise(0.0f, 0.05f);
    const double base = 220 * (1 + 0.05 * (seed % 7));
    std::vector<float> block(8192 * 2);
    for (sf_count_t done = 0; done < frames;) {
        const sf_count_t n = std::min<sf_count_t>(8192, frames - done);
        for (sf_count_t i = 0; i < n; ++i) {
            const double t = double(done + i) / 44100;
            const double hz = base * (1 + 0.5 * std::sin(t * 0.7));
            block[size_t(2 * i)] = float(0.3 * std::sin(2 * M_PI * hz * t) + 0.1 * std::sin(2 * M_PI * 3.01 * hz * t))
                + noise(rng);
            block[size_t(2 * i + 1)] = float(0.3 * std::sin(2 * M_PI * 1.5 * hz * t)) + noise(rng);
        }
        sf_writef_float(f, block.data(), n);
        done += n;
    }
    return sf_close(f) == 0;
}
