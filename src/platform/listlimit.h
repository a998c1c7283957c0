#pragma once

// Positions and counts in the old toolkit's lists are 16-bit signed, so a list holds at most this many
// entries; the queue and the file lists stop there.
constexpr int MaxListEntries = 32767;
