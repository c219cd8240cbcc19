// The preset texts through each format's editor hook, in one process as a musician's hosts share
// one per-user folder: the test variants of the three modules with the editor double in place of
// the real editor (tests/vst3/editor_double.h), each editor opened the way its host opens it,
// and the page's "prV1" texts handed to each editor's hook. A sound saved from one format's
// editor is listed by the others', replaced from a second and deleted from the third.
#include <dlfcn.h>
#include <string.h>

#include <sstream>
#include <string>
#include <vector>

#include <lv2/ui/ui.h>

#include "tests/clap/host.h"
#include "tests/presets/fixture.h"
#include "tests/vst3/editor_double.h"
#include "tests/vst3/host.h"
#include "tests/vst3/run_loop.h"

namespace {

// One format's module, its open editor and the editor double's functions inside it.
struct FormatEditor {
    const char *format = "";
    EditorDoubleStateFn state = nullptr;
    EditorDoubleModeFn mode = nullptr;
    EditorDoubleModuleTextFn module_text = nullptr;

    // The page sends one text; the answers the hook gave, one per line.
    std::vector<std::string> ask(const std::string &text) const
    {
        mode(EDITOR_DOUBLE_NORMAL); // empties the double's log
        module_text(text.c_str());
        std::vector<std::string> answers;
        std::istringstream lines(state()->log);
        for (std::string line; std::getline(lines, line);)
            answers.push_back(line);
        return answers;
    }
    template <typename Find> bool bind(Find find)
    {
        state = (EditorDoubleStateFn)find("editor_double_state");
        mode = (EditorDoubleModeFn)find("editor_double_mode");
        module_text = (EditorDoubleModuleTextFn)find("editor_double_module_text");
        return state != nullptr && mode != nullptr && module_text != nullptr;
    }
};

struct PresetHooksTest : ::testing::Test {
    PresetRoot root; // before any module: every editor sees the fresh folder

    // VST 3: a controller's view attached to an X11 parent with the harness's run loop.
    HostModule vst3_module;
    HostRunLoop loop;
    HostOffer frame;
    IEditController *controller = nullptr;
    IPlugView *view = nullptr;
    // CLAP: an instance whose editor the host's timer serves.
    ClapHostModule clap_module;
    ClapTestHost clap_host;
    ClapHostPlugin clap_instance;
    const clap_plugin_gui_t *gui = nullptr;
    // LV2: the X11 UI embedded in a parent window.
    void *lv2_module = nullptr;
    const LV2UI_Descriptor *lv2_descriptor = nullptr;
    LV2UI_Handle lv2_ui = nullptr;

    FormatEditor vst3, clap, lv2;

    void SetUp() override
    {
        open_vst3();
        open_clap();
        open_lv2();
    }
    void TearDown() override
    {
        if (lv2_ui != nullptr)
            lv2_descriptor->cleanup(lv2_ui);
        if (lv2_module != nullptr)
            dlclose(lv2_module);
        if (gui != nullptr)
            gui->destroy(clap_instance.plugin);
        if (clap_instance.plugin != nullptr)
            clap_host_destroy(&clap_instance);
        clap_host_unload(&clap_module);
        if (view != nullptr) {
            view->vtbl->removed(view);
            host_release(view);
        }
        if (controller != nullptr) {
            controller->vtbl->terminate(controller);
            host_release(controller);
        }
        host_module_unload(&vst3_module);
    }

    void open_vst3()
    {
        vst3.format = "vst3";
        host_run_loop_init(&loop);
        host_offer_init(&frame);
        frame.loop = &loop;
        ASSERT_TRUE(host_module_load(&vst3_module, TORVIX_VST3_X11_MODULE));
        ASSERT_TRUE(
            vst3.bind([&](const char *name) { return host_module_symbol(&vst3_module, name); }));
        PClassInfo info;
        ASSERT_EQ(vst3_module.factory->vtbl->getClassInfo(vst3_module.factory, 1, &info),
                  host_result.ok);
        void *object = nullptr;
        ASSERT_EQ(vst3_module.factory->vtbl->createInstance(vst3_module.factory, info.cid,
                                                            host_iid.edit_controller, &object),
                  host_result.ok);
        controller = (IEditController *)object;
        controller->vtbl->initialize(controller, nullptr);
        view = (IPlugView *)controller->vtbl->createView(controller, "editor");
        ASSERT_NE(view, nullptr);
        view->vtbl->setFrame(view, &frame.face);
        ASSERT_EQ(view->vtbl->attached(view, (void *)(uintptr_t)0x2A00007, "X11EmbedWindowID"),
                  host_result.ok);
        ASSERT_EQ(vst3.state()->open, 1);
    }

