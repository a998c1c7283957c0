/*
 * Reads sound files back for the tests in two independent ways. readMp3Frames() steps over an
 * ID3v2 tag, then goes from header to header by computed frame length, while decode() lets
 * libsndfile produce the samples and tags.
 */
#include "mp3read.h"

#include <QFile>

int id3v2Size(const QByteArray& mp3)
{
    if (!mp3.startsWith("ID3") || mp3.size() < 10)
        return 0;
    // The size is stored with seven bits to a byte: 0, 0, 2, 1 means 2 * 128 + 1 = 257, and the
    // ten header bytes make it 267.
    const auto b = [&](int i) { return int(quint8(mp3[i])) & 0x7F; };
    return 10 + (b(6) << 21 | b(7) << 14 | b(8) << 7 | b(9));
}

// On an error the facts gathered so far are returned with it, so check error before trusting the
// counts. Bytes after the last frame also count as an error.
Mp3Facts readMp3Frames(const QByteArray& mp3)
{
    static const int kRatesV1[] = {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320};
    static const int kRatesV2[] = {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160};
    static const int kFreqV1[] = {44100, 48000, 32000};
    Mp3Facts facts;
    qsizetype pos = 0;
    if (const int tag = id3v2Size(mp3)) {
        pos = tag;
        facts.hasId3 = true;
    }
    while (pos < mp3.size()) {
        if (pos + 4 > mp3.size())
            return facts.error = QStringLiteral("cut frame header at %1").arg(pos), facts;
        const quint32 h = quint32(quint8(mp3[pos])) << 24 | quint32(quint8(mp3[pos + 1])) << 16
                          | quint32(quint8(mp3[pos + 2])) << 8 | quint32(quint8(mp3[pos + 3]));
        const int version = (h >> 19) & 3;  // 3 MPEG-1, 2 MPEG-2, 0 MPEG-2.5
        const int rateIndex = (h >> 12) & 15;
        const int freqIndex = (h >> 10) & 3;
        // A header needs eleven set sync bits, a version that is not reserved and layer III.
        // Free-format and invalid bit rates are refused, since the length could not be computed
        // from them.
        if ((h >> 21) != 0x7FF || version == 1 || ((h >> 17) & 3) != 1 || rateIndex == 0 || rateIndex == 15
            || freqIndex == 3)
            return facts.error = QStringLiteral("no layer III frame at %1").arg(pos), facts;
        const int kbps = version == 3 ? kRatesV1[rateIndex] : kRatesV2[rateIndex];
        const int hz = kFreqV1[freqIndex] / (version == 3 ? 1 : version == 2 ? 2 : 4);
        const int mode = (h >> 6) & 3;
        const bool copyright = (h >> 3) & 1;
        const bool original = (h >> 2) & 1;
        // The integer division cuts off the fraction: MPEG-1 at 128 kbps and 44100 Hz gives 417
        // bytes, or 418 with the padding bit.
        const int length = (version == 3 ? 144000 : 72000) * kbps / hz + int((h >> 9) & 1);
        // The first frame sets the values that later frames must match; an Info frame counts as a
        // frame too.
        if (facts.frames == 0) {
            facts.bitRate = kbps;
            facts.sampleRate = hz;
            facts.mode = mode;
            facts.copyright = copyright;
            facts.original = original;
            facts.infoFrame = mp3.mid(pos, length).contains("Info");
        } else if (kbps != facts.bitRate || hz != facts.sampleRate || mode != facts.mode || copyright != facts.copyright
                   || original != facts.original) {
            return facts.error = QStringLiteral("frame %1 differs from the first").arg(facts.frames), facts;
        }
        if (pos + length > mp3.size())
            return facts.error = QStringLiteral("last frame cut short"), facts;
        pos += length;
        ++facts.frames;
    }
    if (facts.frames == 0)
        facts.error = QStringLiteral("no frames");
    return facts;
}

Decoded decode(const QString& path)
{
    Decoded d;
    SF_INFO info{};
    // libsndfile expects the format field to be zero when opening for reading, hence the cleared
    // info.
    SNDFILE* f = sf_open(QFile::encodeName(path).constData(), SFM_READ, &info);
    if (!f)
        return d;
    d.rate = info.samplerate;
    d.channels = info.channels;
    std::vector<float> block(size_t(4096 * info.channels));
    // Counts frames, not single values, so it is multiplied by the channels below.
    sf_count_t got;
    while ((got = sf_readf_float(f, block.data(), 4096)) > 0)
        d.samples.insert(d.samples.end(), block.begin(), block.begin() + got * info.channels);
    // The strings belong to the open file and must be copied before sf_close(); a missing tag
    // gives an empty QString.
    const auto str = [f](int id) { return QString::fromUtf8(sf_get_string(f, id)); };
    d.title = str(SF_STR_TITLE);
    d.artist = str(SF_STR_ARTIST);
    d.album = str(SF_STR_ALBUM);
    d.date = str(SF_STR_DATE);
    d.comment = str(SF_STR_COMMENT);
    d.genre = str(SF_STR_GENRE);
    d.track = str(SF_STR_TRACKNUMBER);
    sf_close(f);
    d.ok = true;
    return d;
}
