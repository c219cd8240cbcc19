// The editor view in our own host harness (Windows tree, under Wine): the module is loaded from a
// test copy of its bundle, with the WebView2 test double as WebView2Loader.dll beside it, and
// reached only through its factory, as a host reaches it. The harness's thread is the host's GUI
// thread and pumps messages whenever it waits, since the page's gestures reach the view through
// its message loop.
#include <math.h>
#include <string.h>

#include <gtest/gtest.h>

#include "tests/presets/fixture.h"
#include "tests/vst3/host.h"
#include "tests/vst3/window_host.h"

namespace {

// IPlugView's identifier as hosts spell it on Windows.
const char plug_view_iid[] = "\x07\x25\xC3\x5B\x60\xD0\xEA\x49\xA6\x15\x1B\x52\x2B\x75\x5B\x29";

// These are the ids the recorded edits carry. The gesture tests show page index 0 arriving as
// drive_id, 1 as tone_id, 4 as volume_id and 5 as bypass_id.
const ParamID drive_id = 1955105482, tone_id = 1278044914, volume_id = 115099194,
              bypass_id = 150732888;

// ---- The host's side ----------------------------------------------------------------------------

struct Edit {
    char kind; // 'b' beginEdit, 'p' performEdit, 'e' endEdit
    ParamID id;
    // The normalised value for 'p'; 0 for 'b' and 'e'.
    double value;
    bool operator==(const Edit &other) const
    {
        // Values match within 1e-9, so a value derived from a float page value, such as 0.55,
        // equals the double literal in the expectations.
        return kind == other.kind && id == other.id && fabs(value - other.value) < 1e-9;
    }
};

std::ostream &operator<<(std::ostream &out, const Edit &edit)
{
    // Lets gtest print mismatched Edit vectors readably, in the form p(id, value).
    return out << edit.kind << "(" << edit.id << ", " << edit.value << ")";
}

// The host's component handler: notes every edit, and like a host hands each performEdit to the
// processor's next parameter changes and reflects it back into the controller.
struct Handler {
    IComponentHandler face;
    // This only counts. The handler lives in the fixture and is never freed through it.
    int32_t refs = 1;
    std::vector<Edit> edits;
    // When set, each performEdit is written back into this controller as a host would, which sends
    // the value on to the open editors.
    IEditController *reflect_to = nullptr;
    // When set, each performEdit is queued for the processor at sample offset 0.
    HostChanges *changes = nullptr;
    // The edit ('b', 'p' or 'e') inside which the host removes and releases close_view.
    char close_in = 0;
    IPlugView *close_view = nullptr;
};

// A host closing the editor from inside one of its own edit calls.
void handler_close_view(Handler *h, char kind)
{
    // Nothing happens unless the handler is armed for this kind of edit and still holds a view, so
    // each armed view is closed at most once.
    if (h->close_in != kind || h->close_view == nullptr)
        return;
    IPlugView *view = h->close_view;
    // The field is cleared before removed runs, so an edit call re-entered from removed or from
    // the release finds nothing to close. The tests check that it is null afterwards.
    h->close_view = nullptr;
    view->vtbl->removed(view);
    // Drops the host's reference, which the tests expect to be the last one.
    host_release(view);
}

Handler *handler_of(void *self)
{
    return (Handler *)self;
}

tresult VST3_CALL handler_query(void *, const char *, void **obj)
{
    *obj = nullptr;
    return host_result.no_interface;
}

uint32_t VST3_CALL handler_add_ref(void *self)
{
    return (uint32_t)++handler_of(self)->refs;
}

uint32_t VST3_CALL handler_release(void *self)
{
    return (uint32_t)--handler_of(self)->refs;
}

tresult VST3_CALL handler_begin(void *self, ParamID id)
{
    // The edit is recorded before any close, so it is noted even when the view goes away inside
    // it.
    handler_of(self)->edits.push_back({'b', id, 0.0});
    handler_close_view(handler_of(self), 'b');
    return host_result.ok;
}

tresult VST3_CALL handler_perform(void *self, ParamID id, ParamValue value)
{
    Handler *h = handler_of(self);
    // The steps run in this order: note the edit, queue it for the processor, reflect it into the
    // controller, then close if armed. The reflection therefore reaches the editor before it is
    // torn down.
    h->edits.push_back({'p', id, value});
    if (h->changes != nullptr)
        host_changes_add(h->changes, id, {{0, value}});
    if (h->reflect_to != nullptr)
        h->reflect_to->vtbl->setParamNormalized(h->reflect_to, id, value);
    handler_close_view(h, 'p');
    return host_result.ok;
}

tresult VST3_CALL handler_end(void *self, ParamID id)
{
    handler_of(self)->edits.push_back({'e', id, 0.0});
    handler_close_view(handler_of(self), 'e');
    return host_result.ok;
}

tresult VST3_CALL handler_restart(void *, int32_t)
{
    return host_result.ok;
}

const IComponentHandlerVtbl handler_vtbl = {handler_query,  handler_add_ref, handler_release,
                                            handler_begin,  handler_perform, handler_end,
                                            handler_restart};

// ---- A test copy of the bundle -------------------------------------------------------------------

// Contents\x86_64-win holds the module and the double as WebView2Loader.dll, Contents\Resources
// the page. Returns the module's path (UTF-8), or "" when the copy failed.
std::string bundle_copy(const std::wstring &root)
{
    // Gives the layout root\Bundle.vst3\Contents with the binaries and Resources folders beneath
    // it.
    std::wstring contents = root + L"\\Bundle.vst3\\Contents";
    std::wstring binaries = contents + L"\\x86_64-win";
    std::wstring module = binaries + L"\\vantle-torvix-overdrive.vst3";
    // The && chain stops at the first failing step, and a later step never runs on a half-made
    // copy.
    bool ok = wh_make_folders(binaries) && wh_make_folders(contents + L"\\Resources") &&
              wh_copy_file(wh_wide(host_shipped_module_path()), module) &&
              wh_copy_file(wh_wide(TORVIX_WV2_DOUBLE), binaries + L"\\WebView2Loader.dll") &&
              wh_copy_folder_files(wh_wide(TORVIX_PAGE_FOLDER), contents + L"\\Resources");
    // An empty string means failure, and test_module_open treats it that way.
    return ok ? wh_utf8(module) : std::string();
}

std::wstring double_beside(const std::string &module_path)
{
    std::wstring module = wh_wide(module_path);
    // Replaces the file name after the last backslash. For example,
    // ...\x86_64-win\vantle-torvix-overdrive.vst3 becomes ...\x86_64-win\WebView2Loader.dll, the
    // double that bundle_copy placed there.
    return module.substr(0, module.rfind(L'\\')) + L"\\WebView2Loader.dll";
}

// A loaded test copy of the module and the double its editors load.
struct TestModule {
    std::wstring root;
    HostModule module;
    // Zero-initialised, so use_module's check of api->module fails when binding never happened.
    Wv2Double api = {};
};

// root is removed again by test_module_close; the bundle goes into root\subfolders.
bool test_module_open(TestModule *m, const std::wstring &root, const std::wstring &subfolders = L"")
{
    // root is stored first, so test_module_close removes the scratch folder even when a later step
    // failed.
    m->root = root;
    std::string path = bundle_copy(subfolders.empty() ? root : root + L"\\" + subfolders);
    // This succeeds only when the copy, the module load and the binding of the double beside the
    // module all succeed, tried in that order.
    return !path.empty() && host_module_load(&m->module, path) &&
           wh_double_bind(&m->api, double_beside(path));
}

void test_module_close(TestModule *m)
{
    // The double is unbound and the module unloaded before root is removed, because Windows keeps
    // a loaded module's file from being deleted.
    wv2d_unbind(&m->api);
    host_module_unload(&m->module);
    wh_remove_tree(m->root);
}

// One copy of the bundle serves the whole suite: SetUpTestSuite makes it and every test uses it. A
// test that needs another copy passes that copy to use_module.
TestModule *shared_module;
std::wstring *private_temp;

// ---- Fixture --------------------------------------------------------------------------------------

struct Vst3ViewTest : ::testing::Test {
    // Bounds each test's run time; it is started in SetUp and stopped in TearDown.
    WhWatchdog watchdog;
    TestModule *m = nullptr;
    Wv2Double *api = nullptr;
    IEditController *controller = nullptr;
    Handler handler;
    // Windows opened by parent(); TearDown closes each one.
    std::vector<HWND> parents;

