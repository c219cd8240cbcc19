#include <stdlib.h>
#include <string.h>

#include "vst3/controller.h"

#include "plugin/presets.h"
#include "plugin/state.h"
#include "vst3/connection.h"
#include "vst3/object.h"
#include "vst3/stream.h"
#include "vst3/uid.h"
#include "vst3/view.h"

static_assert(sizeof(Vst3ParameterInfo) == 792, "the host's parameter record");

// ---- Faces and reference counting -------------------------------------------------------------

#define CONTROLLER_FROM(face, self) VST3_RECORD_FROM(Vst3Controller, face, self)

static tresult controller_query(Vst3Controller *c, const char *iid, void **obj)
{
    if (vst3_uid_equal(iid, kFUnknownIid) || vst3_uid_equal(iid, kIPluginBaseIid) ||
        vst3_uid_equal(iid, kIEditControllerIid))
        *obj = &c->edit;
    else if (vst3_uid_equal(iid, kIMidiMappingIid))
        *obj = &c->midi;
    else if (vst3_uid_equal(iid, kIConnectionPointIid))
        *obj = &c->connection;
    else if (vst3_uid_equal(iid, kIUnitInfoIid))
        *obj = &c->units;
    else {
        *obj = nullptr;
        return kNoInterface;
    }
    ++c->ref_count;
    return kResultOk;
}

static uint32_t controller_add_ref(Vst3Controller *c)
{
    return (uint32_t)++c->ref_count;
}

// ---- Views ----------------------------------------------------------------------------------------

// Lists a new view in the first empty slot, growing the list by one when there is none; -1 when
// memory runs out.
static int controller_list_view(Vst3Controller *c, Vst3View *view)
{
    for (size_t i = 0; i < c->view_count; ++i) {
        if (c->views[i] == nullptr) {
            c->views[i] = view;
            return 0;
        }
    }
    Vst3View **grown = (Vst3View **)realloc(c->views, (c->view_count + 1) * sizeof(Vst3View *));
    if (grown == nullptr)
        return -1;
    c->views = grown;
    c->views[c->view_count++] = view;
    return 0;
}

void vst3_controller_forget_view(Vst3Controller *c, Vst3View *view)
{
    for (size_t i = 0; i < c->view_count; ++i) {
        if (c->views[i] == view) {
            c->views[i] = nullptr;
            return;
        }
    }
}

// Every open editor shows the row's current value.
static void controller_show(Vst3Controller *c, size_t row)
{
    for (size_t i = 0; i < c->view_count; ++i) {
        if (c->views[i] != nullptr)
            vst3_view_show(c->views[i], row, (float)c->plain_values[row]);
    }
}

// Every open editor shows both meters.
static void controller_show_levels(void *context, float input_db, float output_db)
{
    Vst3Controller *c = (Vst3Controller *)context;
    for (size_t i = 0; i < c->view_count; ++i) {
        if (c->views[i] != nullptr)
            vst3_view_show_levels(c->views[i], input_db, output_db);
    }
}

// The host owns its views, and one it still holds must stay valid after the controller: each
// closes its editor and forgets its owner instead of being freed under the host.
static void controller_orphan_views(Vst3Controller *c)
{
    for (size_t i = 0; i < c->view_count; ++i) {
        if (c->views[i] != nullptr)
            vst3_view_orphan(c->views[i]);
    }
    free(c->views);
    c->views = nullptr;
    c->view_count = 0;
}

// ---- Faces and reference counting, continued --------------------------------------------------------

static uint32_t controller_release(Vst3Controller *c)
{
    int32_t count = --c->ref_count;
    if (count != 0)
        return (uint32_t)count;
    controller_orphan_views(c);
    if (c->component_handler != nullptr)
        c->component_handler->vtbl->release(c->component_handler);
    free(c);
    return 0;
}

#define CONTROLLER_UNKNOWN_SLOTS(face)                                                             \
    VST3_FACE_SLOTS(Vst3Controller, face, controller_query, controller_add_ref, controller_release)

CONTROLLER_UNKNOWN_SLOTS(edit)
CONTROLLER_UNKNOWN_SLOTS(midi)
CONTROLLER_UNKNOWN_SLOTS(connection)
CONTROLLER_UNKNOWN_SLOTS(units)

// ---- Edit controller ------------------------------------------------------------------------------

// [host GUI thread]
static tresult VST3_CALL edit_initialize(void *self, FUnknown *context)
{
    Vst3Controller *c = CONTROLLER_FROM(edit, self);
    if (c->host_context != nullptr)
        return kResultFalse;
    c->host_context = context;
    for (size_t i = 0; i < PARAM_COUNT; ++i)
        c->plain_values[i] = ParameterTable[i].default_value;
    c->program = 0;
    level_pair_reset(&c->meters);
    return kResultOk;
}

