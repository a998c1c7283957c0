#pragma once

// What the tests of the real MP3 encoder share: WAV files made here with libsndfile, a file encoded
// the way the batch driver does it, and what an encoding left in its folder.
#include "encoder/lameencoder.h"
#include "mp3read.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <sndfile.h>

#include <functional>
#include <vector>

struct Tags {
    QByteArray title, artist, album, date, comment, genre, track;
};

// The tone written on each channel by writeWav, a different pitch on each.
double toneAt(int channel, sf_count_t frame, int rate);

// A WAV of `seconds` with a different tone on every channel (or noise, which keeps LAME busy).
bool writeWav(const QString& path, int format, int channels, int rate, double seconds, const Tags& tags = {},
              bool noise = false);

bool writeBytes(const QString& path, const QByteArray& bytes);
QByteArray readBytes(const QString& path);

QByteArray le16(quint16 v);
QByteArray le32(quint32 v);

// A hand-made PCM WAV, for headers libsndfile would refuse to write.
QByteArray rawWav(quint16 channels, quint32 rate, const QByteArray& data, const QByteArray& extraChunks = {},
                  quint32 claimedDataSize = 0);

sf_count_t sourceFrames(const QString& path);

// How closely the decoded channel follows the tone expected there (1 = same shape).
double correlation(const Decoded& d, int channel, const std::function<double(sf_count_t)>& expected);

struct Run {
    bool started = false;
    qint32 first = 0, second = 0, third = 0;
    EncodeOutcome outcome;
};

// What the batch driver does with one file: the file pair, start, three status reads, then
// polling until the status turns negative.
Run encode(LameEncoder& enc, const QString& input, const QString& output);

// Polls the status as the batch driver does until it turns negative. No clock: a worker that never
// ends is the test's own time limit's to catch.
void waitForEnd(LameEncoder& enc, const std::function<void(qint32 status)>& eachStatus = {});

QStringList filesIn(const QString& dir);

const char* kindName(EncodeOutcome::Kind k);

// The source frame the second instance starts at for these settings (half way when not split).
sf_count_t secondStart(int rate, int outChannels, int kbps, sf_count_t frames);

// Noise against the source, per channel, in dB below the source's own level. A source at another
// rate than the MP3's is brought to it by linear interpolation, the same for every MP3 compared.
std::vector<double> noiseToSignal(const Decoded& mp3, const Decoded& source);