    static void SetUpTestSuite()
    {
        private_temp = new std::wstring(wh_private_temp(L"torvix-views-temp"));
        shared_module = new TestModule;
        // This failure is not fatal for the suite. Each test then stops at use_module's check of
        // api->module.
        if (!test_module_open(shared_module, wh_scratch_folder(L"torvix-views")))
            ADD_FAILURE() << "could not place and load a test copy of the bundle";
    }

    static void TearDownTestSuite()
    {
        test_module_close(shared_module);
        delete shared_module;
        shared_module = nullptr;
        wh_remove_tree(*private_temp);
        delete private_temp;
        private_temp = nullptr;
    }

    void SetUp() override
    {
        // Started before anything touches the module, so a hang anywhere in the test trips the
        // watchdog after 240000 ms.
        wh_watchdog_start(&watchdog,
                          ::testing::UnitTest::GetInstance()->current_test_info()->name(), 240000);
        use_module(shared_module);
    }

    void TearDown() override
    {
        // The controller is released before the parent windows are closed.
        if (controller != nullptr)
            host_release(controller);
        for (HWND parent : parents)
            wh_parent_close(parent);
        wh_watchdog_stop(&watchdog);
    }

    void use_module(TestModule *module)
    {
        m = module;
        api = &module->api;
        ASSERT_NE(api->module, nullptr);
        api->reset();
        // A second call, as in the test for folders outside the code page, first gives back the
        // controller made from the previous module.
        if (controller != nullptr)
            host_release(controller);
        controller = host_controller_create(&module->module);
        ASSERT_NE(controller, nullptr);
        // The vtable is set here because Handler has no init function; each new controller is
        // given the same fixture handler.
        handler.face.vtbl = &handler_vtbl;
        controller->vtbl->setComponentHandler(controller, &handler.face);
    }

