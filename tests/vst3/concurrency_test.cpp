// The processor's audio thread against state operations from another thread: the audio thread
// never waits and never allocates, values that meet a held lock arrive one block later, and
// hammering both sides at once is clean under ThreadSanitizer.
#include <stdlib.h>
#include <string.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

#include <gtest/gtest.h>

#include "tests/vst3/host.h"
#include "vst3/processor.h"

// Allocations made while the test counts them, on a single thread. The executable is linked with
// the allocator calls wrapped, so the module's code reaches these first. Plain atomics, not
// thread-local storage, which some runtimes allocate on first use.
static std::atomic<bool> counting_allocations(false);
static std::atomic<int> allocations(0);

extern "C" {
void *__real_malloc(size_t size);
void *__real_calloc(size_t count, size_t size);
void *__real_realloc(void *pointer, size_t size);
void *__wrap_malloc(size_t size)
{
    if (counting_allocations)
        ++allocations;
    return __real_malloc(size);
}
void *__wrap_calloc(size_t count, size_t size)
{
    if (counting_allocations)
        ++allocations;
    return __real_calloc(count, size);
}
void *__wrap_realloc(void *pointer, size_t size)
{
    if (counting_allocations)
        ++allocations;
    return __real_realloc(pointer, size);
}
}

namespace {

struct Fixture {
    HostProcessor p;
    Vst3Processor *record = nullptr;
};

void create(Fixture *f, SpeakerArrangement arrangement = kMono)
{
    void *object = nullptr;
    ASSERT_EQ(vst3_processor_create(&object), kResultOk);
    f->p.component = (IComponent *)object;
    f->record = (Vst3Processor *)object;
    ASSERT_EQ(f->p.component->vtbl->initialize(f->p.component, nullptr), kResultOk);
    f->p.audio = host_query<IAudioProcessor>(f->p.component, host_iid.audio_processor);
    ASSERT_NE(f->p.audio, nullptr);
    ASSERT_EQ(f->p.audio->vtbl->setBusArrangements(f->p.audio, &arrangement, 1, &arrangement, 1),
              kResultOk);
    host_processor_start(&f->p, 48000.0);
}

std::vector<uint8_t> state_with(Fixture *f, const std::vector<float> &values)
{
    std::vector<uint8_t> blob = host_get_state(f->p.component);
    for (size_t i = 0; i < PARAM_COUNT; ++i)
        EXPECT_TRUE(host_state_set_float(&blob, host_parameter_keys[i], values[i]));
    return blob;
}

// Holds the instance lock the way a state operation does, for as long as the test needs.
void hold_lock_as_state_operation(Vst3Processor *record)
{
    instance_lock_spin(&record->sync.lock);
    record->sync.synced = 0;
}

// Runs one block on another thread and fails the test if it does not return promptly.
void process_must_not_wait(Fixture *f, HostChanges *changes)
{
    auto done = std::async(std::launch::async, [f, changes] {
        float block[64] = {};
        host_process(&f->p, block, block, 64, changes);
    });
    ASSERT_EQ(done.wait_for(std::chrono::seconds(10)), std::future_status::ready)
        << "process waited for the lock";
}

TEST(Vst3ProcessorConcurrency, AutomationMeetingAHeldLockArrivesWithTheNextBlock)
{
    Fixture f;
    create(&f);
    HostChanges changes;
    host_changes_init(&changes);
    host_changes_add(&changes, host_parameter_ids[0], {{0, 0.9}});

    hold_lock_as_state_operation(f.record);
    process_must_not_wait(&f, &changes);
    EXPECT_EQ(f.record->engines[0].param_values[0], 50.0f)
        << "the engine was touched without the lock";
    EXPECT_EQ(f.record->sync.host_values[0], 90.0f);
    instance_lock_release(&f.record->sync.lock);

    float block[64] = {};
    host_process(&f.p, block, block, 64);
    EXPECT_EQ(f.record->engines[0].param_values[0], 90.0f);
    host_processor_destroy(&f.p);
}

TEST(Vst3ProcessorConcurrency, ARestoredStateWinsOverAutomationThatMetTheLock)
{
    Fixture f;
    create(&f);
    std::vector<float> restored = {10, 20, 30, 40, 50, 1};
    std::vector<uint8_t> blob = state_with(&f, restored);
    HostChanges changes;
    host_changes_init(&changes);
    host_changes_add(&changes, host_parameter_ids[0], {{0, 0.9}});

    // The automation lands while a state operation holds the lock; the restore completes after.
    hold_lock_as_state_operation(f.record);
    process_must_not_wait(&f, &changes);
    instance_lock_release(&f.record->sync.lock);
    ASSERT_EQ(host_set_state(f.p.component, blob), kResultOk);

    float block[64] = {};
    host_process(&f.p, block, block, 64);
    for (size_t i = 0; i < PARAM_COUNT; ++i) {
        EXPECT_EQ(f.record->engines[0].param_values[i], restored[i]) << i;
        EXPECT_EQ(f.record->sync.host_values[i], restored[i]) << i;
    }
    host_processor_destroy(&f.p);
}

TEST(Vst3ProcessorConcurrency, ProcessAllocatesNothing)
{
    for (SpeakerArrangement arrangement : {kMono, kStereo}) {
        Fixture f;
        create(&f, arrangement);
        ASSERT_EQ(host_set_state(f.p.component, state_with(&f, {60, 40, 30, 90, 120, 0})),
                  kResultOk);
        HostChanges changes;
        host_changes_init(&changes);
        for (size_t i = 0; i < PARAM_COUNT; ++i)
            host_changes_add(&changes, host_parameter_ids[i], {{0, 0.3}, {17, 0.6}, {500, 0.7}});
        std::vector<float> input(512, 0.25f), left(512), right(512);
        const float *in[2] = {input.data(), input.data()};
        float *out[2] = {left.data(), right.data()};

        allocations = 0;
        counting_allocations = true;
        for (int block = 0; block < 8; ++block)
            host_process_channels(&f.p, in, out, arrangement == kStereo ? 2 : 1, 512,
                                  block % 2 ? &changes : nullptr);
        counting_allocations = false;
        EXPECT_EQ(allocations.load(), 0) << arrangement;

        // The counter itself works: a state operation allocates.
        counting_allocations = true;
        host_get_state(f.p.component);
        counting_allocations = false;
        EXPECT_GT(allocations.load(), 0);
        host_processor_destroy(&f.p);
    }
}

// Run under ThreadSanitizer: any unguarded access between the two threads is reported.
TEST(Vst3ProcessorConcurrency, StateOperationsWhileProcessingAreClean)
{
    Fixture f;
    create(&f);
    const std::vector<float> a = {10, 20, 30, 40, 50, 0}, b = {90, 80, 70, 60, 150, 1};
    const std::vector<uint8_t> blob_a = state_with(&f, a), blob_b = state_with(&f, b);
    std::atomic<bool> audio_done(false);

    std::thread audio([&] {
        HostChanges changes;
        host_changes_init(&changes);
        host_changes_add(&changes, host_parameter_ids[1], {{0, 0.5}, {32, 0.25}});
        float block[64] = {};
        for (int i = 0; i < 3000; ++i)
            host_process(&f.p, block, block, 64, i % 3 == 0 ? &changes : nullptr);
        audio_done = true;
    });
    int saves = 0, bad_saves = 0;
    while (!audio_done) {
        ASSERT_EQ(host_set_state(f.p.component, saves % 2 ? blob_a : blob_b), kResultOk);
        std::vector<float> saved = host_state_values(host_get_state(f.p.component));
        for (float v : saved)
            bad_saves += !(v >= 0.0f && v <= 200.0f);
        ++saves;
    }
    audio.join();
    EXPECT_GT(saves, 0);
    EXPECT_EQ(bad_saves, 0);

    // Once the audio thread has stopped changing values, the last restore is what gets saved.
    ASSERT_EQ(host_set_state(f.p.component, blob_b), kResultOk);
    float block[64] = {};
    host_process(&f.p, block, block, 64);
    EXPECT_EQ(host_state_values(host_get_state(f.p.component)), b);
    host_processor_destroy(&f.p);
}

} // namespace
