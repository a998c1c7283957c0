#pragma once

#include <QString>
#include <QtGlobal>

class QIODevice;

// The text tags a WAV file carries in its LIST/INFO chunk, already decoded.
struct WavTags {
    QString title;    // INAM
    QString artist;   // IART
    QString album;    // IPRD
    QString date;     // ICRD
    QString comment;  // ICMT
    QString genre;    // IGNR
    QString track;    // ITRK, else IPRT

    bool isEmpty() const
    {
        return title.isEmpty() && artist.isEmpty() && album.isEmpty() && date.isEmpty() && comment.isEmpty()
               && genre.isEmpty() && track.isEmpty();
    }
};

// What the RIFF structure of a WAV (or RF64) file says, read straight from its chunks.
// libsndfile trims the length of a cut-off data chunk to what the file holds, so the
// only way to tell that a file lost its end is to compare the header's promise with
// the bytes that are really there.
struct WavRiffInfo {
    bool isRiffWave = false;   // "RIFF"/"RF64" ... "WAVE"
    bool hasData = false;      // a data chunk was found
    qint64 dataOffset = 0;     // first byte of the samples
    qint64 promisedBytes = 0;  // data length the header announces
    qint64 presentBytes = 0;   // data bytes the file really holds
    // Where the data chunk's size field says 0 though samples follow to the end of the file (a
    // program that writes as it records and never went back): that field's place, else -1.
    qint64 unsizedDataField = -1;
    // The sample count of the fact chunk, which block-coded formats (ADPCM) carry because their last
    // block is padded to its full size; -1 without one.
    qint64 factFrames = -1;
    // Frames per block of a block-coded format, from its format chunk; 0 when it does not say.
    qint64 blockFrames = 0;
    WavTags tags;

    bool truncated() const { return hasData && promisedBytes > presentBytes; }
};

// Walks the chunks of an open file. Never reads the samples themselves; gives up quietly
// on a damaged chunk list (whatever was found before it is kept).
WavRiffInfo scanWavRiff(QIODevice& file);

// INFO texts have no declared encoding: UTF-8 when the bytes are valid UTF-8, else the
// Windows code page the old tools wrote (Windows-1252, a superset of Latin-1).
QString decodeWavInfoText(const QByteArray& bytes);
