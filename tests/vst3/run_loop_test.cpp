// The Linux editor view in our own host harness: the module's Linux view linked with the editor
// double (tests/vst3/editor_double.h) and reached only through the module's factory, as a host
// reaches it. The harness offers an IRunLoop of its own, polling the registered descriptors
// with bounded waits on the test's thread, which is the host's GUI thread.
#include <dirent.h>
#include <poll.h>
#include <pthread.h>
#include <sys/socket.h>
#include <string.h>
#include <unistd.h>

#include <algorithm>
#include <vector>

#include <gtest/gtest.h>

#include "tests/vst3/editor_double.h"
#include "tests/vst3/host.h"

namespace {

// Identifiers as Linux hosts spell them.
const char plug_view_iid[] = "\x5B\xC3\x25\x07\xD0\x60\x49\xEA\xA6\x15\x1B\x52\x2B\x75\x5B\x29";
const char run_loop_iid[] = "\x18\xC3\x53\x66\x97\x76\x4F\x1A\x9C\x5B\x83\x85\x7A\x87\x13\x89";
const char event_handler_iid[] = "\x56\x1E\x65\xC9\x13\xA0\x49\x6F\x81\x3A\x2C\x35\x65\x4D\x79\x83";

const char x11_type[] = "X11EmbedWindowID";
void *const parent_window = (void *)(uintptr_t)0x2A00007;
const ParamID drive_id = 1955105482;

// ---- The host's run loop --------------------------------------------------------------------------

// Holds a reference to each registered handler until it is unregistered, as hosts do.
struct RunLoop {
    IRunLoop face;
    int32_t refs = 1;
    bool refuse = false;
    std::vector<std::pair<IEventHandler *, int>> handlers;
    std::vector<ITimerHandler *> timers;
};

RunLoop *loop_of(void *self)
{
    return (RunLoop *)self;
}

tresult VST3_CALL loop_query(void *self, const char *iid, void **obj)
{
    if (memcmp(iid, run_loop_iid, 16) == 0 || memcmp(iid, host_iid.funknown, 16) == 0) {
        *obj = self;
        ++loop_of(self)->refs;
        return host_result.ok;
    }
    *obj = nullptr;
    return host_result.no_interface;
}

uint32_t VST3_CALL loop_add_ref(void *self)
{
    return (uint32_t)++loop_of(self)->refs;
}

uint32_t VST3_CALL loop_release(void *self)
{
    return (uint32_t)--loop_of(self)->refs;
}

tresult VST3_CALL loop_register_event(void *self, IEventHandler *handler, FileDescriptor fd)
{
    RunLoop *loop = loop_of(self);
    if (loop->refuse || handler == nullptr || fd < 0)
        return host_result.false_;
    handler->vtbl->addRef(handler);
    loop->handlers.push_back({handler, fd});
    return host_result.ok;
}

tresult VST3_CALL loop_unregister_event(void *self, IEventHandler *handler)
{
    RunLoop *loop = loop_of(self);
    auto found = std::find_if(loop->handlers.begin(), loop->handlers.end(),
                              [&](const auto &entry) { return entry.first == handler; });
    if (found == loop->handlers.end())
        return host_result.invalid_argument;
    loop->handlers.erase(found);
    handler->vtbl->release(handler);
    return host_result.ok;
}

tresult VST3_CALL loop_register_timer(void *self, ITimerHandler *handler, TimerInterval)
{
    RunLoop *loop = loop_of(self);
    if (loop->refuse || handler == nullptr)
        return host_result.false_;
    handler->vtbl->addRef(handler);
    loop->timers.push_back(handler);
    return host_result.ok;
}

tresult VST3_CALL loop_unregister_timer(void *self, ITimerHandler *handler)
{
    RunLoop *loop = loop_of(self);
    auto found = std::find(loop->timers.begin(), loop->timers.end(), handler);
    if (found == loop->timers.end())
        return host_result.invalid_argument;
    loop->timers.erase(found);
    handler->vtbl->release(handler);
    return host_result.ok;
}

const IRunLoopVtbl loop_vtbl = {loop_query,           loop_add_ref,          loop_release,
                                loop_register_event,  loop_unregister_event, loop_register_timer,
                                loop_unregister_timer};

// One turn of the loop: waits at most timeout_ms for a registered descriptor, calls the handlers
// of the readable ones, then every timer once. Handlers may unregister while it runs.
void loop_turn(RunLoop *loop, int timeout_ms)
{
    std::vector<pollfd> fds;
    for (const auto &entry : loop->handlers)
        fds.push_back({entry.second, POLLIN, 0});
    if (poll(fds.data(), fds.size(), timeout_ms) > 0) {
        for (const pollfd &ready : fds) {
            auto found = std::find_if(loop->handlers.begin(), loop->handlers.end(),
                                      [&](const auto &entry) { return entry.second == ready.fd; });
            if ((ready.revents & (POLLIN | POLLHUP)) != 0 && found != loop->handlers.end())
                found->first->vtbl->onFDIsSet(found->first, ready.fd);
        }
    }
    std::vector<ITimerHandler *> timers = loop->timers;
    for (ITimerHandler *timer : timers)
        timer->vtbl->onTimer(timer);
}

// ---- Frames and contexts that may offer the run loop -----------------------------------------------

struct Offer {
    IPlugFrame face;
    RunLoop *loop = nullptr; // answered to IRunLoop queries when set
};

tresult VST3_CALL offer_query(void *self, const char *iid, void **obj)
{
    Offer *offer = (Offer *)self;
    if (offer->loop != nullptr && memcmp(iid, run_loop_iid, 16) == 0)
        return loop_query(&offer->loop->face, iid, obj);
    *obj = nullptr;
    return host_result.no_interface;
}

uint32_t VST3_CALL offer_count(void *)
{
    return 1;
}

tresult VST3_CALL offer_resize(void *, void *, ViewRect *)
{
    return host_result.ok;
}

const IPlugFrameVtbl offer_vtbl = {offer_query, offer_count, offer_count, offer_resize};

// ---- The host's component handler ----------------------------------------------------------------

struct Edit {
    char kind;
    ParamID id;
    double value;
    pthread_t thread;
};

struct Handler {
    IComponentHandler face;
    std::vector<Edit> edits;
};

tresult VST3_CALL handler_query(void *, const char *, void **obj)
{
    *obj = nullptr;
    return host_result.no_interface;
}

tresult VST3_CALL handler_note(void *self, char kind, ParamID id, double value)
{
    ((Handler *)self)->edits.push_back({kind, id, value, pthread_self()});
    return host_result.ok;
}

tresult VST3_CALL handler_begin(void *self, ParamID id)
{
    return handler_note(self, 'b', id, 0);
}

tresult VST3_CALL handler_perform(void *self, ParamID id, ParamValue value)
{
    return handler_note(self, 'p', id, value);
}

tresult VST3_CALL handler_end(void *self, ParamID id)
{
    return handler_note(self, 'e', id, 0);
}

tresult VST3_CALL handler_restart(void *, int32_t)
{
    return host_result.ok;
}

const IComponentHandlerVtbl handler_vtbl = {handler_query,  offer_count,     offer_count,
                                            handler_begin,  handler_perform, handler_end,
                                            handler_restart};

// ---- Process-wide resources -------------------------------------------------------------------

int open_descriptors()
{
    int count = 0;
    DIR *dir = opendir("/proc/self/fd");
    if (dir == nullptr)
        return -1;
    while (readdir(dir) != nullptr)
        ++count;
    closedir(dir);
    return count;
}

// ---- Fixture ----------------------------------------------------------------------------------

struct X11ViewTest : ::testing::Test {
    HostModule module;
    EditorDoubleStateFn state = nullptr;
    EditorDoubleModeFn mode = nullptr;
    RunLoop loop;
    Offer frame, context;
    Handler handler;
    IEditController *controller = nullptr;