    IPlugView *create_view()
    {
        return (IPlugView *)controller->vtbl->createView(controller, "editor");
    }

    HWND parent()
    {
        HWND window = wh_parent_open();
        // Recorded so that TearDown closes it.
        parents.push_back(window);
        return window;
    }

    ViewRect size_of(IPlugView *view)
    {
        // Prefilled with -1 so a getSize that writes nothing cannot pass expect_rect.
        ViewRect rect = {-1, -1, -1, -1};
        EXPECT_EQ(view->vtbl->getSize(view, &rect), host_result.ok);
        return rect;
    }

    void set(ParamID id, double normalized)
    {
        EXPECT_EQ(controller->vtbl->setParamNormalized(controller, id, normalized), host_result.ok);
    }
};

void expect_rect(const ViewRect &rect, int32_t width, int32_t height)
{
    // The origin must be 0,0 even after onSize was given an offset rectangle.
    EXPECT_EQ(rect.left, 0);
    EXPECT_EQ(rect.top, 0);
    EXPECT_EQ(rect.right, width);
    EXPECT_EQ(rect.bottom, height);
}

// ---- Platform, size and attachment ---------------------------------------------------------------

TEST_F(Vst3ViewTest, OffersOnlyWindowHandlesAndStartsAt800By400)
{
    IPlugView *view = create_view();
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->vtbl->isPlatformTypeSupported(view, "HWND"), host_result.ok);
    for (const char *type : {"X11EmbedWindowID", "NSView", "HIView", "hwnd", "HWND ", ""})
        EXPECT_EQ(view->vtbl->isPlatformTypeSupported(view, type), host_result.false_) << type;
    expect_rect(size_of(view), 800, 400);
    EXPECT_EQ(view->vtbl->getSize(view, nullptr), host_result.invalid_argument);
    ViewRect proposed = {3, 4, 1234, 567};
    EXPECT_EQ(view->vtbl->checkSizeConstraint(view, &proposed), host_result.ok);
    // The sum checks that checkSizeConstraint left the proposal as it was.
    EXPECT_EQ(proposed.left + proposed.top + proposed.right + proposed.bottom, 3 + 4 + 1234 + 567);
    EXPECT_EQ(view->vtbl->canResize(view), host_result.ok);
    EXPECT_EQ(view->vtbl->onSize(view, &proposed), host_result.false_); // nothing to size yet
    EXPECT_EQ(view->vtbl->attached(view, parent(), "X11EmbedWindowID"),
              host_result.invalid_argument);
    // The refused attach created no object in the double.
    EXPECT_EQ(api->live_objects(), 0);

    IPlugView *again = host_query<IPlugView>(view, plug_view_iid);
    EXPECT_EQ(again, view);
    // The query took a reference, so releasing it leaves the host's single reference.
    EXPECT_EQ(host_release(again), 1u);
    // The view name is matched exactly: "Editor" gets no view.
    EXPECT_EQ(controller->vtbl->createView(controller, "Editor"), nullptr);
    EXPECT_EQ(host_release(view), 0u);
}

TEST_F(Vst3ViewTest, AttachedEmbedsTheEditorAndShowsTheCurrentValuesInIndexOrder)
{
    const double normalized[PARAM_COUNT] = {0.25, 0.75, 0.1, 0.6, 0.3, 1.0};
    // Each entry is a plain value under that parameter's own mapping, in index order. For example,
    // 0.3 on index 4 shows as 60 and 1.0 on index 5 as 1.
    const std::vector<WhUpdate> expected = {{0, 25}, {1, 75}, {2, 10}, {3, 60}, {4, 60}, {5, 1}};
    for (size_t i = 0; i < PARAM_COUNT; ++i)
        set(host_parameter_ids[i], normalized[i]);
    IPlugView *view = create_view();
    ASSERT_NE(view, nullptr);
    HWND host_window = parent();
    ASSERT_EQ(view->vtbl->attached(view, host_window, "HWND"), host_result.ok);
    EXPECT_EQ(wh_updates(api), expected);
    EXPECT_NE(api->parent_window(), nullptr);
    std::vector<std::string> children = wh_child_classes(host_window);
    EXPECT_FALSE(children.empty()) << "the editor window is not inside the host's window";
    // A release without removed still takes the editor window out of the host's window.
    host_release(view);
    EXPECT_TRUE(wh_child_classes(host_window).empty());
    EXPECT_EQ(api->live_objects(), 0);
}

