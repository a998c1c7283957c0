#pragma once

#include "platform/playerfailure.h"

#include <QByteArray>
#include <QString>
#include <QtGlobal>
#include <optional>

// The player's value rules: levels, play count, times and the words it uses for a file it cannot play.
namespace playerrules {

constexpr qint32 VolumeMin = -9000;  // hundredths of a decibel; 0 is full level
constexpr qint32 VolumeMax = 0;
constexpr qint32 BalanceLimit = 9640;  // hundredths of a decibel of attenuation of the other channel

// Linear gain of a volume in hundredths of a decibel, clamped to -9000 .. 0.
double volumeGain(qint32 volume);
// The level as desktop mixers show it (MPRIS Volume): 1.0 full level and 0.0 the lowest, in between the
// cube root of the linear gain, so that the middle of a slider sounds like the middle. The lowest level
// (-90 dB, silent in 16 bits) reads as 0.0.
double desktopVolume(qint32 volume);
// The level for a desktop volume: its cube as a linear gain, values outside 0 .. 1 taken as the nearer
// end; nullopt for a value that is no number at all (NaN).
std::optional<qint32> volumeFromDesktop(double volume);

// Linear gains of the left and right channels for a balance, clamped to -9640 .. 9640: a negative
// balance leaves the left channel whole and lowers the right one, a positive one the reverse.
struct ChannelGains {
    double left;
    double right;
};
ChannelGains balanceGains(qint32 balance);
// The same balance as an audiopanorama position in "simple" mode (-1 .. 1), which lowers exactly
// one channel by (1 - |position|).
double panorama(qint32 balance);

// A balance as a listener hears it: "75 % izquierda, 25 % derecha", each channel's share of the sound.
QString balanceText(qint32 balance);
// The position within a file as it is spoken: "0:06 de 0:12".
QString positionText(qint64 positionMs, qint64 durationMs);

// How many times a file plays before the end is announced. A count of 0 or less plays the file
// once: looping for ever belongs to the repeat mode above the player, and a count that never ends
// would never announce the end at all.
qint32 timesToPlay(qint32 count);

// The kinds of file the player takes, as file-list patterns: "*.wav;*.mp3;*.wma;*.mid".
QString filePatterns();

// "m:ss" below an hour, "h:mm:ss" from there on; an unknown (negative) time shows as "--:--".
QString clockText(qint64 milliseconds);

// An MP3 file that declares its own length (a Xing or Info frame, as LAME writes) and holds
// noticeably less than that has been cut short. start: the file's first bytes (4 KiB is plenty
// after any ID3v2 tag); fileSize: its whole size. Files that declare nothing are never cut short.
bool mp3CutShort(const QByteArray& start, qint64 fileSize);
// The same for every kind the player takes that says how long it is: a WAV's data chunk, a WMA's
// (ASF) file size, or an MP3's Info frame. Decoders play such files up to the cut without a word.
bool cutShort(const QByteArray& start, qint64 fileSize);

using Failure = PlayerFailure;
// One sentence saying why; detail is the missing component's name (NoDecoder) or the player's own
// words (Other), and may be empty.
QString failureReason(Failure failure, const QString& detail = QString());
// The whole message: the file, then the reason.
QString failureMessage(const QString& file, Failure failure, const QString& detail = QString());
QString failureTitle();

}  // namespace playerrules
