// The Linux editor view in our own host harness: the module's Linux view linked with the editor
// double (tests/vst3/editor_double.h) and reached only through the module's factory, as a host
// reaches it. The harness offers an IRunLoop of its own, polling the registered descriptors
// with bounded waits on the test's thread, which is the host's GUI thread.
#include <pthread.h>
#include <sys/socket.h>
#include <string.h>
#include <unistd.h>

#include <vector>

#include <gtest/gtest.h>

#include "tests/vst3/editor_double.h"
#include "tests/vst3/host.h"
#include "tests/vst3/run_loop.h"

namespace {

const char x11_type[] = "X11EmbedWindowID";
void *const parent_window = (void *)(uintptr_t)0x2A00007;
const ParamID drive_id = 1955105482;

// ---- Fixture ----------------------------------------------------------------------------------

struct X11ViewTest : ::testing::Test {
    HostModule module;
    EditorDoubleStateFn state = nullptr;
    EditorDoubleModeFn mode = nullptr;
    EditorDoubleModuleTextFn module_text = nullptr;
    HostRunLoop loop;
    HostOffer frame, context;
    HostEditHandler handler;
    IEditController *controller = nullptr;

    void SetUp() override
    {
        host_run_loop_init(&loop);
        host_offer_init(&frame);
        host_offer_init(&context);
        host_edit_handler_init(&handler);
        ASSERT_TRUE(host_module_load(&module, TORVIX_VST3_X11_MODULE));
        state = (EditorDoubleStateFn)host_module_symbol(&module, "editor_double_state");
        mode = (EditorDoubleModeFn)host_module_symbol(&module, "editor_double_mode");
        module_text =
            (EditorDoubleModuleTextFn)host_module_symbol(&module, "editor_double_module_text");
        ASSERT_NE(module_text, nullptr);
        ASSERT_NE(state, nullptr);
        ASSERT_NE(mode, nullptr);
        mode(EDITOR_DOUBLE_NORMAL);
    }

    void TearDown() override
    {
        if (controller != nullptr)
            release_controller();
        module.factory->vtbl->setHostContext(module.factory, nullptr);
        host_module_unload(&module);
    }

    // A controller initialised with the given host context (or none).
    void make_controller(FUnknown *host_context = nullptr)
    {
        char cid[16];
        PClassInfo info;
        ASSERT_EQ(module.factory->vtbl->getClassInfo(module.factory, 1, &info), host_result.ok);
        memcpy(cid, info.cid, sizeof cid);
        void *object = nullptr;
        ASSERT_EQ(module.factory->vtbl->createInstance(module.factory, cid,
                                                       host_iid.edit_controller, &object),
                  host_result.ok);
        controller = (IEditController *)object;
        controller->vtbl->initialize(controller, host_context);
        controller->vtbl->setComponentHandler(controller, &handler.face);
    }

    void release_controller()
    {
        controller->vtbl->setComponentHandler(controller, nullptr);
        controller->vtbl->terminate(controller);
        host_release(controller);
        controller = nullptr;
    }

    IPlugView *make_view(HostOffer *with_frame)
    {
        if (controller == nullptr)
            make_controller();
        IPlugView *view = (IPlugView *)controller->vtbl->createView(controller, "editor");
        if (view != nullptr && with_frame != nullptr)
            view->vtbl->setFrame(view, &with_frame->face);
        return view;
    }

    // The page plays one gesture step on the open editor's peer.
    void page_gesture(char phase, uint32_t index, float value)
    {
        EditorDoubleGesture gesture = {phase, {0, 0, 0}, index, value};
        ASSERT_GE(state()->peer, 0);
        ASSERT_EQ(write(state()->peer, &gesture, sizeof gesture), (ssize_t)sizeof gesture);
    }