TEST_F(Vst3ViewTest, ASecondAttachIsRefusedAndKeepsTheFirstEditor)
{
    IPlugView *view = create_view();
    ASSERT_NE(view, nullptr);
    ASSERT_EQ(view->vtbl->attached(view, parent(), "HWND"), host_result.ok);
    int serial = api->view_serial();
    // The second attach gets invalid_argument and no new editor, so the serial stays the same.
    EXPECT_EQ(view->vtbl->attached(view, parent(), "HWND"), host_result.invalid_argument);
    EXPECT_EQ(api->view_serial(), serial);

    int before = api->posted_count();
    set(drive_id, 0.9);
    std::vector<WhUpdate> expected = {{0, 90}};
    EXPECT_EQ(wh_updates(api, before), expected);
    ASSERT_GT(api->posted_count(), before);
    // The value change was posted to the first editor, identified by its serial.
    EXPECT_EQ(api->posted_view(before), serial);
    host_release(view);
}

TEST_F(Vst3ViewTest, OnSizeResizesTheEditorAndGetSizeReportsIt)
{
    IPlugView *view = create_view();
    ASSERT_NE(view, nullptr);
    ASSERT_EQ(view->vtbl->attached(view, parent(), "HWND"), host_result.ok);
    expect_rect(size_of(view), 800, 400);
    struct Case {
        ViewRect asked;
        int32_t width, height;
    } cases[] = {{{0, 0, 1000, 600}, 1000, 600}, {{10, 20, 510, 320}, 500, 300}};
    for (const Case &c : cases) {
        ViewRect asked = c.asked;
        EXPECT_EQ(view->vtbl->onSize(view, &asked), host_result.ok);
        expect_rect(size_of(view), c.width, c.height);
    }
    host_release(view);
}

TEST_F(Vst3ViewTest, RemovedThenAttachedAgainOpensAFreshEditor)
{
    IPlugView *view = create_view();
    ASSERT_NE(view, nullptr);
    HWND host_window = parent();
    ASSERT_EQ(view->vtbl->attached(view, host_window, "HWND"), host_result.ok);
    int first = api->view_serial();
    EXPECT_EQ(view->vtbl->removed(view), host_result.ok);
    EXPECT_TRUE(wh_child_classes(host_window).empty());
    EXPECT_EQ(api->live_objects(), 0);
    // After removed, the size is back at the starting 800 by 400.
    expect_rect(size_of(view), 800, 400);
    EXPECT_EQ(view->vtbl->removed(view), host_result.ok); // nothing left to remove

    set(tone_id, 0.2);
    int before = api->posted_count();
    ASSERT_EQ(view->vtbl->attached(view, host_window, "HWND"), host_result.ok);
    EXPECT_NE(api->view_serial(), first);
    std::vector<WhUpdate> updates = wh_updates(api, before);
    // A fresh editor receives every parameter again, including the tone value set while detached,
    // which shows as 20 for 0.2.
    ASSERT_EQ(updates.size(), (size_t)PARAM_COUNT);
    EXPECT_EQ(updates[1], (WhUpdate{1, 20}));
    host_release(view);
    EXPECT_EQ(api->live_objects(), 0);
}

// The page's news requests reach the per-user store through the hook the view installs.
TEST_F(Vst3ViewTest, NewsRequestsFromThePageAreAnswered)
{
    std::wstring app_data = wh_news_app_data("torvix-vst3-news", "0000000a Hello");
    ASSERT_FALSE(app_data.empty());
    IPlugView *view = create_view();
    ASSERT_NE(view, nullptr);
    ASSERT_EQ(view->vtbl->attached(view, parent(), "HWND"), host_result.ok);
    int before = api->posted_count();
    // The page's init request is answered with the prepared news entry and then initDone, both
    // posted back to the page.
    EXPECT_EQ(wh_page_says(api, L"m kuvraV1 init torvix-overdrive"), S_OK);
    EXPECT_EQ(wh_posted(api, before), (std::vector<std::string>{"m kuvraV1 initNews 0000000a Hello",
                                                                "m kuvraV1 initDone "}));
    host_release(view);
    wh_remove_tree(app_data);
}

