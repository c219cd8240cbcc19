/*
 * Sets flush-to-zero and denormals-are-zero in the SSE control register, returning the previous
 * state for ftz_leave.
 */
#include "engine/ftz.h"

#include <xmmintrin.h>

#define MXCSR_FTZ (1u << 15)
#define MXCSR_DAZ (1u << 6)

FtzGuard ftz_enter(void)
{
    FtzGuard guard;
    guard.saved_mxcsr = _mm_getcsr();
    _mm_setcsr(guard.saved_mxcsr | MXCSR_FTZ | MXCSR_DAZ);
    return guard;
}

void ftz_leave(FtzGuard guard)
{
    // Restores only bits 15 and 6, keeping any other control bits changed since entry.
    unsigned int keep = _mm_getcsr() & ~(MXCSR_FTZ | MXCSR_DAZ);
    _mm_setcsr(keep | (guard.saved_mxcsr & (MXCSR_FTZ | MXCSR_DAZ)));
}
