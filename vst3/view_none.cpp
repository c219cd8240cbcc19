// The editor view where the module has no editor (every platform but Windows): no view is ever
// made, so the controller's list stays empty and the other calls are never reached.
#include "vst3/view.h"

Vst3View *vst3_view_new(Vst3Controller *)
{
    return nullptr;
}

void vst3_view_show(Vst3View *, size_t, float)
{
}

void vst3_view_show_levels(Vst3View *, float, float)
{
}

void vst3_view_orphan(Vst3View *)
{
}