// The preset bar's texts reach the musician's folder under Documents through the hook the view
// installs: a sound saved from the page is a file in Documents\VST3 Presets\Vantle.AUDIO\Torvix
// Overdrive, and the next list names it after the ten factory presets.
TEST_F(Vst3ViewTest, PresetTextsSaveIntoDocumentsAndListTheSound)
{
    PresetRoot root; // the Documents folder, pointed into a fresh folder
    IPlugView *view = create_view();
    ASSERT_NE(view, nullptr);
    ASSERT_EQ(view->vtbl->attached(view, parent(), "HWND"), host_result.ok);
    const float values[PARAM_COUNT] = {65, 60, 60, 100, 82, 0};
    // The name holds a non-ASCII character. The page sends it hex-encoded, so the byte-by-byte
    // widening of save below only meets ASCII.
    const std::string name = "Wine Lead \xC3\xA9";
    const std::string hex = hex_of(name);
    const std::string save = "m prV1 save " + hex + values_hex(values);
    int before = api->posted_count();
    EXPECT_EQ(wh_page_says(api, std::wstring(save.begin(), save.end()).c_str()), S_OK);
    EXPECT_EQ(wh_posted(api, before), std::vector<std::string>{"m prV1 saved " + hex});
    // The file name is built from UTF-8 through fs::u8path, so the test checks that the character
    // survived into the file system.
    EXPECT_TRUE(fs::exists(root.root() / "VST3 Presets" / "Vantle.AUDIO" / "Torvix Overdrive" /
                           fs::u8path(name + ".vstpreset")));

    before = api->posted_count();
    EXPECT_EQ(wh_page_says(api, L"m prV1 list"), S_OK);
    std::vector<std::string> listed = wh_posted(api, before);
    // Expects begin, the ten factory presets, the saved sound and end.
    ASSERT_EQ(listed.size(), 13u);
    EXPECT_EQ(listed[0], "m prV1 begin");
    // rfind at position 0 tests that listed[1] starts with the first factory preset's item text.
    EXPECT_EQ(listed[1].rfind("m prV1 item F " + hex_of("Clean Boost") + " ", 0), 0u) << listed[1];
    // The user's sound comes after the factory presets, marked U, with the values it was saved
    // with.
    EXPECT_EQ(listed[11], "m prV1 item U " + hex + " -" + values_hex(values));
    EXPECT_EQ(listed[12], "m prV1 end ok");
    host_release(view);
}

// ---- Values from the host to every editor ----------------------------------------------------------

TEST_F(Vst3ViewTest, EveryOpenEditorFollowsTheController)
{
    IPlugView *a = create_view();
    IPlugView *b = create_view();
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_NE(a, b);
    ASSERT_EQ(a->vtbl->attached(a, parent(), "HWND"), host_result.ok);
    int serial_a = api->view_serial();
    ASSERT_EQ(b->vtbl->attached(b, parent(), "HWND"), host_result.ok);
    int serial_b = api->view_serial();
    ASSERT_NE(serial_a, serial_b);

    // setParamNormalized: each editor once.
    int before = api->posted_count();
    set(drive_id, 0.8);
    std::vector<std::string> posted = wh_posted(api, before);
    ASSERT_EQ(posted.size(), 2u);
    // Both editors receive identical text for the one change.
    EXPECT_EQ(posted[0], "s 00000000 42a00000");
    EXPECT_EQ(posted[1], "s 00000000 42a00000");
    // The two posts went to different editors.
    EXPECT_NE(api->posted_view(before), api->posted_view(before + 1));

    // setComponentState: parameter by parameter, each to every editor.
    HostProcessor processor;
    ASSERT_TRUE(host_processor_create(&m->module, &processor));
    std::vector<uint8_t> blob = host_get_state(processor.component);
    // Only one field of the processor's state blob is changed before the blob is handed to the
    // controller.
    ASSERT_TRUE(host_state_set_float(&blob, "heat", 33.0f));
    HostStream stream;
    host_stream_init(&stream, blob);
    before = api->posted_count();
    EXPECT_EQ(controller->vtbl->setComponentState(controller, &stream.face), host_result.ok);
    std::vector<WhUpdate> updates = wh_updates(api, before);
    // Each parameter goes to a and then to b. Update i is therefore parameter i / 2, in editor a
    // when i is even and in b when odd; for example, updates[4] is parameter 2 in editor a.
    ASSERT_EQ(updates.size(), 2u * PARAM_COUNT);
    for (size_t i = 0; i < updates.size(); ++i) {
        EXPECT_EQ(updates[i].index, i / 2) << i;
        EXPECT_EQ(api->posted_view(before + (int)i), i % 2 == 0 ? serial_a : serial_b) << i;
    }
    EXPECT_EQ(updates[4], (WhUpdate{2, 33}));

    // A state the controller refuses reaches no editor.
    HostStream junk;
    host_stream_init(&junk, {1, 2, 3});
    before = api->posted_count();
    // The three-byte stream is refused, and nothing is posted to any editor.
    EXPECT_EQ(controller->vtbl->setComponentState(controller, &junk.face), host_result.false_);
    EXPECT_EQ(api->posted_count(), before);
    host_processor_destroy(&processor);
    host_release(a);

    // The view released first is off the list; the other still follows.
    before = api->posted_count();
    set(volume_id, 0.25);
    // Only b receives the change once a has been released.
    EXPECT_EQ(wh_posted(api, before), std::vector<std::string>{"s 00000004 42480000"});
    EXPECT_EQ(api->posted_view(before), serial_b);
    host_release(b);
}

