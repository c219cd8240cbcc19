// The CLAP module's Linux editor side in our harness, with the editor double in place of the real
// editor (tests/vst3/editor_double.h): the meters reaching the page from the host's timer, and
// the A/B slot kept by the instance across editors. The test's thread is the host's main thread.
#include <dlfcn.h>
#include <math.h>
#include <string.h>

#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "plugin/params.h"
#include "tests/clap/host.h"
#include "tests/vst3/editor_double.h"

namespace {

const double rate = 48000.0;
const uint32_t block = 256;

clap_id id_of(size_t row)
{
    return ParameterTable[row].vst3_id;
}

double peak_db(const float *samples, size_t frames)
{
    float peak = 0.0f;
    for (size_t i = 0; i < frames; ++i)
        peak = std::max(peak, fabsf(samples[i]));
    return 20.0 * log10((double)peak);
}

class ClapEditorDoubleTest : public ::testing::Test {
  protected:
    void SetUp() override
    {
        ASSERT_TRUE(clap_host_load(&module, TORVIX_CLAP_MODULE));
        state = (EditorDoubleStateFn)dlsym(module.handle, "editor_double_state");
        mode = (EditorDoubleModeFn)dlsym(module.handle, "editor_double_mode");
        module_text = (EditorDoubleModuleTextFn)dlsym(module.handle, "editor_double_module_text");
        ASSERT_NE(state, nullptr);
        ASSERT_NE(mode, nullptr);
        ASSERT_NE(module_text, nullptr);
        mode(EDITOR_DOUBLE_NORMAL);
        clap_test_host_init(&host);
        host.offer_fd_support = false; // the timer alone serves the editor
        ASSERT_TRUE(clap_host_create(&module, &host, &instance));
        const clap_plugin_t *plugin = instance.plugin;
        gui = (const clap_plugin_gui_t *)plugin->get_extension(plugin, CLAP_EXT_GUI);
        timer = (const clap_plugin_timer_support_t *)plugin->get_extension(plugin,
                                                                           CLAP_EXT_TIMER_SUPPORT);
        ASSERT_NE(gui, nullptr);
        ASSERT_NE(timer, nullptr);
    }
    void TearDown() override
    {
        if (open)
            close_editor();
        clap_host_destroy(&instance);
        clap_host_unload(&module);
    }

    void open_editor()
    {
        ASSERT_TRUE(gui->create(instance.plugin, CLAP_WINDOW_API_X11, false));
        clap_window_t window = {};
        window.api = CLAP_WINDOW_API_X11;
        window.x11 = 0x2A00007;
        ASSERT_TRUE(gui->set_parent(instance.plugin, &window));
        ASSERT_EQ(state()->open, 1);
        ASSERT_EQ(host.timers.size(), 1u);
        open = true;
    }
    void close_editor()
    {
        gui->destroy(instance.plugin);
        open = false;
    }
    // What the host's run loop does between blocks: every registered timer fires.
    void fire_timers()
    {
        std::vector<clap_id> timers = host.timers;
        for (clap_id id : timers)
            timer->on_timer(instance.plugin, id);
    }

    // Renders signal in blocks with Drive 0, Mix 0 and Volume 50 (the dry path's level
    // compensation lifts -12 dBFS above full scale at Volume 100), firing the timers after each
    // block as a run loop would, far more often than the meters' window rate.
    void render(const std::vector<float> &signal, std::vector<float> *output)
    {
        output->assign(signal.size(), 0.0f);
        for (size_t at = 0; at < signal.size(); at += block) {
            ClapHostInput in;
            clap_input_init(&in);
            if (at == 0) {
                clap_input_add(&in, id_of(PARAM_DRIVE), 0, 0.0);
                clap_input_add(&in, id_of(PARAM_MIX), 0, 0.0);
                clap_input_add(&in, id_of(PARAM_VOLUME), 0, 50.0);
            }
            const float *inputs[1] = {signal.data() + at};
            float *outputs[1] = {output->data() + at};
            uint32_t frames = (uint32_t)std::min<size_t>(block, signal.size() - at);
            ASSERT_EQ(clap_host_process(&instance, inputs, outputs, 1, frames, &in),
                      CLAP_PROCESS_CONTINUE);
            fire_timers();
        }
    }