    void open_clap()
    {
        clap.format = "clap";
        ASSERT_TRUE(clap_host_load(&clap_module, TORVIX_CLAP_X11_MODULE));
        ASSERT_TRUE(clap.bind([&](const char *name) { return dlsym(clap_module.handle, name); }));
        clap_test_host_init(&clap_host);
        ASSERT_TRUE(clap_host_create(&clap_module, &clap_host, &clap_instance));
        const clap_plugin_t *plugin = clap_instance.plugin;
        gui = (const clap_plugin_gui_t *)plugin->get_extension(plugin, CLAP_EXT_GUI);
        ASSERT_NE(gui, nullptr);
        ASSERT_TRUE(gui->create(plugin, CLAP_WINDOW_API_X11, false));
        clap_window_t window = {};
        window.api = CLAP_WINDOW_API_X11;
        window.x11 = 0x2A00009;
        ASSERT_TRUE(gui->set_parent(plugin, &window));
        ASSERT_EQ(clap.state()->open, 1);
    }

    static void lv2_write(LV2UI_Controller, uint32_t, uint32_t, uint32_t, const void *)
    {
    }

    void open_lv2()
    {
        lv2.format = "lv2";
        lv2_module = dlopen(TORVIX_LV2_X11_MODULE, RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(lv2_module, nullptr) << dlerror();
        ASSERT_TRUE(lv2.bind([&](const char *name) { return dlsym(lv2_module, name); }));
        auto entry = (const LV2UI_Descriptor *(*)(uint32_t))dlsym(lv2_module, "lv2ui_descriptor");
        ASSERT_NE(entry, nullptr);
        lv2_descriptor = entry(0);
        ASSERT_NE(lv2_descriptor, nullptr);
        LV2_Feature parent = {LV2_UI__parent, (void *)(uintptr_t)0x3C00011};
        const LV2_Feature *features[] = {&parent, nullptr};
        LV2UI_Widget widget = nullptr;
        lv2_ui = lv2_descriptor->instantiate(
            lv2_descriptor, "https://vantle.audio/torvix-overdrive", TORVIX_LV2_X11_BUNDLE,
            lv2_write, nullptr, &widget, features);
        ASSERT_NE(lv2_ui, nullptr);
        ASSERT_EQ(lv2.state()->open, 1);
    }

    // The user items of the format's list, after its ten factory presets.
    static std::vector<std::string> user_items(const FormatEditor &editor)
    {
        std::vector<std::string> answers = editor.ask("prV1 list");
        EXPECT_EQ(answers.size() >= 12 ? answers.back() : "", "prV1 end ok") << editor.format;
        if (answers.size() < 12)
            return {};
        return std::vector<std::string>(answers.begin() + 11, answers.end() - 1);
    }
};

const float sound_a[PARAM_COUNT] = {65, 60, 60, 100, 82, 0};
const float sound_b[PARAM_COUNT] = {5, 95, 10, 30, 120, 1};

TEST_F(PresetHooksTest, ASoundSavedInOneFormatIsListedByTheOthers)
{
    const std::string name = "Jalv \xE2\x80\x94 lead";
    const std::string hex = hex_of(name);
    const std::string item_a = "prV1 item U " + hex + " -" + values_hex(sound_a);
    const std::string item_b = "prV1 item U " + hex + " -" + values_hex(sound_b);

    EXPECT_EQ(lv2.ask("prV1 save " + hex + values_hex(sound_a)),
              std::vector<std::string>{"prV1 saved " + hex});
    EXPECT_TRUE(fs::exists(root.folder() / fs::u8path(name + ".vstpreset")));
    for (const FormatEditor *editor : {&vst3, &clap, &lv2})
        EXPECT_EQ(user_items(*editor), std::vector<std::string>{item_a}) << editor->format;

    EXPECT_EQ(vst3.ask("prV1 save " + hex + values_hex(sound_b)),
              std::vector<std::string>{"prV1 exists " + hex});
    EXPECT_EQ(vst3.ask("prV1 replace " + hex + values_hex(sound_b)),
              std::vector<std::string>{"prV1 saved " + hex});
    for (const FormatEditor *editor : {&vst3, &clap, &lv2})
        EXPECT_EQ(user_items(*editor), std::vector<std::string>{item_b}) << editor->format;

    EXPECT_EQ(clap.ask("prV1 delete " + hex), std::vector<std::string>{"prV1 deleted " + hex});
    for (const FormatEditor *editor : {&vst3, &clap, &lv2}) {
        EXPECT_TRUE(user_items(*editor).empty()) << editor->format;
        EXPECT_EQ(editor->ask("prV1 delete " + hex),
                  std::vector<std::string>{"prV1 error missing " + hex});
    }
}

// The A/B slot and the news texts still reach their own handlers beside the preset texts.
TEST_F(PresetHooksTest, OtherModuleTextsStillReachTheirHandlers)
{
    for (const FormatEditor *editor : {&vst3, &clap, &lv2}) {
        EXPECT_EQ(editor->ask("abV1 get"), std::vector<std::string>{"abV1 slot -"})
            << editor->format;
        EXPECT_EQ(editor->ask("prV1 save 2e" + values_hex(sound_a)),
                  std::vector<std::string>{"prV1 error dots 2e"})
            << editor->format;
    }
    EXPECT_TRUE(root.tree().empty());
}

} // namespace
