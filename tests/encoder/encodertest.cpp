/*
 * Supplies encoder tests with input files, a driver for one whole encode and measures of the
 * decoded sound. The writers produce repeatable tones, seeded noise or hand-built WAV bytes.
 * encode() takes a LameEncoder from setFiles through start and status polling to its outcome,
 * using waitForEnd for the last stretch. correlation and noiseToSignal then judge decoded samples
 * against what was expected.
 */
#include "encodertest.h"

#include "encoder/lameblocks.h"
#include "encoder/splitencode.h"
#include "wavwrite.h"

#include <QDir>
#include <QFile>

#include <chrono>
#include <cmath>
#include <optional>
#include <random>
#include <thread>

// Each channel has its own pitch, 220 Hz for channel 0 and 440 Hz for channel 1, so swapped or
// mixed channels can be told apart.
double toneAt(int channel, sf_count_t frame, int rate)
{
    return 0.3 * std::sin(2 * M_PI * 220.0 * (channel + 1) * double(frame) / rate);
}

bool writeWav(const QString& path, int format, int channels, int rate, double seconds, const Tags& tags, bool noise)
{
    // The fixed seed repeats the same noise on every run, as long as samples are requested in the
    // same order.
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> dist(-0.5f, 0.5f);
    return writeSoundFile(
        path, format, channels, rate, sf_count_t(seconds * rate),
        [&](sf_count_t frame, int channel) { return noise ? dist(rng) : float(toneAt(channel, frame, rate)); },
        {{SF_STR_TITLE, tags.title},
         {SF_STR_ARTIST, tags.artist},
         {SF_STR_ALBUM, tags.album},
         {SF_STR_DATE, tags.date},
         {SF_STR_COMMENT, tags.comment},
         {SF_STR_GENRE, tags.genre},
         {SF_STR_TRACKNUMBER, tags.track}});
}

bool writeBytes(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

QByteArray readBytes(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

QByteArray le16(quint16 v)
{
    const char bytes[2] = {char(v & 0xFF), char(v >> 8)};
    return QByteArray(bytes, 2);
}

// The low half goes first: 0x12345678 becomes the bytes 78 56 34 12.
QByteArray le32(quint32 v)
{
    return le16(quint16(v & 0xFFFF)) + le16(quint16(v >> 16));
}

QByteArray rawWav(quint16 channels, quint32 rate, const QByteArray& data, const QByteArray& extraChunks,
                  quint32 claimedDataSize)
{
    const quint16 bits = 16;
    // Bytes per frame: 2 channels of 16 bits give 4, and at 44100 Hz a byte rate of 176400.
    const quint16 align = quint16(channels * bits / 8);
    QByteArray fmt =
        "fmt " + le32(16) + le16(1) + le16(channels) + le32(rate) + le32(rate * align) + le16(align) + le16(bits);
    // A nonzero claim lets the data header state a false length, while the RIFF size still counts
    // the bytes really present. Zero means the true size.
    const quint32 dataSize = claimedDataSize ? claimedDataSize : quint32(data.size());
    QByteArray body = "WAVE" + fmt + extraChunks + "data" + le32(dataSize) + data;
    return "RIFF" + le32(quint32(body.size())) + body;
}

sf_count_t sourceFrames(const QString& path)
{
    // libsndfile expects the info cleared before a file is opened for reading.
    SF_INFO info{};
    SNDFILE* f = sf_open(QFile::encodeName(path).constData(), SFM_READ, &info);
    if (!f)
        return -1;
    sf_close(f);
    return info.frames;
}

// Compares shape and not loudness: 1 for the same wave at any gain, -1 for an inverted one, 0 if
// either side is silent. No shift is tried, so a delay lowers the result.
double correlation(const Decoded& d, int channel, const std::function<double(sf_count_t)>& expected)
{
    double xy = 0, xx = 0, yy = 0;
    for (sf_count_t i = 0; i < d.frames(); ++i) {
        const double x = d.samples[size_t(i * d.channels + channel)];
        const double y = expected(i);
        xy += x * y;
        xx += x * x;
        yy += y * y;
    }
    return xx > 0 && yy > 0 ? xy / std::sqrt(xx * yy) : 0;
}

Run encode(LameEncoder& enc, const QString& input, const QString& output)
{
    Run r;
    QString out = output;
    enc.setFiles(input, out);
    r.started = enc.start();
    // The first three polls are kept apart because waitForEnd discards the ones it reads.
    r.first = enc.status();
    r.second = enc.status();
    r.third = enc.status();
    waitForEnd(enc);
    r.outcome = enc.lastOutcome();
    return r;
}

// A negative status marks the end and is not passed to eachStatus. There is no time limit.
void waitForEnd(LameEncoder& enc, const std::function<void(qint32 status)>& eachStatus)
{
    for (qint32 s; (s = enc.status()) >= 0;) {
        if (eachStatus)
            eachStatus(s);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

QStringList filesIn(const QString& dir)
{
    // Hidden and system files are listed too, so leftover temporary files show up.
    return QDir(dir).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
}

const char* kindName(EncodeOutcome::Kind k)
{
    switch (k) {
    case EncodeOutcome::Kind::None:
        return "None";
    case EncodeOutcome::Kind::Running:
        return "Running";
    case EncodeOutcome::Kind::Compressed:
        return "Compressed";
    case EncodeOutcome::Kind::Incomplete:
        return "Incomplete";
    case EncodeOutcome::Kind::Stopped:
        return "Stopped";
    case EncodeOutcome::Kind::Failed:
        return "Failed";
    }
    return "?";
}

sf_count_t secondStart(int rate, int outChannels, int kbps, sf_count_t frames)
{
    LameSetup setup;
    setup.inRate = rate;
    setup.outChannels = outChannels;
    setup.bitRate = kbps;
    LamePtr lame = newLame(setup);
    const std::optional<SplitPlan> plan = lame ? planSplit(lame.get(), frames, 2) : std::nullopt;
    // Without an encoder or a plan it falls back to the middle: 50000 for 100000 frames.
    return plan ? plan->secondInputFrom : frames / 2;
}

// Gives one level in decibels per channel, lower being closer: noise at a thousandth of the
// signal's energy is -30. The result is empty if the channel counts differ, and a channel with no
// noise or no signal reads 0.
std::vector<double> noiseToSignal(const Decoded& mp3, const Decoded& source)
{
    std::vector<double> result;
    if (mp3.channels != source.channels || mp3.rate <= 0)
        return result;
    const double step = double(source.rate) / mp3.rate;
    for (int c = 0; c < mp3.channels; ++c) {
        double noise = 0, signal = 0;
        for (sf_count_t i = 0; i < mp3.frames(); ++i) {
            // Maps an MP3 frame onto the source's rate. From 48000 to 32000 Hz the step is 1.5, so
            // frame 3 falls at 4.5 and is compared with the average of source frames 4 and 5.
            const double at = double(i) * step;
            const auto j = sf_count_t(at);
            if (j + 1 >= source.frames())
                break;
            const double frac = at - double(j);
            const double s = source.samples[size_t(j * source.channels + c)] * (1 - frac)
                             + source.samples[size_t((j + 1) * source.channels + c)] * frac;
            const double d = mp3.samples[size_t(i * mp3.channels + c)] - s;
            noise += d * d;
            signal += s * s;
        }
        result.push_back(signal > 0 && noise > 0 ? 10 * std::log10(noise / signal) : 0);
    }
    return result;
}
