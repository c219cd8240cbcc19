// The editor view on every platform with an editor: the web editor embedded in the host's
// window, size negotiation and the user's gestures turned into the host's edit protocol. How the
// open editor is serviced and sized is the platform's (vst3/view_os.h).
#include "vst3/view.h"

#include <stdlib.h>
#include <string.h>

#include "plugin/params.h"
#include "presets/editor_hook.h"
#include "vst3/controller.h"
#include "vst3/folders.h"
#include "vst3/object.h"
#include "vst3/uid.h"
#include "vst3/view_os.h"

enum { VIEW_WIDTH = 800, VIEW_HEIGHT = 400 };

// [editor UI thread on Windows, host GUI thread on Linux] The page's A/B slot is kept by the
// controller, so it outlives this view's editor; the preset bar's texts by the preset store, the
// news messages by the news store.
static void view_page_message(EditorHost *editor, const char *text)
{
    Vst3View *view = (Vst3View *)editor_user_data(editor);
    bool owned = view != nullptr && view->owner != nullptr;
    preset_hook_serve(editor, text, owned ? &view->owner->compare : nullptr, PARAM_COUNT);
}

static const EditorHook view_hook = view_page_message;

#define VIEW_FROM(self) VST3_RECORD_FROM(Vst3View, plug_view, self)

// ---- Editor ----------------------------------------------------------------------------------------

// [host GUI thread] The editor and its service go; the view can be attached again.
static void view_close_editor(Vst3View *view)
{
    if (view->editor == nullptr)
        return;
    view_os_stop(view);
    editor_destroy(view->editor);
    view->editor = nullptr;
}

// [host GUI thread]
static tresult view_query(Vst3View *view, const char *iid, void **obj)
{
    if (vst3_uid_equal(iid, kFUnknownIid) || vst3_uid_equal(iid, kIPlugViewIid))
        *obj = &view->plug_view;
    else if (vst3_uid_equal(iid, kIEventHandlerIid) && view->event_handler != nullptr)
        *obj = &view->event_handler;
    else if (vst3_uid_equal(iid, kITimerHandlerIid) && view->timer_handler != nullptr)
        *obj = &view->timer_handler;
    else
        *obj = nullptr;
    if (*obj != nullptr) {
        ++view->ref_count;
        return kResultOk;
    }
    return kNoInterface;
}

// [host GUI thread]
static uint32_t view_add_ref(Vst3View *view)
{
    return (uint32_t)++view->ref_count;
}

// [host GUI thread] The last release closes the editor and takes the view off its owner's list.
static uint32_t view_release(Vst3View *view)
{
    int32_t count = --view->ref_count;
    if (count != 0)
        return (uint32_t)count;
    view_close_editor(view);
    if (view->owner != nullptr)
        vst3_controller_forget_view(view->owner, view);
    free(view);
    return 0;
}

VST3_FACE_SLOTS(Vst3View, plug_view, view_query, view_add_ref, view_release)

// ---- Gestures --------------------------------------------------------------------------------------

enum ViewPhase { VIEW_BEGIN, VIEW_CHANGE, VIEW_END };

// [host GUI thread: the editor's relay window on Windows, editor_idle on Linux] Stores the
// gesture's value in the owner and reports it to the host. The page that made it already shows it,
// so nothing goes back there.
static void view_gesture(void *user_data, uint32_t index, float value, ViewPhase phase)
{
    Vst3View *view = (Vst3View *)user_data;
    Vst3Controller *owner = view->owner;
    if (owner == nullptr || index >= PARAM_COUNT)
        return;
    // Widening is exact, so a toggle's test against 0.5 comes out as on the float.
    double plain = param_sanitize(index, (double)value);
    owner->plain_values[index] = plain;
    IComponentHandler *handler = owner->component_handler;
    if (handler == nullptr)
        return;
    ParamID id = ParameterTable[index].vst3_id;
    ParamValue normalized = param_to_normalized(index, plain);
    if (phase == VIEW_BEGIN)
        handler->vtbl->beginEdit(handler, id);
    handler->vtbl->performEdit(handler, id, normalized);
    if (phase == VIEW_END)
        handler->vtbl->endEdit(handler, id);
}

// [host GUI thread]
static void view_gesture_begin(void *user_data, uint32_t index, float value)
{
    view_gesture(user_data, index, value, VIEW_BEGIN);
}

// [host GUI thread]
static void view_gesture_change(void *user_data, uint32_t index, float value)
{
    view_gesture(user_data, index, value, VIEW_CHANGE);
}

// [host GUI thread]
static void view_gesture_end(void *user_data, uint32_t index, float value)
{
    view_gesture(user_data, index, value, VIEW_END);
}

// [host GUI thread, inside editor_create]
static const char *view_module_dir(void *)
{
    return vst3_module_directory();
}

// [host GUI thread, inside editor_create]
static const char *view_resources_dir(void *)
{
    return vst3_resources_directory();
}

// ---- IPlugView ---------------------------------------------------------------------------------------

// [host GUI thread]
static tresult VST3_CALL view_is_platform_type_supported(void *, FIDString type)
{
    return type != nullptr && strcmp(type, view_os_platform_type) == 0 ? kResultTrue : kResultFalse;
}

