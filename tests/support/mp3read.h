#pragma once

#include <QByteArray>
#include <QString>
#include <sndfile.h>

#include <vector>

// What the tests read back from an MP3 (or any sound file), independently of the encoder's own
// parsers: the frame headers one by one, and the samples as libsndfile decodes them.

// Everything the frame headers of an MP3 say, when all its frames agree.
struct Mp3Facts {
    QString error;  // empty when the stream is well formed
    bool hasId3 = false;
    int frames = 0;
    int bitRate = 0;
    int sampleRate = 0;
    int mode = -1;  // 0 stereo, 1 joint stereo, 2 dual channel, 3 mono
    bool copyright = false;
    bool original = false;
    bool infoFrame = false;  // the first frame is LAME's Info frame
};

Mp3Facts readMp3Frames(const QByteArray& mp3);

// The bytes an ID3v2 tag takes at the start of an MP3, header included; 0 without one.
int id3v2Size(const QByteArray& mp3);

struct Decoded {
    bool ok = false;
    int rate = 0;
    int channels = 0;
    std::vector<float> samples;  // interleaved
    QString title, artist, album, date, comment, genre, track;
    sf_count_t frames() const { return channels ? sf_count_t(samples.size()) / channels : 0; }
};

Decoded decode(const QString& path);
