/*
 * Pulls samples from the callback into one reused interleaved buffer and writes it block by block,
 * so memory does not grow with the sound's length.
 */
#include "wavwrite.h"

#include <QFile>

#include <algorithm>

bool writeSoundFile(const QString& path, int sndfileFormat, int channels, int rate, sf_count_t frames,
                    const SampleAt& sample, const std::vector<std::pair<int, QByteArray>>& strings)
{
    SF_INFO info{};
    info.samplerate = rate;
    info.channels = channels;
    info.format = sndfileFormat;
    SNDFILE* f = sf_open(QFile::encodeName(path).constData(), SFM_WRITE, &info);
    if (!f)
        return false;
    // Without this, floats beyond full scale can wrap round when converted to an integer format.
    sf_command(f, SFC_SET_CLIPPING, nullptr, SF_TRUE);
    for (const auto& [id, text] : strings)
        if (!text.isEmpty())
            sf_set_string(f, id, text.constData());
    constexpr sf_count_t Block = 4096;
    std::vector<float> block(size_t(Block * channels));
    bool wrote = true;
    for (sf_count_t done = 0; done < frames && wrote;) {
        // The last block may be short: 10000 frames go out as 4096, 4096 and 1808.
        const sf_count_t n = std::min(Block, frames - done);
        for (sf_count_t i = 0; i < n; ++i)
            for (int c = 0; c < channels; ++c)
                block[size_t(i * channels + c)] = sample(done + i, c);
        wrote = sf_writef_float(f, block.data(), n) == n;
        done += n;
    }
    // Closing comes first in the test so the handle is released even after a short write.
    return sf_close(f) == 0 && wrote;
}