    void SetUp() override
    {
        loop.face.vtbl = &loop_vtbl;
        frame.face.vtbl = &offer_vtbl;
        context.face.vtbl = &offer_vtbl;
        handler.face.vtbl = &handler_vtbl;
        ASSERT_TRUE(host_module_load(&module, TORVIX_VST3_X11_MODULE));
        state = (EditorDoubleStateFn)host_module_symbol(&module, "editor_double_state");
        mode = (EditorDoubleModeFn)host_module_symbol(&module, "editor_double_mode");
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

    IPlugView *make_view(Offer *with_frame)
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
            loop_turn(&loop, 20);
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
            loop_turn(&loop, 0);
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
        loop_turn(&loop, 20);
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
    int before = open_descriptors();
    for (int cycle = 0; cycle < 100; ++cycle) {
        ASSERT_EQ(view->vtbl->attached(view, parent_window, x11_type), host_result.ok) << cycle;
        loop_turn(&loop, 0);
        ASSERT_EQ(view->vtbl->removed(view), host_result.ok) << cycle;
    }
    EXPECT_EQ(open_descriptors(), before);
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
    EXPECT_EQ(view->vtbl->queryInterface(view, plug_view_iid, &face), host_result.ok);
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
    ASSERT_EQ(handler_face->vtbl->queryInterface(handler_face, event_handler_iid, &again),
              host_result.ok);
    EXPECT_EQ(again, (void *)handler_face);
    void *plug = nullptr;
    ASSERT_EQ(handler_face->vtbl->queryInterface(handler_face, plug_view_iid, &plug),
              host_result.ok);
    EXPECT_EQ(plug, (void *)view);
    host_release(again);
    host_release(plug);
    EXPECT_EQ(view->vtbl->removed(view), host_result.ok);
    EXPECT_EQ(host_release(view), 0u);
}

} // namespace
