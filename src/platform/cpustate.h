#pragma once

namespace platform {

// A new thread starts with the register state of the thread that created it. When that one has
// left the upper halves of the vector registers in use (the window system's code does), processors
// that track that state per instruction (Intel's, from Sandy Bridge on) make every SSE instruction of
// the new thread pay a transition or a false dependency, and LAME is SSE code. Call this first in
// every thread made for heavy work; it costs one instruction where it is not needed.
void clearUpperVectorState();

}  // namespace platform