// ---- Gestures from the page to the host and the processor -------------------------------------------

TEST_F(Vst3ViewTest, APageGestureReachesTheHostTheProcessorAndComesBackToThePage)
{
    HostProcessor processor;
    ASSERT_TRUE(host_processor_create(&m->module, &processor));
    host_processor_start(&processor, 48000.0);
    HostChanges changes;
    host_changes_init(&changes);
    // The handler queues each performEdit for the processor and reflects it into the controller,
    // as a host does.
    handler.changes = &changes;
    handler.reflect_to = controller;

    IPlugView *view = create_view();
    ASSERT_NE(view, nullptr);
    ASSERT_EQ(view->vtbl->attached(view, parent(), "HWND"), host_result.ok);
    int before = api->posted_count();
    // The page plays begin at 50, a change to 55 and end at 60 for index 0.
    for (auto step : {std::make_pair('b', 50.0f), {'s', 55.0f}, {'e', 60.0f}})
        EXPECT_EQ(wh_page_says(api, wh_gesture_text(step.first, 0, step.second).c_str()), S_OK);

    // The page's begin and end steps also carry a value, so begin is followed by a performEdit of
    // 0.5 and endEdit is preceded by one of 0.6.
    std::vector<Edit> expected = {{'b', drive_id, 0},
                                  {'p', drive_id, 0.5},
                                  {'p', drive_id, 0.55},
                                  {'p', drive_id, 0.6},
                                  {'e', drive_id, 0}};
    EXPECT_EQ(handler.edits, expected);
    // The host's reflection came back to the page inside each gesture, through the hand-off.
    std::vector<WhUpdate> reflected = {{0, 50}, {0, 55}, {0, 60}};
    EXPECT_EQ(wh_updates(api, before), reflected);
    EXPECT_NEAR(controller->vtbl->getParamNormalized(controller, drive_id), 0.6, 1e-9);

    float input[64] = {}, output[64];
    // One 64-sample block applies the queued changes, so the processor's state ends at the last
    // value, 60.
    host_process(&processor, input, output, 64, &changes);
    EXPECT_EQ(host_state_values(host_get_state(processor.component))[0], 60.0f);

    host_release(view);
    host_processor_destroy(&processor);
}

TEST_F(Vst3ViewTest, GesturesAreSanitisedAndNormalisedForTheHost)
{
    IPlugView *view = create_view();
    ASSERT_NE(view, nullptr);
    ASSERT_EQ(view->vtbl->attached(view, parent(), "HWND"), host_result.ok);
    struct Case {
        char kind;
        uint32_t index;
        float value;
        std::vector<Edit> edits;
    } cases[] = {
        {'b', 5, 0.6f, {{'b', bypass_id, 0}, {'p', bypass_id, 1.0}}},
        {'e', 4, 150.0f, {{'p', volume_id, 0.75}, {'e', volume_id, 0}}},
        {'s', 1, 140.0f, {{'p', tone_id, 1.0}}},
        {'s', 0, -5.0f, {{'p', drive_id, 0.0}}},
    };
    for (const Case &c : cases) {
        if (c.kind != 'b') { // an edit or an end needs its gesture open
            EXPECT_EQ(wh_page_says(api, wh_gesture_text('b', c.index, 0.0f).c_str()), S_OK);
        }
        // Cleared after the opening begin, so only the tested step's edits are compared.
        handler.edits.clear();
        EXPECT_EQ(wh_page_says(api, wh_gesture_text(c.kind, c.index, c.value).c_str()), S_OK);
        EXPECT_EQ(handler.edits, c.edits) << c.kind << " " << c.index << " " << c.value;
    }
    // The bypass value 0.6 from the first case was stored as 1.0.
    EXPECT_EQ(controller->vtbl->getParamNormalized(controller, bypass_id), 1.0);

    // Without a component handler the value is only stored.
    controller->vtbl->setComponentHandler(controller, nullptr);
    handler.edits.clear();
    EXPECT_EQ(wh_page_says(api, wh_gesture_text('e', 1, 30.0f).c_str()), S_OK); // open above
    EXPECT_TRUE(handler.edits.empty());
    // Without a handler, the page's 30 on index 1 is still stored as 0.3.
    EXPECT_NEAR(controller->vtbl->getParamNormalized(controller, tone_id), 0.3, 1e-9);
    host_release(view);
}