// [host GUI thread] The editor for parent, serviced as the platform needs; null when either
// fails, with nothing left behind.
static EditorHost *view_open_editor(Vst3View *view, void *parent)
{
    EditorCallbacks callbacks = {view,
                                 "vst3",
                                 view_module_dir,
                                 view_resources_dir,
                                 view_gesture_begin,
                                 view_gesture_change,
                                 view_gesture_end};
    if (!view_os_prepare(view))
        return nullptr;
    EditorHost *editor =
        editor_create(true, parent, &callbacks, &view_hook, VIEW_WIDTH, VIEW_HEIGHT, PARAM_COUNT);
    if (editor == nullptr) {
        view_os_stop(view);
        return nullptr;
    }
    view->editor = editor;
    if (!view_os_start(view)) {
        view_close_editor(view);
        return nullptr;
    }
    return editor;
}

// [host GUI thread] Blocks until the page's web view is ready; the page starts with the owner's
// current values. Parent is an HWND on Windows, an X11 window id on Linux.
static tresult VST3_CALL view_attached(void *self, void *parent, FIDString type)
{
    Vst3View *view = VIEW_FROM(self);
    if (type == nullptr || strcmp(type, view_os_platform_type) != 0 || parent == nullptr ||
        view->editor != nullptr)
        return kInvalidArgument;
    if (view->owner == nullptr || view_open_editor(view, parent) == nullptr)
        return kResultFalse;
    view->width = VIEW_WIDTH;
    view->height = VIEW_HEIGHT;
    // A gesture run while one of these waits may have changed a value, so each is read late.
    for (size_t i = 0; i < PARAM_COUNT && view->editor != nullptr && view->owner != nullptr; ++i)
        editor_set_parameter(view->editor, (uint32_t)i, (float)view->owner->plain_values[i]);
    return kResultOk;
}

// [host GUI thread]
static tresult VST3_CALL view_removed(void *self)
{
    view_close_editor(VIEW_FROM(self));
    return kResultOk;
}

// The web view receives its input from the system directly.
// [host GUI thread]
static tresult VST3_CALL view_on_wheel(void *, float)
{
    return kResultFalse;
}

// [host GUI thread]
static tresult VST3_CALL view_on_key(void *, char16_t, int16_t, int16_t)
{
    return kResultFalse;
}

// [host GUI thread] The editor window's size once attached, 800 x 400 before.
static tresult VST3_CALL view_get_size(void *self, ViewRect *size)
{
    Vst3View *view = VIEW_FROM(self);
    if (size == nullptr)
        return kInvalidArgument;
    *size = ViewRect{0, 0, 0, 0};
    int32_t width = 0, height = 0;
    if (view->editor != nullptr && view_os_get_size(view, &width, &height)) {
        size->right = width;
        size->bottom = height;
    }
    if (size->right <= 0 || size->bottom <= 0) {
        size->right = VIEW_WIDTH;
        size->bottom = VIEW_HEIGHT;
    }
    return kResultOk;
}

// [host GUI thread] A failing resize is not reported: the host cannot act on it.
static tresult VST3_CALL view_on_size(void *self, ViewRect *size)
{
    Vst3View *view = VIEW_FROM(self);
    if (size == nullptr)
        return kInvalidArgument;
    if (view->editor == nullptr)
        return kResultFalse;
    view->width = size->right - size->left;
    view->height = size->bottom - size->top;
    view_os_resize(view, view->width, view->height);
    return kResultOk;
}

// [host GUI thread]
static tresult VST3_CALL view_on_focus(void *, TBool)
{
    return kResultFalse;
}

// [host GUI thread]
static tresult VST3_CALL view_set_frame(void *self, IPlugFrame *frame)
{
    VIEW_FROM(self)->frame = frame;
    return kResultOk;
}

// [host GUI thread]
static tresult VST3_CALL view_can_resize(void *)
{
    return kResultTrue;
}

// [host GUI thread] Every size is accepted as it is.
static tresult VST3_CALL view_check_size_constraint(void *, ViewRect *rect)
{
    return rect != nullptr ? kResultTrue : kInvalidArgument;
}

static const IPlugViewVtbl view_vtbl = {
    plug_view_query_interface,
    plug_view_add_ref,
    plug_view_release,
    view_is_platform_type_supported,
    view_attached,
    view_removed,
    view_on_wheel,
    view_on_key,
    view_on_key,
    view_get_size,
    view_on_size,
    view_on_focus,
    view_set_frame,
    view_can_resize,
    view_check_size_constraint,
};

Vst3View *vst3_view_new(Vst3Controller *owner)
{
    Vst3View *view = (Vst3View *)calloc(1, sizeof(Vst3View));
    if (view == nullptr)
        return nullptr;
    view->plug_view = &view_vtbl;
    view->ref_count = 1;
    view->owner = owner;
    view->fd = -1;
    view->width = VIEW_WIDTH;
    view->height = VIEW_HEIGHT;
    view_os_init(view);
    return view;
}

void vst3_view_show(Vst3View *view, size_t index, float value)
{
    if (view->editor != nullptr)
        editor_set_parameter(view->editor, (uint32_t)index, value);
}

void vst3_view_show_levels(Vst3View *view, float input_db, float output_db)
{
    if (view->editor != nullptr)
        editor_set_levels(view->editor, input_db, output_db);
}

void vst3_view_orphan(Vst3View *view)
{
    view_close_editor(view);
    view->owner = nullptr;
}
