// The editor view's Linux room: an X11 window id parent, and the host's run loop. A Linux host
// has no event loop the module could share, so the view asks the host's IRunLoop (from the
// frame, else the controller's or the factory's host context) to call it on the GUI thread
// whenever the editor's descriptor turns readable; only an editor without a descriptor would
// need a timer. A host without a run loop gets no editor and keeps its generic controls.
#include "vst3/view_os.h"

#include <poll.h>

#include "vst3/controller.h"
#include "vst3/factory.h"
#include "vst3/object.h"

enum { VIEW_TIMER_MS = 20 };

const char *const view_os_platform_type = "X11EmbedWindowID";

// ---- Run loop handlers -----------------------------------------------------------------------

// [host GUI thread] The handler faces answer and count as the plug view does.
static tresult handler_query(Vst3View *view, const char *iid, void **obj)
{
    IPlugView *face = (IPlugView *)&view->plug_view;
    return face->vtbl->queryInterface(face, iid, obj);
}

// [host GUI thread]
static uint32_t handler_add_ref(Vst3View *view)
{
    IPlugView *face = (IPlugView *)&view->plug_view;
    return face->vtbl->addRef(face);
}

// [host GUI thread]
static uint32_t handler_release(Vst3View *view)
{
    IPlugView *face = (IPlugView *)&view->plug_view;
    return face->vtbl->release(face);
}

VST3_FACE_SLOTS(Vst3View, event_handler, handler_query, handler_add_ref, handler_release)
VST3_FACE_SLOTS(Vst3View, timer_handler, handler_query, handler_add_ref, handler_release)

// [host GUI thread] A helper that died leaves its socket hung up and readable for good, and a
// host's run loop would call the view again at once, forever: the handler leaves the loop, and
// the inert editor waits for removed.
static void view_drop_hung_up(Vst3View *view)
{
    pollfd entry = {view->fd, POLLIN, 0};
    if (poll(&entry, 1, 0) <= 0 || (entry.revents & (POLLHUP | POLLERR | POLLNVAL)) == 0)
        return;
    view->run_loop->vtbl->unregisterEventHandler(view->run_loop,
                                                 (IEventHandler *)&view->event_handler);
    view->fd = -1;
}

// [host GUI thread, from the host's run loop] The editor drains its socket and delivers the
// user's gestures here, on the host's thread.
static void VST3_CALL view_on_fd_is_set(void *self, FileDescriptor)
{
    Vst3View *view = VST3_RECORD_FROM(Vst3View, event_handler, self);
    if (view->editor == nullptr)
        return;
    editor_idle(view->editor);
    // A gesture may have made the host remove the view meanwhile.
    if (view->editor != nullptr && view->fd >= 0)
        view_drop_hung_up(view);
}

// [host GUI thread, from the host's run loop]
static void VST3_CALL view_on_timer(void *self)
{
    Vst3View *view = VST3_RECORD_FROM(Vst3View, timer_handler, self);
    if (view->editor != nullptr)
        editor_idle(view->editor);
}

static const IEventHandlerVtbl view_event_vtbl = {
    event_handler_query_interface,
    event_handler_add_ref,
    event_handler_release,
    view_on_fd_is_set,
};

static const ITimerHandlerVtbl view_timer_vtbl = {
    timer_handler_query_interface,
    timer_handler_add_ref,
    timer_handler_release,
    view_on_timer,
};

// ---- Platform calls --------------------------------------------------------------------------

// [host GUI thread] The run loop an object answers, with one reference, or null.
static IRunLoop *view_query_run_loop(void *object)
{
    if (object == nullptr)
        return nullptr;
    FUnknown *unknown = (FUnknown *)object;
    void *run_loop = nullptr;
    if (unknown->vtbl->queryInterface(unknown, kIRunLoopIid.bytes, &run_loop) != kResultOk)
        return nullptr;
    return (IRunLoop *)run_loop;
}

void view_os_init(Vst3View *view)
{
    view->event_handler = &view_event_vtbl;
    view->timer_handler = &view_timer_vtbl;
}

bool view_os_prepare(Vst3View *view)
{
    IRunLoop *run_loop = view_query_run_loop(view->frame);
    if (run_loop == nullptr && view->owner != nullptr)
        run_loop = view_query_run_loop(view->owner->host_context);
    if (run_loop == nullptr)
        run_loop = view_query_run_loop(vst3_factory_host_context());
    view->run_loop = run_loop;
    return run_loop != nullptr;
}

bool view_os_start(Vst3View *view)
{
    IRunLoop *run_loop = view->run_loop;
    int fd = editor_fd(view->editor);
    if (fd >= 0) {
        IEventHandler *handler = (IEventHandler *)&view->event_handler;
        if (run_loop->vtbl->registerEventHandler(run_loop, handler, fd) != kResultOk)
            return false;
        view->fd = fd;
        return true;
    }
    ITimerHandler *timer = (ITimerHandler *)&view->timer_handler;
    if (run_loop->vtbl->registerTimer(run_loop, timer, VIEW_TIMER_MS) != kResultOk)
        return false;
    view->timer = 1;
    return true;
}

void view_os_stop(Vst3View *view)
{
    IRunLoop *run_loop = view->run_loop;
    if (run_loop == nullptr)
        return;
    if (view->fd >= 0)
        run_loop->vtbl->unregisterEventHandler(run_loop, (IEventHandler *)&view->event_handler);
    if (view->timer != 0)
        run_loop->vtbl->unregisterTimer(run_loop, (ITimerHandler *)&view->timer_handler);
    view->fd = -1;
    view->timer = 0;
    view->run_loop = nullptr;
    run_loop->vtbl->release(run_loop);
}

bool view_os_get_size(const Vst3View *view, int32_t *width, int32_t *height)
{
    *width = view->width;
    *height = view->height;
    return true;
}

void view_os_resize(Vst3View *view, int32_t width, int32_t height)
{
    editor_resize(view->editor, width, height);
}