    ClapHostModule module;
    ClapTestHost host;
    ClapHostPlugin instance;
    const clap_plugin_gui_t *gui = nullptr;
    const clap_plugin_timer_support_t *timer = nullptr;
    EditorDoubleStateFn state = nullptr;
    EditorDoubleModeFn mode = nullptr;
    EditorDoubleModuleTextFn module_text = nullptr;
    bool open = false;
};

std::vector<float> sine_at(double dbfs, size_t frames)
{
    std::vector<float> signal(frames);
    const double amplitude = pow(10.0, dbfs / 20.0);
    for (size_t i = 0; i < frames; ++i)
        signal[i] = (float)(amplitude * sin(2.0 * 3.141592653589793 * 441.0 * (double)i / rate));
    return signal;
}

// A -12 dBFS sine through a clean, dry setting: the open editor gets the levels about 30 times a
// second however often the timer fires, the input reading -12 dBFS and the output the peak the
// host received; silence brings both to the floor.
TEST_F(ClapEditorDoubleTest, OpenEditorShowsTheMetersAtTheWindowRate)
{
    ASSERT_TRUE(clap_host_start(&instance, rate));
    open_editor();
    mode(EDITOR_DOUBLE_NORMAL); // counts the level updates from here
    std::vector<float> output;
    render(sine_at(-12.0, (size_t)rate), &output);
    EXPECT_GE(state()->level_updates, 25);
    EXPECT_LE(state()->level_updates, 30);
    EXPECT_NEAR(state()->levels[0], -12.0, 0.1);
    EXPECT_LT(state()->levels[1], -1.0) << "inside the range, not clamped at the top";
    // The last window ended within the last ~1600 frames, and a 441 Hz sine peaks in every one.
    EXPECT_NEAR(state()->levels[1], peak_db(&output[output.size() - 2048], 2048), 0.1);

    std::vector<float> silence(block * 40, 0.0f);
    render(silence, &output);
    EXPECT_EQ(state()->levels[0], -60.0f);
    EXPECT_EQ(state()->levels[1], -60.0f);
}

// A closed editor gets nothing, and a reopened one only windows completed after it opened.
TEST_F(ClapEditorDoubleTest, MetersGoOnlyToAnOpenEditor)
{
    ASSERT_TRUE(clap_host_start(&instance, rate));
    std::vector<float> output;
    mode(EDITOR_DOUBLE_NORMAL);
    render(sine_at(-12.0, (size_t)rate / 4), &output);
    EXPECT_EQ(state()->level_updates, 0);

    open_editor();
    fire_timers();
    EXPECT_EQ(state()->level_updates, 0) << "a window from before the editor opened";
    close_editor();
    EXPECT_TRUE(host.timers.empty());
    render(sine_at(-12.0, (size_t)rate / 4), &output);
    EXPECT_EQ(state()->level_updates, 0);

    open_editor();
    render(sine_at(-12.0, (size_t)rate / 4), &output);
    EXPECT_GT(state()->level_updates, 0);
}

// The page's stored A/B slot lives with the instance: a second editor reads what the first
// stored, and a bad store changes nothing. It is not saved with the state.
TEST_F(ClapEditorDoubleTest, CompareSlotOutlivesTheEditorButNotTheState)
{
    open_editor();
    module_text("abV1 get");
    EXPECT_STREQ(state()->message, "abV1 slot -");
    module_text("abV1 set B 42480000 3f000000 0 3f800000 40a00000 0");
    close_editor();

    open_editor();
    module_text("abV1 get");
    EXPECT_STREQ(state()->message,
                 "abV1 slot B 42480000 3f000000 00000000 3f800000 40a00000 00000000");
    module_text("abV1 set A 1 2 3"); // too few values: dropped
    module_text("abV1 get");
    EXPECT_STREQ(state()->message,
                 "abV1 slot B 42480000 3f000000 00000000 3f800000 40a00000 00000000");

    std::vector<uint8_t> blob;
    ASSERT_TRUE(clap_host_save(&instance, &blob));
    close_editor();
    clap_host_destroy(&instance);
    ASSERT_TRUE(clap_host_create(&module, &host, &instance));
    ASSERT_TRUE(clap_host_load_state(&instance, blob));
    open_editor();
    module_text("abV1 get");
    EXPECT_STREQ(state()->message, "abV1 slot -") << "a reopened project starts with no slot";
}

} // namespace
