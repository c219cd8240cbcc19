// The store's test seam, shared by both platforms' file operations.
#include "news/store_os.h"

static StoreStepHook step_hook; // set once before any store call

void store_os_set_step_hook(StoreStepHook hook)
{
    step_hook = hook;
}

void store_os_before_step(void)
{
    if (step_hook) {
        step_hook();
    }
}
