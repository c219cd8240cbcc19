// The allocator of the failure tests: counts the calls, fails the chosen ones and keeps the
// number of blocks not yet freed.
#pragma once

enum FailMode { FAIL_NEVER, FAIL_ONLY_AT, FAIL_FROM };

// Restarts the count; the n-th call (FAIL_ONLY_AT) or every call from the n-th on (FAIL_FROM)
// returns null.
void failing_alloc_arm(FailMode mode, long n);
long failing_alloc_calls(void);
long failing_alloc_live(void);
