#pragma once

// Why the media player cannot play a file. The player only names the reason; whoever hosts it tells
// the user, in the player's words (playerrules::failureMessage).
enum class PlayerFailure {
    NotOnADrive,  // the name maps to no folder of the program's drives
    Missing,
    Unreadable,
    NotAudio,
    NoDecoder,
    Damaged,
    NoSound,  // the file ended without a single sound buffer
    NoDevice,
    Folder,       // the name is a folder's
    NotAFile,     // a pipe, a device or a socket: nothing a player can read to its end
    NameNotText,  // the name's bytes are not UTF-8 text, so no path the program holds can name the file
    Other,
};