// [host GUI thread]
static tresult VST3_CALL edit_terminate(void *self)
{
    CONTROLLER_FROM(edit, self)->host_context = nullptr;
    return kResultOk;
}

static void controller_restore_parameter(void *context, size_t index, float value)
{
    Vst3Controller *c = (Vst3Controller *)context;
    if (index < PARAM_COUNT)
        c->plain_values[index] = param_sanitize(index, value);
}

static void controller_no_lock(void *)
{
}

// [host GUI thread]
static tresult VST3_CALL edit_set_component_state(void *self, IBStream *stream)
{
    Vst3Controller *c = CONTROLLER_FROM(edit, self);
    StateTarget target = {c, controller_no_lock, controller_no_lock, controller_restore_parameter};
    tresult result = stream_read_state(stream, &target);
    if (result != kResultOk)
        return result;
    for (size_t row = 0; row < PARAM_COUNT; ++row)
        controller_show(c, row);
    return kResultOk;
}

// The controller has no state of its own: everything lives in the processor's.
// [host GUI thread]
static tresult VST3_CALL edit_set_state(void *, IBStream *)
{
    return kNotImplemented;
}

// [host GUI thread]
static tresult VST3_CALL edit_get_state(void *, IBStream *)
{
    return kNotImplemented;
}

// [host GUI thread]
static int32_t VST3_CALL edit_get_parameter_count(void *)
{
    return PROGRAM_ROW_INDEX + 1;
}

// The six, the meters, then the program list's parameter.
static const Vst3ParameterInfo *controller_record(int32_t index)
{
    if (index >= 0 && index < PARAM_COUNT)
        return &Vst3ParameterTable[index];
    if (index >= PARAM_COUNT && index < PARAM_COUNT + METER_COUNT)
        return &Vst3MeterTable[index - PARAM_COUNT];
    return index == PROGRAM_ROW_INDEX ? &Vst3ProgramRecord : nullptr;
}

// [host GUI thread]
static tresult VST3_CALL edit_get_parameter_info(void *, int32_t index, Vst3ParameterInfo *info)
{
    const Vst3ParameterInfo *record = controller_record(index);
    if (record == nullptr || info == nullptr)
        return kResultFalse;
    memcpy(info, record, sizeof *info);
    return kResultOk;
}

static void program_name(size_t program, TChar *out, size_t capacity)
{
    const char *name = PresetTable[program].name;
    size_t i = 0;
    for (; name[i] != '\0' && i + 1 < capacity; ++i)
        out[i] = (TChar)(unsigned char)name[i];
    out[i] = 0;
}

// The list's entry whose name the text is, exactly.
static int program_named(const TChar *text)
{
    for (int program = 0; program < PROGRAM_COUNT; ++program) {
        const char *name = PresetTable[program].name;
        size_t i = 0;
        while (name[i] != '\0' && text[i] == (TChar)(unsigned char)name[i])
            ++i;
        if (name[i] == '\0' && text[i] == 0)
            return program;
    }
    return -1;
}

// [host GUI thread]
static tresult VST3_CALL edit_get_param_string_by_value(void *, ParamID id, ParamValue value,
                                                        TChar *string)
{
    int row = param_find(id);
    int meter = meter_find(id);
    if (id == ProgramRow.vst3_id && string != nullptr) {
        program_name(program_from_normalized(value), string, 128);
        return kResultOk;
    }
    if ((row < 0 && meter < 0) || string == nullptr)
        return kResultFalse;
    if (row >= 0)
        param_format((size_t)row, value, string);
    else
        meter_format(value, string);
    return kResultOk;
}

// [host GUI thread]
static tresult VST3_CALL edit_get_param_value_by_string(void *, ParamID id, TChar *string,
                                                        ParamValue *value)
{
    int row = param_find(id);
    int meter = meter_find(id);
    if (id == ProgramRow.vst3_id && string != nullptr && value != nullptr) {
        int program = program_named(string);
        if (program < 0)
            return kResultFalse;
        *value = program_to_normalized((size_t)program);
        return kResultOk;
    }
    if ((row < 0 && meter < 0) || string == nullptr || value == nullptr)
        return kResultFalse;
    bool parsed = row >= 0 ? param_parse((size_t)row, string, value) : meter_parse(string, value);
    return parsed ? kResultOk : kResultFalse;
}

// These three have no way to report an unknown identifier; they hand the value back unchanged
// (or 0 for a value the controller does not hold) rather than reach outside the table.
// [host GUI thread]
static ParamValue VST3_CALL edit_normalized_param_to_plain(void *, ParamID id, ParamValue value)
{
    int row = param_find(id);
    if (id == ProgramRow.vst3_id)
        return (double)program_from_normalized(value);
    if (row < 0)
        return meter_find(id) < 0 ? value : meter_to_plain(value);
    return param_to_plain((size_t)row, value);
}