    // Turns the loop until the handler has seen count edits, at most two seconds.
    void run_until_edits(size_t count)
    {
        for (int turn = 0; turn < 100 && handler.edits.size() < count; ++turn)
            host_run_loop_turn(&loop, 20);
    }
};

// ---- Tests ------------------------------------------------------------------------------------------

TEST_F(X11ViewTest, OnlyTheX11WindowIdIsSupported)
{
    IPlugView *view = make_view(&frame);
    ASSERT_NE(view, nullptr);
    struct Case {
        const char *type;
        tresult supported;
    } cases[] = {{x11_type, host_result.ok},     {"HWND", host_result.false_},
                 {"NSView", host_result.false_}, {"X11EmbedWindowIDs", host_result.false_},
                 {"", host_result.false_},       {nullptr, host_result.false_}};
    for (const Case &c : cases)
        EXPECT_EQ(view->vtbl->isPlatformTypeSupported(view, c.type), c.supported)
            << (c.type != nullptr ? c.type : "(null)");
    frame.loop = &loop;
    EXPECT_EQ(view->vtbl->attached(view, parent_window, "HWND"), host_result.invalid_argument);
    EXPECT_EQ(view->vtbl->attached(view, nullptr, x11_type), host_result.invalid_argument);
    EXPECT_EQ(state()->created, 0);
    EXPECT_EQ(host_release(view), 0u);
}

// The run loop is taken from the frame first, then from the controller's host context, then from
// the factory's; a host that offers none gets kResultFalse and no editor is started.
TEST_F(X11ViewTest, RunLoopComesFromFrameOrHostContext)
{
    enum Source { FRAME, CONTROLLER_CONTEXT, FACTORY_CONTEXT, NONE };
    for (Source source : {FRAME, CONTROLLER_CONTEXT, FACTORY_CONTEXT, NONE}) {
        SCOPED_TRACE(source);
        frame.loop = source == FRAME ? &loop : nullptr;
        context.loop = source == NONE ? nullptr : &loop;
        if (source == FACTORY_CONTEXT)
            module.factory->vtbl->setHostContext(module.factory, (FUnknown *)&context.face);
        make_controller(source == CONTROLLER_CONTEXT ? (FUnknown *)&context.face : nullptr);
        IPlugView *view = make_view(&frame);
        ASSERT_NE(view, nullptr);
        int created = state()->created;
        tresult result = view->vtbl->attached(view, parent_window, x11_type);
        if (source == NONE) {
            EXPECT_EQ(result, host_result.false_);
            EXPECT_EQ(state()->created, created) << "an editor started without a run loop";
            EXPECT_TRUE(loop.handlers.empty());
        } else {
            ASSERT_EQ(result, host_result.ok);
            EXPECT_EQ(state()->parent, (uintptr_t)parent_window);
            ASSERT_EQ(loop.handlers.size(), 1u);
            EXPECT_TRUE(loop.timers.empty()) << "a timer although the editor has a descriptor";
            EXPECT_EQ(view->vtbl->removed(view), host_result.ok);
        }
        EXPECT_TRUE(loop.handlers.empty());
        EXPECT_EQ(loop.refs, 1) << "the view kept a reference to the run loop";
        EXPECT_EQ(host_release(view), 0u);
        module.factory->vtbl->setHostContext(module.factory, nullptr);
        release_controller();
    }
}

// Registration refused, or an editor that fails to open: kResultFalse, nothing left open or
// registered, and the next attach works.
TEST_F(X11ViewTest, FailedAttachLeavesNothing)
{
    frame.loop = &loop;
    IPlugView *view = make_view(&frame);
    ASSERT_NE(view, nullptr);
    loop.refuse = true;
    EXPECT_EQ(view->vtbl->attached(view, parent_window, x11_type), host_result.false_);
    EXPECT_EQ(state()->open, 0);
    loop.refuse = false;
    mode(EDITOR_DOUBLE_FAIL);
    EXPECT_EQ(view->vtbl->attached(view, parent_window, x11_type), host_result.false_);
    EXPECT_EQ(loop.refs, 1);
    mode(EDITOR_DOUBLE_NORMAL);
    EXPECT_EQ(view->vtbl->attached(view, parent_window, x11_type), host_result.ok);
    EXPECT_EQ(view->vtbl->removed(view), host_result.ok);
    EXPECT_TRUE(loop.handlers.empty());
    EXPECT_EQ(state()->open, 0);
    EXPECT_EQ(host_release(view), 0u);
}

// The page's gesture arrives through the editor's descriptor and becomes beginEdit, performEdit
// and endEdit on the thread that turns the run loop; the controller keeps the value.
TEST_F(X11ViewTest, GesturesReachTheHostOnItsRunLoop)
{
    frame.loop = &loop;
    IPlugView *view = make_view(&frame);
    ASSERT_EQ(view->vtbl->attached(view, parent_window, x11_type), host_result.ok);
    page_gesture('b', 0, 25.0f);
    page_gesture('s', 0, 40.0f);
    page_gesture('e', 0, 50.0f);
    run_until_edits(5);
    ASSERT_EQ(handler.edits.size(), 5u);
    const char kinds[] = {'b', 'p', 'p', 'p', 'e'};
    const double values[] = {0, 0.25, 0.4, 0.5, 0};
    for (size_t i = 0; i < 5; ++i) {
        EXPECT_EQ(handler.edits[i].kind, kinds[i]) << i;
        EXPECT_EQ(handler.edits[i].id, drive_id) << i;
        EXPECT_NEAR(handler.edits[i].value, values[i], 1e-6) << i;
        EXPECT_TRUE(pthread_equal(handler.edits[i].thread, pthread_self())) << i;
    }
    EXPECT_NEAR(controller->vtbl->getParamNormalized(controller, drive_id), 0.5, 1e-6);
    // The host's value reaches the open editor.
    controller->vtbl->setParamNormalized(controller, drive_id, 0.75);
    EXPECT_FLOAT_EQ(state()->values[0], 75.0f);
    EXPECT_EQ(view->vtbl->removed(view), host_result.ok);
    EXPECT_EQ(host_release(view), 0u);
}

// The processor's meter changes, handed to the controller by the host, reach the open editor as
// pairs: both meters once both arrived, in either order; a meter arriving twice shows the pair it
// completes; a host that sends only the one that changed still moves the editor's meters.
TEST_F(X11ViewTest, MeterChangesReachTheOpenEditorAsPairs)
{
    const ParamID in_id = 765588751u, out_id = 1405666662u;
    frame.loop = &loop;
    IPlugView *view = make_view(&frame);
    ASSERT_EQ(view->vtbl->attached(view, parent_window, x11_type), host_result.ok);
    mode(EDITOR_DOUBLE_NORMAL); // counts from here
    struct Step {
        ParamID id;
        double normalized;
        int updates;
        float in_db, out_db;
    } steps[] = {
        {in_id, 0.8, 0, 0, 0},   {out_id, 0.5, 1, -12, -30}, {out_id, 0.75, 1, -12, -30},
        {in_id, 1.0, 2, 0, -15}, {in_id, 0.0, 2, 0, -15},    {in_id, 0.25, 3, -60, -15},
    };
    for (const Step &step : steps) {
        controller->vtbl->setParamNormalized(controller, step.id, step.normalized);
        ASSERT_EQ(state()->level_updates, step.updates) << step.normalized;
        if (step.updates > 0) {
            EXPECT_NEAR(state()->levels[0], step.in_db, 1e-4) << step.normalized;
            EXPECT_NEAR(state()->levels[1], step.out_db, 1e-4) << step.normalized;
        }
    }
    EXPECT_EQ(view->vtbl->removed(view), host_result.ok);
    // With the editor closed nothing is shown, and the six values never moved.
    controller->vtbl->setParamNormalized(controller, out_id, 0.1);
    EXPECT_EQ(state()->level_updates, 3);
    EXPECT_EQ(controller->vtbl->getParamNormalized(controller, drive_id), 0.5);
    EXPECT_EQ(host_release(view), 0u);
}

// The page's A/B slot aside is kept by the controller: it answers the page's request in a later
// editor of the same controller, and a new controller starts with none.
TEST_F(X11ViewTest, TheComparisonSlotOutlivesTheEditor)
{
    frame.loop = &loop;
    IPlugView *view = make_view(&frame);
    ASSERT_EQ(view->vtbl->attached(view, parent_window, x11_type), host_result.ok);
    module_text("abV1 get");
    EXPECT_STREQ(state()->message, "abV1 slot -");
    module_text("abV1 set B 42900000 0 41200000 42c80000 43480000 3f800000");
    module_text("abV1 set A 1 2 3"); // too few values: dropped
    EXPECT_EQ(view->vtbl->removed(view), host_result.ok);
    EXPECT_EQ(host_release(view), 0u);

    view = make_view(&frame);
    ASSERT_EQ(view->vtbl->attached(view, parent_window, x11_type), host_result.ok);
    module_text("abV1 get");
    EXPECT_STREQ(state()->message,
                 "abV1 slot B 42900000 00000000 41200000 42c80000 43480000 3f800000");
    EXPECT_EQ(view->vtbl->removed(view), host_result.ok);
    EXPECT_EQ(host_release(view), 0u);

    release_controller();
    view = make_view(&frame);
    ASSERT_EQ(view->vtbl->attached(view, parent_window, x11_type), host_result.ok);
    module_text("abV1 get");
    EXPECT_STREQ(state()->message, "abV1 slot -");
    EXPECT_EQ(view->vtbl->removed(view), host_result.ok);
    EXPECT_EQ(host_release(view), 0u);
}

// An editor without a descriptor is serviced by a timer instead; either is unregistered before
// removed returns, and the view's references come back.
TEST_F(X11ViewTest, RemovedUnregistersBeforeReturning)
{
    frame.loop = &loop;
    for (int editor_mode : {EDITOR_DOUBLE_NORMAL, EDITOR_DOUBLE_NO_FD}) {
        SCOPED_TRACE(editor_mode);
        mode(editor_mode);
        IPlugView *view = make_view(&frame);
        ASSERT_EQ(view->vtbl->attached(view, parent_window, x11_type), host_result.ok);
        bool timer = editor_mode == EDITOR_DOUBLE_NO_FD;
        EXPECT_EQ(loop.handlers.size(), timer ? 0u : 1u);
        EXPECT_EQ(loop.timers.size(), timer ? 1u : 0u);
        if (timer) {
            host_run_loop_turn(&loop, 0);
            EXPECT_GE(state()->idle_calls, 1) << "the timer does not service the editor";
        }
        EXPECT_EQ(view->vtbl->removed(view), host_result.ok);
        EXPECT_TRUE(loop.handlers.empty());
        EXPECT_TRUE(loop.timers.empty());
        EXPECT_EQ(state()->open, 0);
        EXPECT_EQ(host_release(view), 0u) << "a handler reference was not given back";
    }
}

// A helper that dies hangs its socket up: the view takes its handler off the run loop instead of
// being called for ever, and removed still closes the editor.
TEST_F(X11ViewTest, HungUpEditorLeavesTheRunLoop)
{
    frame.loop = &loop;
    IPlugView *view = make_view(&frame);
    ASSERT_EQ(view->vtbl->attached(view, parent_window, x11_type), host_result.ok);
    ASSERT_EQ(shutdown(state()->peer, SHUT_RDWR), 0);
    for (int turn = 0; turn < 50 && !loop.handlers.empty(); ++turn)
        host_run_loop_turn(&loop, 20);
    EXPECT_TRUE(loop.handlers.empty());
    EXPECT_LE(state()->idle_calls, 2) << "the view spun on a hung-up descriptor";
    EXPECT_EQ(view->vtbl->removed(view), host_result.ok);
    EXPECT_EQ(state()->open, 0);
    EXPECT_EQ(host_release(view), 0u);
}

TEST_F(X11ViewTest, SizeIsNegotiatedThroughTheEditor)
{
    frame.loop = &loop;
    IPlugView *view = make_view(&frame);
    ViewRect rect = {};
    ASSERT_EQ(view->vtbl->getSize(view, &rect), host_result.ok);
    EXPECT_EQ(rect.right - rect.left, 800);
    EXPECT_EQ(rect.bottom - rect.top, 400);
    ViewRect wanted = {0, 0, 1000, 500};
    EXPECT_EQ(view->vtbl->onSize(view, &wanted), host_result.false_) << "resized without editor";
    EXPECT_EQ(view->vtbl->canResize(view), host_result.ok);
    EXPECT_EQ(view->vtbl->checkSizeConstraint(view, &wanted), host_result.ok);
    EXPECT_EQ(view->vtbl->checkSizeConstraint(view, nullptr), host_result.invalid_argument);
    ASSERT_EQ(view->vtbl->attached(view, parent_window, x11_type), host_result.ok);
    EXPECT_EQ(view->vtbl->onSize(view, &wanted), host_result.ok);
    EXPECT_EQ(state()->width, 1000);
    EXPECT_EQ(state()->height, 500);
    ASSERT_EQ(view->vtbl->getSize(view, &rect), host_result.ok);
    EXPECT_EQ(rect.right - rect.left, 1000);
    EXPECT_EQ(rect.bottom - rect.top, 500);
    EXPECT_EQ(view->vtbl->removed(view), host_result.ok);
    EXPECT_EQ(host_release(view), 0u);
}

TEST_F(X11ViewTest, HundredAttachRemoveCyclesLeaveNoDescriptor)
{
    frame.loop = &loop;
    IPlugView *view = make_view(&frame);
    int before = host_open_descriptors();
    for (int cycle = 0; cycle < 100; ++cycle) {
        ASSERT_EQ(view->vtbl->attached(view, parent_window, x11_type), host_result.ok) << cycle;
        host_run_loop_turn(&loop, 0);
        ASSERT_EQ(view->vtbl->removed(view), host_result.ok) << cycle;
    }
    EXPECT_EQ(host_open_descriptors(), before);
    EXPECT_EQ(state()->open, 0);
    EXPECT_TRUE(loop.handlers.empty());
    EXPECT_EQ(host_release(view), 0u);
}

// A host may release the view after its controller: the editor closes with the controller, the
// run loop is released, and the orphaned view still answers until its last release.
TEST_F(X11ViewTest, ViewReleasedAfterItsControllerStaysValid)
{
    frame.loop = &loop;
    IPlugView *view = make_view(&frame);
    ASSERT_EQ(view->vtbl->attached(view, parent_window, x11_type), host_result.ok);
    release_controller();
    EXPECT_EQ(state()->open, 0);
    EXPECT_TRUE(loop.handlers.empty());
    EXPECT_EQ(loop.refs, 1);
    ViewRect rect = {};
    EXPECT_EQ(view->vtbl->getSize(view, &rect), host_result.ok);
    EXPECT_EQ(view->vtbl->attached(view, parent_window, x11_type), host_result.false_);
    EXPECT_EQ(view->vtbl->removed(view), host_result.ok);
    void *face = nullptr;
    EXPECT_EQ(view->vtbl->queryInterface(view, host_plug_view_iid, &face), host_result.ok);
    EXPECT_EQ(face, (void *)view);
    host_release(view);
    EXPECT_EQ(host_release(view), 0u);
}

// The handler the run loop holds is a face of the view: it answers IEventHandler and shares the
// view's count.
TEST_F(X11ViewTest, EventHandlerIsAFaceOfTheView)
{
    frame.loop = &loop;
    IPlugView *view = make_view(&frame);
    ASSERT_EQ(view->vtbl->attached(view, parent_window, x11_type), host_result.ok);
    ASSERT_EQ(loop.handlers.size(), 1u);
    IEventHandler *handler_face = loop.handlers[0].first;
    void *again = nullptr;
    ASSERT_EQ(handler_face->vtbl->queryInterface(handler_face, host_event_handler_iid, &again),
              host_result.ok);
    EXPECT_EQ(again, (void *)handler_face);
    void *plug = nullptr;
    ASSERT_EQ(handler_face->vtbl->queryInterface(handler_face, host_plug_view_iid, &plug),
              host_result.ok);
    EXPECT_EQ(plug, (void *)view);
    host_release(again);
    host_release(plug);
    EXPECT_EQ(view->vtbl->removed(view), host_result.ok);
    EXPECT_EQ(host_release(view), 0u);
}

} // namespace
