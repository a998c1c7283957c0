/*
 * Decides whether an existing MP3 can stand in for encoding its WAV again, by comparing how long
 * each one plays. The WAV's length comes from what libsndfile reads on opening it, the MP3's from
 * decoding it to the end with mpg123. A negative length means failure and makes the answer no, so
 * LoteRun encodes the file again.
 */
#include "cli/mp3verify.h"

#include <QFile>
#include <QFileInfo>

#include <mpg123.h>
#include <sndfile.h>

#include <cmath>
#include <memory>
#include <vector>

namespace lote {

namespace {

// Seconds of audio in the WAV as the reader sees it; negative when it cannot be read.
double wavSeconds(const QString& wav)
{
    SF_INFO info{};
    SNDFILE* file = sf_open(QFile::encodeName(wav).constData(), SFM_READ, &info);
    if (!file)
        return -1;
    sf_close(file);
    return info.samplerate > 0 ? double(info.frames) / info.samplerate : -1;
}

// Seconds of audio the MP3 decodes to, without the encoder's delay and padding; negative on any
// decoding error.
double mp3Seconds(const QString& mp3)
{
    int err = MPG123_OK;
    std::unique_ptr<mpg123_handle, decltype(&mpg123_delete)> handle(mpg123_new(nullptr, &err), &mpg123_delete);
    if (!handle)
        return -1;
    // Must come before the open to apply to it. Without the gapless flag, 576 extra samples at
    // 44100 Hz would add 13 ms, over the 5 ms allowed below.
    mpg123_param(handle.get(), MPG123_ADD_FLAGS, MPG123_GAPLESS | MPG123_QUIET, 0);
    if (mpg123_open(handle.get(), QFile::encodeName(mp3).constData()) != MPG123_OK)
        return -1;
    std::vector<unsigned char> buffer(1 << 16);
    long rate = 0;
    int channels = 0;
    int encoding = 0;
    qint64 bytes = 0;
    for (;;) {
        size_t done = 0;
        const int result = mpg123_read(handle.get(), buffer.data(), buffer.size(), &done);
        // Counted before the result is looked at, because the last bytes can arrive together with
        // MPG123_DONE.
        bytes += qint64(done);
        if (result == MPG123_NEW_FORMAT) {
            mpg123_getformat(handle.get(), &rate, &channels, &encoding);
            continue;
        }
        if (result == MPG123_DONE)
            break;
        if (result != MPG123_OK) {
            mpg123_close(handle.get());
            return -1;
        }
    }
    mpg123_close(handle.get());
    const int sampleBytes = mpg123_encsize(encoding);
    if (rate <= 0 || channels <= 0 || sampleBytes <= 0)
        return -1;
    // For 16-bit stereo at 44100 Hz, 1764000 bytes / (2 * 2) = 441000 frames, or 10 s.
    return double(bytes / (qint64(channels) * sampleBytes)) / double(rate);
}

}  // namespace

// Asking for lengths above zero rejects both the -1 of a failed read and an empty file.
bool decodesWhole(const QString& mp3, const QString& wav)
{
    const double want = wavSeconds(wav);
    const double got = mp3Seconds(mp3);
    return want > 0 && got > 0 && std::abs(want - got) <= 0.005;
}

bool alreadyMade(const QString& mp3, const QString& wav)
{
    const QFileInfo made(mp3);
    const QFileInfo source(wav);
    if (!made.isFile() || made.size() == 0 || !source.isFile())
        return false;
    // Equal times count as not made, since they cannot show which file came last.
    if (made.lastModified() <= source.lastModified())
        return false;
    return decodesWhole(mp3, wav);
}

}  // namespace lote
