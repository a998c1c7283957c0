#pragma once

namespace platform {

// A new thread starts with the register state of the thread that created it. When that one has
// left the upper halves of the vector registers in use (the window system's code does), every SSE
// instruction of the new thread pays a state-transition penalty on processors with AVX, and LAME,
// which is SSE code, runs up to twice as slow. Call this first in every thread made for heavy work.
void clearUpperVectorState();

}  // namespace platform