// [host GUI thread]
static ParamValue VST3_CALL edit_plain_param_to_normalized(void *, ParamID id, ParamValue value)
{
    int row = param_find(id);
    if (id == ProgramRow.vst3_id)
        return program_to_normalized(program_from_normalized(value / (PROGRAM_COUNT - 1)));
    if (row < 0)
        return meter_find(id) < 0 ? value : meter_to_normalized(value);
    return param_to_normalized((size_t)row, value);
}

// [host GUI thread]
static ParamValue VST3_CALL edit_get_param_normalized(void *self, ParamID id)
{
    Vst3Controller *c = CONTROLLER_FROM(edit, self);
    int row = param_find(id);
    if (id == ProgramRow.vst3_id)
        return program_to_normalized(c->program);
    if (row < 0) {
        int meter = meter_find(id);
        return meter < 0 ? 0.0 : meter_to_normalized(c->meters.levels[meter]);
    }
    return param_to_normalized((size_t)row, c->plain_values[row]);
}

// A program selected from the list sets the preset's values as the processor sets them in its
// engine. The host is not called back from here: a host may hold a lock of its own while it
// sets the program (Ardour 7 deadlocks on a restartComponent), and the processor reports the
// values to it as output changes.
static void controller_select_program(Vst3Controller *c, size_t program)
{
    c->program = program;
    for (size_t row = 0; row < PARAM_COUNT; ++row) {
        if (!preset_recalls(row))
            continue;
        c->plain_values[row] = param_sanitize(row, PresetTable[program].values[row]);
        controller_show(c, row);
    }
}

// The host already knows the value it sets, so nothing is reported back to it.
// [host GUI thread]
static tresult VST3_CALL edit_set_param_normalized(void *self, ParamID id, ParamValue value)
{
    Vst3Controller *c = CONTROLLER_FROM(edit, self);
    int row = param_find(id);
    if (id == ProgramRow.vst3_id) {
        controller_select_program(c, program_from_normalized(value));
        return kResultOk;
    }
    if (row < 0) {
        int meter = meter_find(id);
        if (meter < 0)
            return kResultFalse;
        level_pair_receive(&c->meters, meter, (float)meter_to_plain(value), controller_show_levels,
                           c);
        return kResultOk;
    }
    double plain = param_sanitize((size_t)row, param_to_plain((size_t)row, value));
    c->plain_values[row] = plain;
    controller_show(c, (size_t)row);
    return kResultOk;
}

// [host GUI thread]
static tresult VST3_CALL edit_set_component_handler(void *self, IComponentHandler *handler)
{
    Vst3Controller *c = CONTROLLER_FROM(edit, self);
    if (handler == c->component_handler)
        return kResultOk;
    if (c->component_handler != nullptr)
        c->component_handler->vtbl->release(c->component_handler);
    c->component_handler = handler;
    if (handler != nullptr)
        handler->vtbl->addRef(handler);
    return kResultOk;
}

// The one reference of a new view is the host's; the controller lists it without one. Where the
// module has no editor the view is null, which hosts take as "no editor".
// [host GUI thread]
static void *VST3_CALL edit_create_view(void *self, FIDString name)
{
    Vst3Controller *c = CONTROLLER_FROM(edit, self);
    if (name == nullptr || strcmp(name, "editor") != 0)
        return nullptr;
    Vst3View *view = vst3_view_new(c);
    if (view == nullptr)
        return nullptr;
    if (controller_list_view(c, view) != 0) {
        view->plug_view->release(&view->plug_view);
        return nullptr;
    }
    return &view->plug_view;
}

// ---- MIDI mapping -----------------------------------------------------------------------------------

// No MIDI controller drives any parameter.
// [host GUI thread]
static tresult VST3_CALL midi_get_controller_assignment(void *, int32_t, int16_t, CtrlNumber,
                                                        ParamID *)
{
    return kInvalidArgument;
}

static const IEditControllerVtbl edit_vtbl = {
    edit_query_interface,
    edit_add_ref,
    edit_release,
    edit_initialize,
    edit_terminate,
    edit_set_component_state,
    edit_set_state,
    edit_get_state,
    edit_get_parameter_count,
    edit_get_parameter_info,
    edit_get_param_string_by_value,
    edit_get_param_value_by_string,
    edit_normalized_param_to_plain,
    edit_plain_param_to_normalized,
    edit_get_param_normalized,
    edit_set_param_normalized,
    edit_set_component_handler,
    edit_create_view,
};

// ---- Units and the program list ------------------------------------------------------------------

