// A fixed amount of engine work for instruction counting, where the timed benchmark's
// iteration counts would vary from run to run:
//     engine_profile settled|gliding|silent RATE BLOCKS
// runs BLOCKS blocks of 256 samples after a warm-up, so that under
//     valgrind --tool=callgrind --toggle-collect='engine_process(*' engine_profile ...
// the instructions per call of engine_process compare between the three cases exactly.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "engine/engine.h"
#include "engine/ftz.h"
#include "engine_signal.h"

int main(int argc, char **argv)
{
    if (argc != 4) {
        fprintf(stderr, "usage: %s settled|gliding|silent RATE BLOCKS\n", argv[0]);
        return 2;
    }
    BenchCase mode;
    if (!bench_case_parse(argv[1], &mode)) {
        fprintf(stderr, "unknown case %s\n", argv[1]);
        return 2;
    }
    float rate = (float)atof(argv[2]);
    long blocks = atol(argv[3]);
    static Engine engine;
    bench_engine_prepare(&engine, rate);
    static float out[BENCH_BLOCK];
    size_t pos = 0;
    FtzGuard guard = ftz_enter();
    for (long b = 0; b < blocks; ++b)
        bench_engine_block(&engine, mode, b, &pos, out);
    ftz_leave(guard);
    printf("%s %.0f Hz: %ld blocks, last output %g\n", argv[1], rate, blocks, out[BENCH_BLOCK - 1]);
    return 0;
}
