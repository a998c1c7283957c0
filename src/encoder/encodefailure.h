#pragma once

#include <QString>

// Why a file did not become an MP3, as the batch report names it. One list for the WAV reader, the
// encoder and the report, so a reason reads the same wherever it is found.
enum class EncodeFailure {
    Missing,     // the WAV is not there
    NotRegular,  // a device or a pipe
    NotWav,      // not a WAV the reader can read
    NoAudio,     // a WAV without a single sample
    Unreadable,  // reading failed part of the way
    Unwritable,  // the MP3 cannot be written
    DiskFull,
    NoOutput,     // no destination was given
    SameFile,     // the destination is the source itself
    Unencodable,  // LAME refused the audio
    Stopped,      // the user stopped the batch
};

QString encodeFailureText(EncodeFailure failure);
