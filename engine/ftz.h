// Flush-to-zero / denormals-are-zero guard for the audio path: the recursive filters would
// otherwise crawl through subnormal numbers while a signal decays.
#pragma once

typedef struct FtzGuard {
    unsigned int saved_mxcsr;
} FtzGuard;

FtzGuard ftz_enter(void);       // sets MXCSR bits 15 (FTZ) and 6 (DAZ), remembers the caller's
void ftz_leave(FtzGuard guard); // restores the caller's bits 15 and 6
