#pragma once

#include <QByteArray>

struct WavTags;

// An ID3v2.3 tag holding the WAV's INFO texts, to be written before the first MP3 frame.
// ID3v2.3 is the version every player reads; its texts are ISO-8859-1 when plain ASCII
// and UTF-16 with a byte-order mark otherwise. Empty when there is nothing to say, so a
// WAV without tags gives an MP3 without a tag.
QByteArray buildId3v2Tag(const WavTags& tags);
