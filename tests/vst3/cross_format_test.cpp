// A state saved by the VST 3 module restores in the LV2 module and the reverse, each module
// loaded from its file as its own host would load it.
#include <string.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <lv2/atom/atom.h>
#include <lv2/core/lv2.h>
#include <lv2/state/state.h>
#include <lv2/urid/urid.h>

#include "tests/vst3/host.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <dlfcn.h>
#endif

namespace {

// ---- A small LV2 host: a URID map and a one-property state store --------------------------------

struct Lv2Host {
    std::vector<std::string> uris;
    LV2_URID_Map map;
    LV2_Feature map_feature;
    // A null-terminated feature list that holds only the URID map, as the LV2 instantiate and
    // state calls expect.
    const LV2_Feature *features[2];
    // A single-property store: each save overwrites it, so it holds whatever the plug-in stored
    // last.
    std::vector<uint8_t> stored;
    uint32_t stored_key = 0;
    uint32_t stored_type = 0;
};

// Gives each distinct URI its list position plus one, so ids start at 1 and 0 is never returned;
// asking again for a known URI returns the same id. For example, the first URI mapped gets 1 and
// the second gets 2.
LV2_URID host_map_uri(LV2_URID_Map_Handle handle, const char *uri)
{
    Lv2Host *host = (Lv2Host *)handle;
    for (size_t i = 0; i < host->uris.size(); ++i)
        if (host->uris[i] == uri)
            return (LV2_URID)(i + 1);
    host->uris.push_back(uri);
    return (LV2_URID)host->uris.size();
}

void lv2_host_init(Lv2Host *host)
{
    // The map's handle and the feature's data point into this same struct, so an Lv2Host must not
    // be copied or moved after this call.
    host->map = {host, host_map_uri};
    host->map_feature = {LV2_URID__map, &host->map};
    host->features[0] = &host->map_feature;
    host->features[1] = nullptr;
}

LV2_State_Status host_store(LV2_State_Handle handle, uint32_t key, const void *value, size_t size,
                            uint32_t type, uint32_t)
{
    Lv2Host *host = (Lv2Host *)handle;
    // Replaces any earlier property rather than adding to it, and ignores the flags argument.
    host->stored.assign((const uint8_t *)value, (const uint8_t *)value + size);
    host->stored_key = key;
    host->stored_type = type;
    return LV2_STATE_SUCCESS;
}

const void *host_retrieve(LV2_State_Handle handle, uint32_t key, size_t *size, uint32_t *type,
                          uint32_t *flags)
{
    Lv2Host *host = (Lv2Host *)handle;
    // Answers null when nothing is stored or the plug-in asks for a key other than the stored one,
    // so a restore that wants a different property finds nothing.
    if (host->stored.empty() || key != host->stored_key)
        return nullptr;
    *size = host->stored.size();
    *type = host->stored_type;
    *flags = LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE;
    return host->stored.data();
}

struct Lv2Instance {
    void *library = nullptr;
    const LV2_Descriptor *descriptor = nullptr;
    LV2_Handle handle = nullptr;
    const LV2_State_Interface *state = nullptr;
    // Both buffers hold 64 samples to match the 64-frame block that lv2_run asks for.
    float input[64] = {};
    float output[64] = {};
    // The ports' defaults; the last port enables the effect.
    float controls[PARAM_COUNT] = {50, 50, 50, 100, 100, 1};
};

#ifdef _WIN32
void *library_open(const char *path)
{
    return LoadLibraryA(host_native_path(path).c_str());
}
void *library_symbol(void *library, const char *name)
{
    return (void *)GetProcAddress((HMODULE)library, name);
}
void library_close(void *library)
{
    FreeLibrary((HMODULE)library);
}
#else
void *library_open(const char *path)
{
    // RTLD_NOW resolves every symbol at load, so a module with unresolved symbols fails here
    // rather than partway through a test. RTLD_LOCAL keeps its symbols out of later symbol
    // lookups.
    return dlopen(path, RTLD_NOW | RTLD_LOCAL);
}
void *library_symbol(void *library, const char *name)
{
    return dlsym(library, name);
}
void library_close(void *library)
{
    dlclose(library);
}
#endif

// Instantiates the LV2 plug-in with its control ports connected to `controls`.
void lv2_open(Lv2Instance *lv2, Lv2Host *host)
{
    lv2->library = library_open(TORVIX_LV2_MODULE);
    ASSERT_NE(lv2->library, nullptr) << TORVIX_LV2_MODULE;
    auto descriptor_of =
        (const LV2_Descriptor *(*)(uint32_t))library_symbol(lv2->library, "lv2_descriptor");
    ASSERT_NE(descriptor_of, nullptr);
    // Only the library's first descriptor, index 0, is used.
    lv2->descriptor = descriptor_of(0);
    ASSERT_NE(lv2->descriptor, nullptr);
    lv2->handle =
        lv2->descriptor->instantiate(lv2->descriptor, 48000.0, TORVIX_LV2_BUNDLE, host->features);
    ASSERT_NE(lv2->handle, nullptr);
    // The LV2 state interface is required; a module without it leaves this null and the assertion
    // fails.
    lv2->state = (const LV2_State_Interface *)lv2->descriptor->extension_data(LV2_STATE__interface);
    ASSERT_NE(lv2->state, nullptr);
    // Port layout the test relies on: 0 is the audio input, 1 the output, and 2 onward the
    // controls in parameter order. Ports are connected before activate and run.
    lv2->descriptor->connect_port(lv2->handle, 0, lv2->input);
    lv2->descriptor->connect_port(lv2->handle, 1, lv2->output);
    for (uint32_t i = 0; i < PARAM_COUNT; ++i)
        lv2->descriptor->connect_port(lv2->handle, i + 2, &lv2->controls[i]);
    // activate is optional in an LV2 descriptor, so it is called only when the plug-in provides
    // it.
    if (lv2->descriptor->activate != nullptr)
        lv2->descriptor->activate(lv2->handle);
}

void lv2_close(Lv2Instance *lv2)
{
    // Tolerates a partly opened instance: the plug-in is cleaned up only if it was instantiated,
    // and the library is closed only if it loaded.
    if (lv2->handle != nullptr) {
        if (lv2->descriptor->deactivate != nullptr)
            lv2->descriptor->deactivate(lv2->handle);
        lv2->descriptor->cleanup(lv2->handle);
    }
    if (lv2->library != nullptr)
        library_close(lv2->library);
}

void lv2_run(Lv2Instance *lv2)
{
    lv2->descriptor->run(lv2->handle, 64);
}

// The host hands the instance a blob as its saved property.
LV2_State_Status lv2_restore(Lv2Instance *lv2, Lv2Host *host, const std::vector<uint8_t> &blob)
{
    host->stored = blob;
    // Maps the state property's URI through the same map the plug-in was given, so the key matches
    // the one the plug-in asks for on retrieve. The blob is typed as an atom chunk.
    host->stored_key = host_map_uri(host, "https://vantle.audio/torvix-overdrive#state_data");
    host->stored_type = host_map_uri(host, LV2_ATOM__Chunk);
    return lv2->state->restore(lv2->handle, host_retrieve, host, 0, host->features);
}

// The instance saves into the host's store, which then holds only what this save wrote.
LV2_State_Status lv2_save(Lv2Instance *lv2, Lv2Host *host)
{
    // Clearing first means a save that stores nothing leaves the store empty instead of holding
    // stale bytes.
    host->stored.clear();
    return lv2->state->save(lv2->handle, host_store, host, 0, host->features);
}

// ---- The two directions ------------------------------------------------------------------------

class Vst3CrossFormat : public ::testing::Test {
  protected:
    void SetUp() override
    {
        // Order matters: the module must be loaded before a processor can be made from it, and the
        // processor is started at 48 kHz before any test processes a block.
        ASSERT_TRUE(host_module_load(&vst3, host_shipped_module_path()));
        ASSERT_TRUE(host_processor_create(&vst3, &processor));
        host_processor_start(&processor, 48000.0);
        lv2_host_init(&host);
    }
    void TearDown() override
    {
        // Teardown runs in reverse order. Each test closes its own LV2 instance.
        host_processor_destroy(&processor);
        host_module_unload(&vst3);
    }

