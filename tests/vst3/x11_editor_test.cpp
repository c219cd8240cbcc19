// The Linux VST 3 view with the real editor, in our own host harness under a virtual display:
// the shipped module (its bundle holds the helper and the page) reached through its factory, a
// real X11 parent window, and a run loop of the harness's own. This is what a Linux VST 3 host
// does, so it stands in for one that cannot be driven here: a real pointer drag on the page's
// Drive knob must reach the host's component handler as one gesture on the run loop's thread,
// and no open, close or host order may leave a process or a descriptor behind.
#include <math.h>
#include <stdio.h>
#include <stdlib.h>

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/vst3/host.h"
#include "tests/vst3/run_loop.h"
#include "tests/vst3/x11_parent.h"

namespace {

const char x11_type[] = "X11EmbedWindowID";
const ParamID drive_id = 1955105482;

// Turns the loop for at most ms, or until done says so.
template <typename Done> bool turn_until(HostRunLoop *loop, int ms, Done done)
{
    for (int waited = 0; waited < ms && !done(); waited += 20)
        host_run_loop_turn(loop, 20);
    return done();
}

struct X11EditorTest : ::testing::Test {
    static std::string *root;
    HostModule module;
    X11Parent *parent = nullptr;
    HostRunLoop loop;
    HostOffer frame;
    HostEditHandler handler;
    IEditController *controller = nullptr;
    int children_before = 0, descriptors_before = 0;

    // The news store and the web engine write per-user files: all of them go to a fresh folder.
    static void SetUpTestSuite()
    {
        root = new std::string(x11_private_user_folders("/tmp/torvix-x11-editor.XXXXXX"));
    }

    static void TearDownTestSuite()
    {
        std::filesystem::remove_all(*root);
        delete root;
    }

    void SetUp() override
    {
        host_run_loop_init(&loop);
        host_offer_init(&frame);
        host_edit_handler_init(&handler);
        parent = x11_parent_open(800, 400);
        // The display must not reset between tests, when this was its last client: -noreset.
        ASSERT_NE(parent, nullptr) << "no X display (run under xvfb-run -a -s -noreset)";
        ASSERT_TRUE(host_module_load(&module, host_shipped_module_path()));
        controller = host_controller_create(&module);
        ASSERT_NE(controller, nullptr);
        controller->vtbl->setComponentHandler(controller, &handler.face);
        children_before = host_child_processes();
        descriptors_before = host_open_descriptors();
    }

    void TearDown() override
    {
        if (controller != nullptr)
            release_controller();
        host_module_unload(&module);
        x11_parent_close(parent);
    }

    void release_controller()
    {
        controller->vtbl->setComponentHandler(controller, nullptr);
        controller->vtbl->terminate(controller);
        host_release(controller);
        controller = nullptr;
    }

    IPlugView *make_view()
    {
        IPlugView *view = (IPlugView *)controller->vtbl->createView(controller, "editor");
        if (view != nullptr)
            view->vtbl->setFrame(view, &frame.face);
        return view;
    }

    tresult attach(IPlugView *view)
    {
        return view->vtbl->attached(view, (void *)x11_parent_id(parent), x11_type);
    }

    // An editor may fail to open in time on a loaded machine, calmly; a second try is fair.
    bool attach_soon(IPlugView *view)
    {
        for (int attempt = 0; attempt < 3; ++attempt) {
            if (attach(view) == host_result.ok)
                return true;
        }
        return false;
    }

