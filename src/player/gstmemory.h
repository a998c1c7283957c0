#pragma once

// What the player's pipelines leave in memory, and how it goes back to the system. Everything here but
// the counts runs on the player's worker.

typedef struct _GstElement GstElement;

namespace gstmemory {

// Brings the pipeline down and lets go of it, then hands what its threads freed back to the system.
void bringDown(GstElement* playbin);
// Pipelines brought down whose last reference went on the user-interface thread, which freed them there.
int pipelinesFreedOnWindowThread();

// Keeps count of the MIDI synthesisers the pipeline makes: each holds a copy of the soundfont from the
// moment it opens until it is brought down again.
void watchSynths(GstElement* playbin);
// Synthesisers of the watched pipelines that hold their soundfont now.
int synthsLoaded();
// The most that were loaded at once since the program started, counted whenever a new one is made.
int mostSynthsLoaded();

}  // namespace gstmemory