    HostModule vst3;
    HostProcessor processor;
    Lv2Host host;
};

// Looks for the raw bytes "format" followed directly by the name anywhere in the blob, such as
// "formatlv2". A match anywhere counts.
bool has_format(const std::vector<uint8_t> &blob, const char *format)
{
    std::string text(blob.begin(), blob.end());
    return text.find(std::string("format") + format) != std::string::npos;
}

TEST_F(Vst3CrossFormat, Vst3StateRestoresInLv2)
{
    HostChanges changes;
    host_changes_init(&changes);
    const double normalized[PARAM_COUNT] = {0.8, 0.1, 0.3, 0.6, 0.9, 1.0};
    for (size_t i = 0; i < PARAM_COUNT; ++i)
        host_changes_add(&changes, host_parameter_ids[i], {{0, normalized[i]}});
    float block[64] = {};
    // One block applies every change at sample 0, so the save that follows reflects the automated
    // values.
    host_process(&processor, block, block, 64, &changes);
    std::vector<uint8_t> saved = host_get_state(processor.component);
    ASSERT_TRUE(has_format(saved, "vst3"));
    // Plain values the test expects from the normalized ones. For example, 0.8 on the first
    // parameter becomes 80, and 0.9 on the fifth becomes 180.
    const std::vector<float> expected = {80, 10, 30, 60, 180, 1};
    ASSERT_EQ(host_state_values(saved), expected);

    Lv2Instance lv2;
    lv2_open(&lv2, &host);
    // Runs one block with the port defaults before the restore, so the restore reaches an instance
    // that has already processed audio.
    lv2_run(&lv2);
    ASSERT_EQ(lv2_restore(&lv2, &host, saved), LV2_STATE_SUCCESS);
    ASSERT_EQ(lv2_save(&lv2, &host), LV2_STATE_SUCCESS);
    EXPECT_TRUE(has_format(host.stored, "lv2"));
    // The LV2 save is expected to carry the same plain values as the VST 3 blob, under its own
    // format marker.
    EXPECT_EQ(host_state_values(host.stored), expected);
    lv2_close(&lv2);
}

TEST_F(Vst3CrossFormat, Lv2StateRestoresInVst3)
{
    Lv2Instance lv2;
    lv2_open(&lv2, &host);
    // Control ports in the LV2 plug-in's terms: the last one enables the effect, so 0 bypasses.
    const float controls[PARAM_COUNT] = {30, 70, 20, 80, 140, 0};
    // The ports read this memory, so the copy takes effect on the next run, and the save comes
    // after that run.
    memcpy(lv2.controls, controls, sizeof controls);
    lv2_run(&lv2);
    ASSERT_EQ(lv2_save(&lv2, &host), LV2_STATE_SUCCESS);
    lv2_close(&lv2);
    ASSERT_TRUE(has_format(host.stored, "lv2"));
    // The enable port was set to 0, yet the last value in the saved state is expected to be 1.
    const std::vector<float> expected = {30, 70, 20, 80, 140, 1};
    ASSERT_EQ(host_state_values(host.stored), expected);

    ASSERT_EQ(host_set_state(processor.component, host.stored), host_result.ok);
    float block[64] = {};
    host_process(&processor, block, block, 64);
    std::vector<uint8_t> saved = host_get_state(processor.component);
    EXPECT_TRUE(has_format(saved, "vst3"));
    EXPECT_EQ(host_state_values(saved), expected);

    // A separate edit controller reads the LV2 blob directly, without going through the processor.
    IEditController *controller = host_controller_create(&vst3);
    ASSERT_NE(controller, nullptr);
    HostStream stream;
    host_stream_init(&stream, host.stored);
    EXPECT_EQ(controller->vtbl->setComponentState(controller, &stream.face), host_result.ok);
    // A plain 140 on the fifth parameter is expected to read back as 0.7 normalized.
    EXPECT_DOUBLE_EQ(controller->vtbl->getParamNormalized(controller, host_parameter_ids[4]), 0.7);
    EXPECT_EQ(controller->vtbl->getParamNormalized(controller, host_parameter_ids[5]), 1.0);
    host_release(controller);
}

// Either format, asked to save right after a restore that no block has applied yet, stores the
// restored values: the newest state the host gave it, whichever format wrote the blob.
TEST_F(Vst3CrossFormat, SaveRightAfterARestoreStoresTheRestoredValues)
{
    const std::vector<float> restored = {80, 12, 30, 60, 180, 1};
    std::vector<uint8_t> vst3_blob = host_get_state(processor.component);
    for (size_t i = 0; i < PARAM_COUNT; ++i)
        ASSERT_TRUE(host_state_set_float(&vst3_blob, host_parameter_keys[i], restored[i]));

    Lv2Instance lv2;
    lv2_open(&lv2, &host);
    // No block runs between open, restore and save, so the save must report the restored values
    // rather than the port defaults.
    ASSERT_EQ(lv2_restore(&lv2, &host, vst3_blob), LV2_STATE_SUCCESS);
    ASSERT_EQ(lv2_save(&lv2, &host), LV2_STATE_SUCCESS);
    lv2_close(&lv2);
    ASSERT_TRUE(has_format(host.stored, "lv2"));
    EXPECT_EQ(host_state_values(host.stored), restored) << "LV2 save after a restore";

    ASSERT_EQ(host_set_state(processor.component, host.stored), host_result.ok);
    // No host_process call comes between set and get, so the restore has not yet been applied by
    // any block.
    EXPECT_EQ(host_state_values(host_get_state(processor.component)), restored)
        << "VST 3 save after a restore";
}

} // namespace