// ---- Teardown ----------------------------------------------------------------------------------------

TEST_F(Vst3ViewTest, ClosingAndReopening200TimesLeavesNothingBehind)
{
    std::vector<std::wstring> folders_before = wh_user_data_names();
    HWND host_window = parent();
    std::vector<std::string> classes;
    for (int i = 0; i < 200; ++i) {
        IPlugView *view = create_view();
        ASSERT_NE(view, nullptr);
        ASSERT_EQ(view->vtbl->attached(view, host_window, "HWND"), host_result.ok) << i;
        // The editor's window classes are collected from the first three cycles and must all be
        // unregistered at the end.
        if (i < 3) {
            for (const std::string &name : wh_child_classes(host_window))
                classes.push_back(name);
        }
        // Even cycles call removed before the release; odd cycles only release.
        if (i % 2 == 0) {
            EXPECT_EQ(view->vtbl->removed(view), host_result.ok);
        }
        EXPECT_EQ(host_release(view), 0u);
    }
    EXPECT_EQ(api->live_objects(), 0);
    // No per-user data folder is left behind by the 200 editors.
    EXPECT_TRUE(wh_user_data_left(folders_before).empty());
    EXPECT_FALSE(classes.empty());
    for (const std::string &name : classes)
        EXPECT_FALSE(wh_class_registered(name)) << name;
    EXPECT_TRUE(wh_child_classes(host_window).empty());
}

// A host that calls removed and releases the view from inside its own edit calls: each call
// returns, the host's gesture still closes, and 50 such cycles leave nothing behind.
TEST_F(Vst3ViewTest, RemovedAndReleasedInsideAnEditCallReturnAndLeaveNothingBehind)
{
    struct Case {
        char close_in;
        char page; // the page's gesture step
        std::vector<Edit> edits;
    } cases[] = {
        {'p', 's', {{'p', drive_id, 0.5}}},
        {'p', 'b', {{'b', drive_id, 0}, {'p', drive_id, 0.5}}},
        {'b', 'b', {{'b', drive_id, 0}, {'p', drive_id, 0.5}}},
        {'p', 'e', {{'p', drive_id, 0.5}, {'e', drive_id, 0}}},
        {'e', 'e', {{'p', drive_id, 0.5}, {'e', drive_id, 0}}},
    };
    handler.reflect_to = controller;
    std::vector<std::wstring> folders_before = wh_user_data_names();
    HWND host_window = parent();
    std::vector<std::string> classes;
    int threads_before = 0;
    for (int cycle = 0; cycle < 50; ++cycle) {
        // Each of the five cases runs ten times.
        const Case &c = cases[cycle % 5];
        SCOPED_TRACE(std::string("closed in ") + c.close_in + ", page step " + c.page);
        IPlugView *view = create_view();
        ASSERT_NE(view, nullptr);
        ASSERT_EQ(view->vtbl->attached(view, host_window, "HWND"), host_result.ok);
        if (cycle == 0)
            classes = wh_child_classes(host_window);
        // A change or an end only reaches the host inside a gesture the page opened first.
        if (c.page != 'b')
            EXPECT_EQ(wh_page_says(api, wh_gesture_text('b', 0, 40.0f).c_str()), S_OK);
        handler.edits.clear();
        handler.close_in = c.close_in;
        // The handler will remove and release this view inside the armed edit kind.
        handler.close_view = view;
        // The close happens inside this call, and the call must still return with the expected
        // edits recorded.
        EXPECT_EQ(wh_page_says(api, wh_gesture_text(c.page, 0, 50.0f).c_str()), S_OK);
        EXPECT_EQ(handler.close_view, nullptr);
        EXPECT_EQ(handler.edits, c.edits);
        // Nothing of the double and no child window outlives the close made inside the edit.
        EXPECT_EQ(api->live_objects(), 0);
        EXPECT_TRUE(wh_child_classes(host_window).empty());
        // Counted after the first cycle, which may start a lasting helper thread of Wine's.
        if (cycle == 0)
            threads_before = wh_thread_count();
    }
    EXPECT_TRUE(wh_user_data_left(folders_before).empty());
    EXPECT_FALSE(classes.empty());
    for (const std::string &name : classes)
        EXPECT_FALSE(wh_class_registered(name)) << name;
    // No thread is left over from the later cycles.
    EXPECT_EQ(wh_thread_count(), threads_before);
}