static void unit_text(String128 out, const char *text)
{
    memset(out, 0, sizeof(String128));
    for (size_t i = 0; text[i] != '\0' && i < 127; ++i)
        out[i] = (TChar)(unsigned char)text[i];
}

// [host GUI thread]
static int32_t VST3_CALL units_get_unit_count(void *)
{
    return 1;
}

// [host GUI thread]
static tresult VST3_CALL units_get_unit_info(void *, int32_t index, UnitInfo *info)
{
    if (index != 0 || info == nullptr)
        return kResultFalse;
    info->id = kRootUnitId;
    info->parentUnitId = kNoParentUnitId;
    unit_text(info->name, "Root");
    info->programListId = PROGRAM_LIST_ID;
    return kResultOk;
}

// [host GUI thread]
static int32_t VST3_CALL units_get_program_list_count(void *)
{
    return 1;
}

// [host GUI thread]
static tresult VST3_CALL units_get_program_list_info(void *, int32_t index, ProgramListInfo *info)
{
    if (index != 0 || info == nullptr)
        return kResultFalse;
    info->id = PROGRAM_LIST_ID;
    unit_text(info->name, "Factory Presets");
    info->programCount = PROGRAM_COUNT;
    return kResultOk;
}

static bool units_has_program(ProgramListID list, int32_t program)
{
    return list == PROGRAM_LIST_ID && program >= 0 && program < PROGRAM_COUNT;
}

// [host GUI thread]
static tresult VST3_CALL units_get_program_name(void *, ProgramListID list, int32_t program,
                                                String128 name)
{
    if (!units_has_program(list, program) || name == nullptr)
        return kResultFalse;
    memset(name, 0, sizeof(String128));
    program_name((size_t)program, name, 128);
    return kResultOk;
}

// No attributes beyond the name, and no pitch names: the programs are sounds, not drum maps.
// [host GUI thread]
static tresult VST3_CALL units_get_program_info(void *, ProgramListID, int32_t, CString, String128)
{
    return kResultFalse;
}

// [host GUI thread]
static tresult VST3_CALL units_has_program_pitch_names(void *, ProgramListID, int32_t)
{
    return kResultFalse;
}

// [host GUI thread]
static tresult VST3_CALL units_get_program_pitch_name(void *, ProgramListID, int32_t, int16_t,
                                                      String128)
{
    return kResultFalse;
}

// [host GUI thread]
static UnitID VST3_CALL units_get_selected_unit(void *)
{
    return kRootUnitId;
}

// [host GUI thread]
static tresult VST3_CALL units_select_unit(void *, UnitID unit)
{
    return unit == kRootUnitId ? kResultOk : kResultFalse;
}

// [host GUI thread]
static tresult VST3_CALL units_get_unit_by_bus(void *, MediaType type, BusDirection dir,
                                               int32_t bus_index, int32_t, UnitID *unit)
{
    if (type != kAudio || (dir != kInput && dir != kOutput) || bus_index != 0 || unit == nullptr)
        return kResultFalse;
    *unit = kRootUnitId;
    return kResultOk;
}

// The programs are the factory presets, fixed at build time: a host cannot replace one.
// [host GUI thread]
static tresult VST3_CALL units_set_unit_program_data(void *, int32_t, int32_t, void *)
{
    return kNotImplemented;
}

static const IUnitInfoVtbl units_vtbl = {
    units_query_interface,
    units_add_ref,
    units_release,
    units_get_unit_count,
    units_get_unit_info,
    units_get_program_list_count,
    units_get_program_list_info,
    units_get_program_name,
    units_get_program_info,
    units_has_program_pitch_names,
    units_get_program_pitch_name,
    units_get_selected_unit,
    units_select_unit,
    units_get_unit_by_bus,
    units_set_unit_program_data,
};

static const IMidiMappingVtbl midi_vtbl = {
    midi_query_interface,
    midi_add_ref,
    midi_release,
    midi_get_controller_assignment,
};

static const IConnectionPointVtbl connection_vtbl = {
    connection_query_interface, connection_add_ref,         connection_release,
    vst3_connection_connect,    vst3_connection_disconnect, vst3_connection_notify,
};

tresult vst3_controller_create(void **obj)
{
    Vst3Controller *c = (Vst3Controller *)calloc(1, sizeof(Vst3Controller));
    if (c == nullptr)
        return kOutOfMemory;
    c->edit = &edit_vtbl;
    c->midi = &midi_vtbl;
    c->connection = &connection_vtbl;
    c->units = &units_vtbl;
    c->ref_count = 1;
    c->host_context = nullptr;
    c->component_handler = nullptr;
    c->views = nullptr;
    c->view_count = 0;
    *obj = &c->edit;
    return kResultOk;
}
