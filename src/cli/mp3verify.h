#pragma once

#include <QString>

namespace lote {

// Whether an MP3 made earlier still stands for its source: it decodes to the end without an error
// and holds as much audio as the WAV (within a few milliseconds: a resampled rate rounds the length).
bool decodesWhole(const QString& mp3, const QString& wav);

// Whether a source's MP3 is done already: there, newer than the source, and decoding whole.
bool alreadyMade(const QString& mp3, const QString& wav);

}  // namespace lote