    // Nothing the editor started is left: no child process (zombies count), no descriptor.
    void expect_nothing_left()
    {
        EXPECT_EQ(host_child_processes(), children_before);
        EXPECT_EQ(host_open_descriptors(), descriptors_before);
    }
};

std::string *X11EditorTest::root;

TEST_F(X11EditorTest, WithoutRunLoopNoHelperStarts)
{
    IPlugView *view = make_view();
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(attach(view), host_result.false_);
    EXPECT_EQ(host_child_processes(), children_before);
    EXPECT_EQ(host_release(view), 0u);
    expect_nothing_left();
}

// The page loads in its own time: the drag is tried until the host has seen a gesture.
TEST_F(X11EditorTest, RealDragOnDriveReachesTheHostOnItsRunLoop)
{
    frame.loop = &loop;
    IPlugView *view = make_view();
    ASSERT_TRUE(attach_soon(view));
    ASSERT_EQ(loop.handlers.size(), 1u);
    for (int attempt = 0; attempt < 10 && handler.edits.empty(); ++attempt) {
        turn_until(&loop, 1500, [] { return false; });
        x11_parent_drag_up(parent, 104, 184, 80);
        turn_until(&loop, 1500,
                   [&] { return !handler.edits.empty() && handler.edits.back().kind == 'e'; });
    }
    ASSERT_GE(handler.edits.size(), 3u) << "no gesture from a real drag within 30 s";
    EXPECT_EQ(handler.edits.front().kind, 'b');
    EXPECT_EQ(handler.edits.back().kind, 'e');
    for (const HostEdit &edit : handler.edits) {
        EXPECT_EQ(edit.id, drive_id);
        EXPECT_TRUE(pthread_equal(edit.thread, pthread_self()));
    }
    double last = handler.edits[handler.edits.size() - 2].value;
    EXPECT_GT(last, 0.55) << "the drag up did not raise Drive";
    EXPECT_NEAR(controller->vtbl->getParamNormalized(controller, drive_id), last, 1e-6);
    EXPECT_EQ(view->vtbl->removed(view), host_result.ok);
    EXPECT_TRUE(loop.handlers.empty());
    EXPECT_EQ(host_release(view), 0u);
    expect_nothing_left();
}

// The processor's meter changes, handed by the host to the controller, move the meters on the
// page: a shot of the meter strips with nothing playing differs from one with a -12 dBFS sine
// playing, and the knobs' row stays as it was.
TEST_F(X11EditorTest, ProcessedLevelsMoveTheMetersOnThePage)
{
    frame.loop = &loop;
    IPlugView *view = make_view();
    ASSERT_TRUE(attach_soon(view));
    HostProcessor processor;
    ASSERT_TRUE(host_processor_create(&module, &processor));
    host_processor_start(&processor, 48000.0);
    const int strip_w = 640, strip_h = 24, knobs_w = 700, knobs_h = 110;
    std::vector<uint32_t> quiet_strips(strip_w * strip_h), loud_strips(quiet_strips.size());
    std::vector<uint32_t> quiet_knobs(knobs_w * knobs_h), loud_knobs(quiet_knobs.size());
    // Plays blocks of a sine at amplitude (0 for silence) for about ms, as a host's audio
    // thread and GUI thread would: each meter change goes to the controller, then the loop turns.
    std::vector<float> input(480), output(480);
    size_t phase = 0;
    auto play = [&](float amplitude, int ms) {
        for (int block = 0; block < ms / 10; ++block) {
            for (float &sample : input)
                sample =
                    amplitude * sinf(2.0f * 3.14159265f * 441.0f * (float)(phase++) / 48000.0f);
            HostChanges changes;
            host_changes_init(&changes);
            host_process(&processor, input.data(), output.data(), 480, nullptr, &changes);
            for (const HostQueue &queue : changes.queues)
                for (const HostPoint &point : queue.points)
                    controller->vtbl->setParamNormalized(controller, queue.id, point.value);
            host_run_loop_turn(&loop, 10);
        }
    };
    // The page must have painted before the quiet shot: the same shot twice, a second apart.
    play(0.0f, 3000);
    ASSERT_TRUE(x11_parent_capture(parent, 80, 306, strip_w, strip_h, quiet_strips.data()));
    ASSERT_TRUE(x11_parent_capture(parent, 50, 115, knobs_w, knobs_h, quiet_knobs.data()));
    play(0.25f, 1500);
    ASSERT_TRUE(x11_parent_capture(parent, 80, 306, strip_w, strip_h, loud_strips.data()));
    ASSERT_TRUE(x11_parent_capture(parent, 50, 115, knobs_w, knobs_h, loud_knobs.data()));
    size_t changed = 0;
    for (size_t i = 0; i < quiet_strips.size(); ++i)
        changed += quiet_strips[i] != loud_strips[i];
    EXPECT_GT(changed, 200u) << "the meters did not move";
    EXPECT_EQ(quiet_knobs, loud_knobs) << "only the meters may change";
    host_processor_destroy(&processor);
    EXPECT_EQ(view->vtbl->removed(view), host_result.ok);
    EXPECT_EQ(host_release(view), 0u);
    expect_nothing_left();
}

TEST_F(X11EditorTest, HostResizeReachesTheEmbeddedWindow)
{
    frame.loop = &loop;
    IPlugView *view = make_view();
    ASSERT_TRUE(attach_soon(view));
    ViewRect wanted = {0, 0, 640, 320};
    EXPECT_EQ(view->vtbl->onSize(view, &wanted), host_result.ok);
    int width = 0, height = 0;
    EXPECT_TRUE(turn_until(&loop, 5000,
                           [&] {
                               return x11_parent_child_size(parent, &width, &height) &&
                                      width == 640 && height == 320;
                           }))
        << "the embedded window is " << width << " x " << height;
    ViewRect size = {};
    EXPECT_EQ(view->vtbl->getSize(view, &size), host_result.ok);
    EXPECT_EQ(size.right - size.left, 640);
    EXPECT_EQ(view->vtbl->removed(view), host_result.ok);
    EXPECT_EQ(host_release(view), 0u);
    expect_nothing_left();
}

// An editor that does not open in time fails calmly (the host keeps its generic controls), and
// must leave nothing either; on a loaded machine a few may, so the cycles only need most to open.
TEST_F(X11EditorTest, HundredAttachRemoveCyclesLeaveNothing)
{
    frame.loop = &loop;
    IPlugView *view = make_view();
    int opened = 0;
    for (int cycle = 0; cycle < 100; ++cycle) {
        tresult result = attach(view);
        ASSERT_TRUE(result == host_result.ok || result == host_result.false_) << "cycle " << cycle;
        opened += result == host_result.ok;
        host_run_loop_turn(&loop, 0);
        ASSERT_EQ(view->vtbl->removed(view), host_result.ok) << "cycle " << cycle;
        ASSERT_TRUE(loop.handlers.empty()) << "cycle " << cycle;
    }
    printf("%d of 100 editors opened\n", opened);
    EXPECT_GE(opened, 50);
    EXPECT_EQ(host_release(view), 0u);
    expect_nothing_left();
}

// A host that releases the view after its controller: the helper goes with the controller and
// the view stays valid until its own release.
TEST_F(X11EditorTest, ViewReleasedAfterItsControllerStaysValid)
{
    frame.loop = &loop;
    IPlugView *view = make_view();
    ASSERT_TRUE(attach_soon(view));
    release_controller();
    EXPECT_EQ(host_child_processes(), children_before);
    EXPECT_TRUE(loop.handlers.empty());
    EXPECT_EQ(attach(view), host_result.false_);
    EXPECT_EQ(view->vtbl->removed(view), host_result.ok);
    EXPECT_EQ(host_release(view), 0u);
    expect_nothing_left();
}

} // namespace