// The host takes its window down while a page gesture waits to reach it, then calls removed and
// releases the view: nothing hangs and nothing stays.
TEST_F(Vst3ViewTest, AHostWindowDestroyedWithAGestureQueuedThenRemovedLeavesNothing)
{
    std::vector<std::wstring> folders_before = wh_user_data_names();
    for (bool removed_first : {true, false}) {
        SCOPED_TRACE(removed_first ? "removed, then release" : "release only");
        IPlugView *view = create_view();
        ASSERT_NE(view, nullptr);
        HWND host_window = parent();
        ASSERT_EQ(view->vtbl->attached(view, host_window, "HWND"), host_result.ok);
        std::vector<std::string> classes = wh_child_classes(host_window);
        handler.edits.clear();

        struct Page {
            Wv2Double *api;
            std::wstring text;
        } page = {api, wh_gesture_text('b', 1, 30.0f)};
        // A second thread injects the gesture, so it is queued for this thread rather than run on
        // the spot.
        HANDLE thread = CreateThread(
            nullptr, 0,
            [](void *argument) -> DWORD {
                Page *page = (Page *)argument;
                page->api->inject_message(page->text.c_str());
                return 0;
            },
            &page, 0, nullptr);
        ASSERT_NE(thread, nullptr);
        // The gesture is in this thread's queue, on its way to the host; nothing runs it yet.
        MSG msg;
        DWORD start = GetTickCount();
        // Peeks without removing, so the gesture stays queued while the host's window is closed;
        // the wait gives up after 10 seconds.
        while (!PeekMessageW(&msg, nullptr, 0x8004, 0x8006, PM_NOREMOVE)) {
            ASSERT_LT(GetTickCount() - start, 10000u) << "the gesture never came";
            Sleep(1);
        }
        wh_parent_close(host_window);
        if (removed_first) {
            EXPECT_EQ(view->vtbl->removed(view), host_result.ok);
        }
        EXPECT_EQ(host_release(view), 0u);
        // Pumping delivers the queued gesture after the view is gone and lets the injecting thread
        // finish; all of this must end within 10 seconds.
        ASSERT_TRUE(
            wh_pump_until([&] { return WaitForSingleObject(thread, 0) == WAIT_OBJECT_0; }, 10000));
        CloseHandle(thread);

        EXPECT_EQ(api->live_objects(), 0);
        for (const std::string &name : classes)
            EXPECT_FALSE(wh_class_registered(name)) << name;
    }
    EXPECT_TRUE(wh_user_data_left(folders_before).empty());
}

TEST_F(Vst3ViewTest, AViewReleasedAfterItsControllerStaysValid)
{
    std::vector<std::wstring> folders_before = wh_user_data_names();
    IPlugView *view = create_view();
    ASSERT_NE(view, nullptr);
    HWND host_window = parent();
    ASSERT_EQ(view->vtbl->attached(view, host_window, "HWND"), host_result.ok);
    // The fixture held the only controller reference, so releasing it returns 0.
    EXPECT_EQ(host_release(controller), 0u);
    controller = nullptr;

    // The controller's end closed the editor; the host's view answers without it.
    EXPECT_EQ(api->live_objects(), 0);
    EXPECT_TRUE(wh_child_classes(host_window).empty());
    expect_rect(size_of(view), 800, 400);
    // With its controller gone, the view refuses to open a new editor.
    EXPECT_EQ(view->vtbl->attached(view, host_window, "HWND"), host_result.false_);
    EXPECT_EQ(api->live_objects(), 0);
    EXPECT_EQ(view->vtbl->removed(view), host_result.ok);
    EXPECT_EQ(host_release(view), 0u);
    EXPECT_TRUE(wh_user_data_left(folders_before).empty());
}

// ---- Folders outside ASCII and the code page ----------------------------------------------------------

TEST_F(Vst3ViewTest, OpensFromABundleInAFolderNamedOutsideTheCodePage)
{
    TestModule wide;
    std::wstring root = wh_scratch_folder(L"torvix-views-wide");
    // Two folder levels are named in characters outside ASCII, to check that the module opens from
    // such a path.
    std::wstring subfolders = L"\u041f\u043e\u043b\u044c\u0437\u043e\u0432\u0430\u0442\u0435\u043b"
                              L"\u044c\\\u30d7\u30e9\u30b0\u30a4\u30f3";
    ASSERT_TRUE(test_module_open(&wide, root, subfolders));
    // Replaces the fixture's controller with one made from this copy.
    use_module(&wide);
    set(host_parameter_ids[2], 0.4);
    IPlugView *view = create_view();
    ASSERT_NE(view, nullptr);
    ASSERT_EQ(view->vtbl->attached(view, parent(), "HWND"), host_result.ok);
    std::vector<WhUpdate> updates = wh_updates(api);
    ASSERT_EQ(updates.size(), (size_t)PARAM_COUNT);
    EXPECT_EQ(updates[2], (WhUpdate{2, 40}));
    host_release(view);
    EXPECT_EQ(api->live_objects(), 0);
    // Released and nulled here so TearDown does not release it again; the copy is then closed.
    host_release(controller);
    controller = nullptr;
    test_module_close(&wide);
}

} // namespace
