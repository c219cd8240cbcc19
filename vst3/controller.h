// The edit controller: presents the parameter table to the host, keeps its own copy of the
// values, follows the processor's state when the host hands it over and opens the editor views.
// Its one unit, the root, lists the factory presets as a program list; selecting a program sets
// the preset's values here, as the processor sets them in its engine (and reports them back to
// the host as output changes).
// Every value the host sets or restores goes on to every open editor, and so do the level meters
// the processor reports as output parameters. All of it runs on the
// host's user-interface thread.
//
// Views: the controller lists the views it created without holding a reference to them (the
// host owns them); a view empties its slot when it is freed. A controller freed while views are
// still listed closes their editors and leaves them without an owner, so a host that releases a
// view last still finds it valid.
#pragma once

#include <stddef.h>

#include "editor/compare.h"
#include "plugin/level_meter.h"
#include "plugin/params.h"
#include "vst3/abi.h"

typedef struct Vst3View Vst3View;

typedef struct Vst3Controller {
    // One table pointer per face; the first also answers for the unknown and plug-in base.
    const IEditControllerVtbl *edit;
    const IMidiMappingVtbl *midi;
    const IConnectionPointVtbl *connection;
    const IUnitInfoVtbl *units;
    int32_t ref_count;
    FUnknown *host_context;               // kept without a reference; never called
    double plain_values[PARAM_COUNT];     // always sanitised before they are stored
    size_t program;                       // the factory preset last selected from the list
    LevelPair meters;                     // the levels the processor last reported
    CompareSlot compare;                  // the page's A/B slot not showing; zeroed: none
    IComponentHandler *component_handler; // holds one reference
    Vst3View **views;                     // a slot is null once its view is gone
    size_t view_count;                    // slots in views
} Vst3Controller;

// [host GUI thread] Empties the first slot that lists view; called as the view is freed.
// A new controller holding one reference for the caller, through its first face.
tresult vst3_controller_create(void **obj);

void vst3_controller_forget_view(Vst3Controller *controller, Vst3View *view);
