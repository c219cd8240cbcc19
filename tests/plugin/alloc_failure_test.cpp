/*
 * Makes each allocation inside state_write and state_read fail in turn, with n rising from 1 under
 * both failing modes until the operation succeeds. Every failure must set errno to ENOMEM and
 * leave no allocation of its own. Each test disarms the failing allocator at its end so that later
 * tests allocate normally.
 */
#include <gtest/gtest.h>

#include <errno.h>

#include <vector>

#include "plugin/alloc.h"
#include "plugin/state.h"
#include "tests/plugin/failing_alloc.h"
#include "tests/plugin/recorder.h"

static const float DEFAULTS[PARAM_COUNT] = {50, 50, 50, 100, 100, 0};

// Fails the first, second, ... allocation in turn until the operation no longer allocates
// that often: every failure must come back as a clean refusal with nothing left allocated.
TEST(AllocationFailure, StateWriteFailsCleanlyAtEveryAllocation)
{
    for (FailMode mode : {FAIL_ONLY_AT, FAIL_FROM}) {
        long failures = 0;
        for (long n = 1;; ++n) {
            failing_alloc_arm(mode, n);
            size_t size = 0;
            errno = 0;
            uint8_t *blob = state_write("vst3", DEFAULTS, 48000, &size);
            if (blob) {
                EXPECT_LT(failing_alloc_calls(), n); // succeeded only with no failure armed
                // The one live allocation is the returned blob, freed just below.
                EXPECT_EQ(failing_alloc_live(), 1);
                plugin_free(blob);
                break;
            }
            ++failures;
            ASSERT_EQ(errno, ENOMEM) << n;
            ASSERT_EQ(failing_alloc_live(), 0) << "leak when allocation " << n << " failed";
        }
        // At least one failure shows that the operation allocates at all.
        EXPECT_GT(failures, 0);
    }
    failing_alloc_arm(FAIL_NEVER, 0);
}

TEST(AllocationFailure, StateReadFailsCleanlyAtEveryAllocation)
{
    // Disarmed so that the blob to be read is written without failures.
    failing_alloc_arm(FAIL_NEVER, 0);
    size_t size = 0;
    uint8_t *blob = state_write("lv2", DEFAULTS, 48000, &size);
    ASSERT_NE(blob, nullptr);
    for (FailMode mode : {FAIL_ONLY_AT, FAIL_FROM}) {
        long failures = 0;
        for (long n = 1;; ++n) {
            Recorder recorder;
            recorder_init(&recorder);
            failing_alloc_arm(mode, n);
            errno = 0;
            int result = state_read(blob, size, &recorder.target);
            // The one live allocation is the blob written above; a read, failed or not, must leave
            // no more.
            ASSERT_EQ(failing_alloc_live(), 1) << "leak when allocation " << n << " failed";
            if (result == 0) {
                EXPECT_LT(failing_alloc_calls(), n);
                EXPECT_EQ(recorder.calls, applied(DEFAULTS));
                break;
            }
            ++failures;
            ASSERT_EQ(result, -1);
            ASSERT_EQ(errno, ENOMEM) << n;
            // A refused read applies no parameter at all.
            ASSERT_TRUE(recorder.calls.empty()) << n;
        }
        EXPECT_GT(failures, 0);
    }
    failing_alloc_arm(FAIL_NEVER, 0);
    plugin_free(blob);
}
