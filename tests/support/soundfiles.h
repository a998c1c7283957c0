#pragma once

#include <QString>

// Small sound files of every kind the player plays, made on the spot by the tests and benchmarks.
namespace soundfiles {

// A sine tone; sndfileFormat is a whole libsndfile format (e.g. SF_FORMAT_WAV | SF_FORMAT_PCM_16).
// amplitude is the peak, 1.0 being full scale.
bool writeToneWav(const QString& path, double seconds, int channels = 2, int sndfileFormat = 0,
                  double frequency = 1000.0, double amplitude = 0.5, int rate = 44100);
// A stereo 16-bit tone at half scale followed by silence, so that plays in a row are heard apart.
bool writeBeepWav(const QString& path, double toneSeconds, double silenceSeconds, double frequency = 440.0);
// A stereo tone encoded with LAME at 128 kbit/s.
bool writeToneMp3(const QString& path, double seconds, double frequency = 440.0);
// A tone encoded by GStreamer's own WMA encoder into an ASF file, with a title and artist in its header
// when given.
bool writeToneWma(const QString& path, double seconds, const QString& title = QString(),
                  const QString& artist = QString());
// A one-track standard MIDI file with `notes` notes of `noteMs` each, written byte by byte.
bool writeMidi(const QString& path, int notes, int noteMs = 250);

}  // namespace soundfiles
