/*
 * Runs vzeroupper only after a run-time AVX check, since x86 processors without AVX would fault on
 * it.
 */
#include "platform/cpustate.h"

namespace platform {

#if defined(__x86_64__) || defined(__i386__)
__attribute__((target("avx"))) static void zeroUpper()
{
    __builtin_ia32_vzeroupper();
}

void clearUpperVectorState()
{
    if (__builtin_cpu_supports("avx"))
        zeroUpper();
}
#else
void clearUpperVectorState()
{}
#endif

}  // namespace platform
