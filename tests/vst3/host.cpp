/*
 * Implements the host helpers the VST 3 tests share: loading a module file with the platform
 * loader, creating processor and controller objects through the module's factory, an in-memory
 * stream, parameter-change lists and a reader for values inside a saved state. Loading fills a
 * HostModule, and every later object creation goes through its factory, taking class index 0 as
 * the processor and 1 as the controller. HostStream, HostQueue and HostChanges each start with an
 * interface face whose vtbl points at a static table here, so a call the plug-in makes on the face
 * is cast back to the enclosing struct. A processor is created and then started before
 * host_process is used. host_changes_init runs before host_changes_add because it reserves the
 * queue storage that changes_add depends on.
 */
#include "tests/vst3/host.h"

#include <string.h>

#ifdef _WIN32
#include <windows.h>
#else
#include <dlfcn.h>
#endif

// Identifier bytes copied from the published tables, one column per platform, so that a fault
// in the module's own encoding of the words cannot hide here.
#ifdef _WIN32
const HostIids host_iid = {
    "\x00\x00\x00\x00\x00\x00\x00\x00\xC0\x00\x00\x00\x00\x00\x00\x46",
    "\xDB\x8D\x88\x22\x6E\x15\xAE\x45\x83\x58\xB3\x48\x08\x19\x06\x25",
    "\x1C\x81\x4D\x7A\x11\x52\x1F\x4A\xAE\xD9\xD2\xEE\x0B\x43\xBF\x9F",
    "\x50\xB6\x07\x00\x4B\xF2\x0B\x4C\xA4\x64\xED\xB9\xF0\x0B\x2A\xBB",
    "\xAB\xA2\x55\x45\x23\xC1\x57\x4E\x9B\x12\x29\x10\x36\x87\x89\x31",
    "\x31\xFF\x31\xE8\xD5\xF2\x01\x43\x92\x8E\xBB\xEE\x25\x69\x78\x02",
    "\x99\x3F\x04\x42\xDA\xB7\x3C\x45\xA5\x69\xE7\x9D\x9A\xAE\xC3\x3D",
    "\x03\x43\x65\x2A\x76\xEF\x3D\x4E\x95\xB5\xFE\x83\x73\x0E\xF6\xD0",
    "\xE3\xBB\xD7\xDC\x42\x77\x8D\x44\xA8\x74\xAA\xCC\x97\x9C\x75\x9E",
    "\xF7\xF9\x0F\xDF\xB7\x49\x69\x46\xB6\x3A\xB7\x32\x7A\xDB\xF5\xE5",
    "\x6F\x15\xA4\x70\x6E\x6E\x26\x40\x98\x91\x48\xBF\xAA\x60\xD8\xD1",
    "\xA2\x6E\xBF\xC3\x99\x30\x52\x47\x9B\x6B\xF9\x90\x1E\xE3\x3E\x9B",
    "\xA3\xBE\xA0\x93\xD0\x0B\xDB\x45\x8E\x89\x0B\x0C\xC1\xE4\x6A\xC6",
    "\xB5\xD6\x4B\x3D\x3A\x91\xD2\x4F\xA8\x86\xE7\x68\xA5\xEB\x92\xC1",
};
// The values fill the fields in declaration order: ok, false_, no_interface, invalid_argument,
// not_implemented, out_of_memory. Tests compare the module's returns against these fields, never
// against literals, so one test body passes on both builds.
const HostResults host_result = {
    0, 1, (tresult)0x80004002u, (tresult)0x80070057u, (tresult)0x80004001u, (tresult)0x8007000Eu};
#else
// Fourteen 16-byte identifiers in the field order of HostIids, from funknown to unit_info. Each
// literal spells exactly 16 bytes and every comparison uses memcmp over 16, so the implicit
// terminator is never read.
const HostIids host_iid = {
    "\x00\x00\x00\x00\x00\x00\x00\x00\xC0\x00\x00\x00\x00\x00\x00\x46",
    "\x22\x88\x8D\xDB\x15\x6E\x45\xAE\x83\x58\xB3\x48\x08\x19\x06\x25",
    "\x7A\x4D\x81\x1C\x52\x11\x4A\x1F\xAE\xD9\xD2\xEE\x0B\x43\xBF\x9F",
    "\x00\x07\xB6\x50\xF2\x4B\x4C\x0B\xA4\x64\xED\xB9\xF0\x0B\x2A\xBB",
    "\x45\x55\xA2\xAB\xC1\x23\x4E\x57\x9B\x12\x29\x10\x36\x87\x89\x31",
    "\xE8\x31\xFF\x31\xF2\xD5\x43\x01\x92\x8E\xBB\xEE\x25\x69\x78\x02",
    "\x42\x04\x3F\x99\xB7\xDA\x45\x3C\xA5\x69\xE7\x9D\x9A\xAE\xC3\x3D",
    "\x2A\x65\x43\x03\xEF\x76\x4E\x3D\x95\xB5\xFE\x83\x73\x0E\xF6\xD0",
    "\xDC\xD7\xBB\xE3\x77\x42\x44\x8D\xA8\x74\xAA\xCC\x97\x9C\x75\x9E",
    "\xDF\x0F\xF9\xF7\x49\xB7\x46\x69\xB6\x3A\xB7\x32\x7A\xDB\xF5\xE5",
    "\x70\xA4\x15\x6F\x6E\x6E\x40\x26\x98\x91\x48\xBF\xAA\x60\xD8\xD1",
    "\xC3\xBF\x6E\xA2\x30\x99\x47\x52\x9B\x6B\xF9\x90\x1E\xE3\x3E\x9B",
    "\x93\xA0\xBE\xA3\x0B\xD0\x45\xDB\x8E\x89\x0B\x0C\xC1\xE4\x6A\xC6",
    "\x3D\x4B\xD6\xB5\x91\x3A\x4F\xD2\xA8\x86\xE7\x68\xA5\xEB\x92\xC1",
};
// Only ok and false_ have the same values as in the Windows block, which is why every check goes
// through host_result.
const HostResults host_result = {0, 1, -1, 2, 3, 6};
#endif

// Keys as they appear in a saved state's map records, in parameter-table row order;
// host_state_values reads them in this order, so row i here must describe the same parameter as
// row i of host_parameter_ids.
const char *const host_parameter_keys[PARAM_COUNT] = {"drive", "tone",   "heat",
                                                      "mix",   "volume", "bypass"};
// The processor's parameter identifiers in the same row order; tests address automation and
// controller queries by row through this table.
const ParamID host_parameter_ids[PARAM_COUNT] = {1955105482, 1278044914, 417465296,
                                                 907392060,  115099194,  150732888};

// ---- Module loading -------------------------------------------------------------------------

#ifdef _WIN32
// The build knows the module by its path on the build machine; Wine shows that file system as
// drive Z:.
std::string host_native_path(const char *path)
{
    // An absolute path gains the drive prefix and every slash becomes a backslash, so
    // "/tmp/a/m.vst3" turns into "Z:\tmp\a\m.vst3"; a path that does not start with '/' only has
    // its slashes turned.
    std::string windows = path[0] == '/' ? std::string("Z:") + path : std::string(path);
    for (char &c : windows)
        if (c == '/')
            c = '\\';
    return windows;
}

bool host_module_load(HostModule *module, const std::string &path)
{
    // Paths are UTF-8 throughout the tests, so folders outside the code page load too.
    int wide_size = MultiByteToWideChar(CP_UTF8, 0, path.c_str(), -1, nullptr, 0);
    // Because the length argument is -1, the size from the first call counts the terminating null,
    // so the buffer holds the whole string plus its terminator.
    std::wstring wide(wide_size, L'\0');
    MultiByteToWideChar(CP_UTF8, 0, path.c_str(), -1, &wide[0], wide_size);
    HMODULE handle = LoadLibraryW(wide.c_str());
    if (handle == nullptr)
        return false;
    // The handle is stored before the factory lookup so host_module_unload can free the library
    // even when this function returns false.
    module->handle = handle;
    // The cast through void* turns the procedure address into the factory function's type; a
    // missing export leaves factory null, and the load then counts as failed.
    auto get_factory =
        (IPluginFactory3 * (VST3_CALL *)(void))(void *)GetProcAddress(handle, "GetPluginFactory");
    module->factory = get_factory != nullptr ? get_factory() : nullptr;
    return module->factory != nullptr;
}

void host_module_unload(HostModule *module)
{
    // A null handle skips FreeLibrary, so this works after a failed or missing load, and clearing
    // both fields makes a second unload do nothing.
    if (module->handle != nullptr)
        FreeLibrary((HMODULE)module->handle);
    module->handle = nullptr;
    module->factory = nullptr;
}

void *host_module_symbol(HostModule *module, const char *name)
{
    // Looks up any further export by name, such as the probe entry the folder tests call; an
    // absent name gives null.
    return (void *)GetProcAddress((HMODULE)module->handle, name);
}
#else
std::string host_native_path(const char *path)
{
    // Outside Windows, the path the build wrote down is already what dlopen takes.
    return path;
}

bool host_module_load(HostModule *module, const std::string &path)
{
    // RTLD_NOW resolves every symbol at load, so a missing dependency fails here rather than in a
    // later call; RTLD_LOCAL keeps the module's symbols out of the global namespace.
    void *handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr)
        return false;
    module->handle = handle;
    auto entry = (bool (*)(void *))dlsym(handle, "ModuleEntry");
    auto get_factory = (IPluginFactory3 * (*)(void)) dlsym(handle, "GetPluginFactory");
    // All three exports must exist and ModuleEntry must return true before the factory is fetched,
    // so factory becomes non-null only after a successful entry; host_module_unload relies on that
    // to decide whether to call ModuleExit.
    if (entry == nullptr || dlsym(handle, "ModuleExit") == nullptr || get_factory == nullptr ||
        !entry(handle))
        return false;
    module->factory = get_factory();
    return module->factory != nullptr;
}

void host_module_unload(HostModule *module)
{
    if (module->handle == nullptr)
        return;
    auto exit = (bool (*)(void))dlsym(module->handle, "ModuleExit");
    // ModuleExit runs only when factory is non-null, which here implies that ModuleEntry returned
    // true. dlclose comes after it, so the exit code is still mapped when it runs.
    if (exit != nullptr && module->factory != nullptr)
        exit();
    dlclose(module->handle);
    module->handle = nullptr;
    module->factory = nullptr;
}

void *host_module_symbol(HostModule *module, const char *name)
{
    return dlsym(module->handle, name);
}
#endif

// The macro is a path string defined by the build; it is converted to the loader's form on each
// call.
std::string host_shipped_module_path()
{
    return host_native_path(TORVIX_VST3_MODULE);
}

// The probe variant of the module, which the folder tests load and query for vst3_probe_folders.
std::string host_probe_module_path()
{
    return host_native_path(TORVIX_VST3_PROBE_MODULE);
}

// ---- Objects ----------------------------------------------------------------------------------

uint32_t host_release(void *object)
{
    // Every interface face starts with a vtbl pointer whose release slot sits where FUnknown's
    // does, so any face can be released through this cast. The return value is the count left,
    // which several tests check.
    FUnknown *unknown = (FUnknown *)object;
    return unknown->vtbl->release(unknown);
}

// Copies the 16-byte identifier of the class at index into the caller's buffer and returns that
// buffer, or null when getClassInfo does not answer ok.
static const char *host_class_id(HostModule *module, int32_t index, char cid[16])
{
    PClassInfo info;
    if (module->factory->vtbl->getClassInfo(module->factory, index, &info) != host_result.ok)
        return nullptr;
    memcpy(cid, info.cid, 16);
    return cid;
}

bool host_processor_create(HostModule *module, HostProcessor *processor)
{
    char cid[16];
    void *object = nullptr;
    // Class 0 is created through the component interface; on success the object comes back holding
    // the one reference that processor->component then owns.
    if (host_class_id(module, 0, cid) == nullptr ||
        module->factory->vtbl->createInstance(module->factory, cid, host_iid.component, &object) !=
            host_result.ok)
        return false;
    // Stored before initialize so host_processor_destroy can still terminate and release the
    // object if initialize fails.
    processor->component = (IComponent *)object;
    // Initialised with a null context; a refusal makes create return false, but the component
    // stays in the struct for cleanup.
    if (processor->component->vtbl->initialize(processor->component, nullptr) != host_result.ok)
        return false;
    // The audio face comes from a separate query and carries its own reference, which
    // host_processor_destroy releases separately.
    processor->audio = host_query<IAudioProcessor>(processor->component, host_iid.audio_processor);
    return processor->audio != nullptr;
}

void host_processor_start(HostProcessor *processor, double sample_rate, bool activate_buses)
{
    // Process mode 0, 32-bit samples, at most 4096 frames per block and the given rate; blocks
    // later passed to host_process must stay within 4096 frames.
    ProcessSetup setup = {0, kSample32, 4096, sample_rate};
    processor->audio->vtbl->setupProcessing(processor->audio, &setup);
    // The buses are activated before setActive because the processor takes their state at
    // activation; passing false starts it with them inactive, which one test relies on.
    if (activate_buses) {
        processor->component->vtbl->activateBus(processor->component, kAudio, kInput, 0, 1);
        processor->component->vtbl->activateBus(processor->component, kAudio, kOutput, 0, 1);
    }
    // setActive first, then setProcessing; neither result is checked, so a refusal here shows up
    // only in later output.
    processor->component->vtbl->setActive(processor->component, 1);
    processor->audio->vtbl->setProcessing(processor->audio, 1);
}

void host_processor_destroy(HostProcessor *processor)
{
    // Either pointer may be null after a create that stopped part way, so each step is guarded;
    // clearing both afterwards makes a repeat call do nothing.
    if (processor->audio != nullptr)
        host_release(processor->audio);
    if (processor->component != nullptr) {
        processor->component->vtbl->terminate(processor->component);
        host_release(processor->component);
    }
    processor->audio = nullptr;
    processor->component = nullptr;
}

IEditController *host_controller_create(HostModule *module)
{
    char cid[16];
    void *object = nullptr;
    // Class 1 is the controller. Unlike the processor, its initialize result is ignored, so a
    // controller that refuses initialize is still returned.
    if (host_class_id(module, 1, cid) == nullptr ||
        module->factory->vtbl->createInstance(module->factory, cid, host_iid.edit_controller,
                                              &object) != host_result.ok)
        return nullptr;
    IEditController *controller = (IEditController *)object;
    controller->vtbl->initialize(controller, nullptr);
    return controller;
}

// ---- Memory stream -------------------------------------------------------------------------------

#define STREAM(self) ((HostStream *)(self))

// Answers only FUnknown and IBStream. A match adds a reference as a query must, and any other
// identifier writes null to obj.
static tresult VST3_CALL stream_query(void *self, const char *iid, void **obj)
{
    if (memcmp(iid, host_iid.funknown, 16) == 0 || memcmp(iid, host_iid.bstream, 16) == 0) {
        STREAM(self)->ref_count++;
        *obj = self;
        return host_result.ok;
    }
    *obj = nullptr;
    return host_result.no_interface;
}

static uint32_t VST3_CALL stream_add_ref(void *self)
{
    return (uint32_t)++STREAM(self)->ref_count;
}

static uint32_t VST3_CALL stream_release(void *self)
{
    // Counts down without freeing anything: the HostStream's storage belongs to whoever declared
    // it, not to the count.
    return (uint32_t)--STREAM(self)->ref_count;
}

static tresult VST3_CALL stream_read(void *self, void *buffer, int32_t size, int32_t *done)
{
    HostStream *s = STREAM(self);
    // available goes negative when a seek left position past the end, and count is then clamped to
    // zero below. For example, 10 bytes at position 8 with size 4 give available 2 and count 2;
    // with read_limit 1 only 1 byte is delivered but ok is still returned, a short read the caller
    // can only see through done.
    int64_t available = (int64_t)s->bytes.size() - s->position;
    int64_t count = size < available ? size : available;
    if (s->read_limit >= 0 && count > s->read_limit)
        count = s->read_limit;
    if (count < 0)
        count = 0;
    memcpy(buffer, s->bytes.data() + s->position, (size_t)count);
    s->position += count;
    if (done != nullptr)
        *done = (int32_t)count;
    return host_result.ok;
}

static tresult VST3_CALL stream_write(void *self, void *buffer, int32_t size, int32_t *done)
{
    HostStream *s = STREAM(self);
    // write_limit cuts the amount taken while still answering ok, so the caller has to compare
    // done with size to notice a short write.
    int32_t count = s->write_limit >= 0 && size > s->write_limit ? s->write_limit : size;
    // Writing past the end grows the vector, and resize fills any gap left by an earlier seek with
    // zeros. For example, 10 bytes at position 12 with 4 written resize to 16, and bytes 10 and 11
    // become zero.
    if ((size_t)s->position + (size_t)count > s->bytes.size())
        s->bytes.resize((size_t)s->position + (size_t)count);
    memcpy(s->bytes.data() + s->position, buffer, (size_t)count);
    s->position += count;
    if (done != nullptr)
        *done = count;
    return host_result.ok;
}

static tresult VST3_CALL stream_seek(void *self, int64_t pos, int32_t mode, int64_t *result)
{
    HostStream *s = STREAM(self);
    // Any mode other than set and current counts from the end. A target before byte 0 is refused
    // and leaves position unchanged; a target past the end is allowed.
    int64_t base = mode == kIBSeekSet   ? 0
                   : mode == kIBSeekCur ? s->position
                                        : (int64_t)s->bytes.size();
    if (base + pos < 0)
        return host_result.invalid_argument;
    s->position = base + pos;
    if (result != nullptr)
        *result = s->position;
    return host_result.ok;
}

static tresult VST3_CALL stream_tell(void *self, int64_t *pos)
{
    *pos = STREAM(self)->position;
    return host_result.ok;
}

// Entries follow the interface's slot order: the three FUnknown slots, then read, write, seek and
// tell.
static const IBStreamVtbl stream_vtbl = {stream_query, stream_add_ref, stream_release, stream_read,
                                         stream_write, stream_seek,    stream_tell};

// Sets the table, the bytes and position 0 only. ref_count, read_limit and write_limit keep
// whatever they held, so a stream that is initialised again keeps limits a test set.
void host_stream_init(HostStream *stream, const std::vector<uint8_t> &bytes)
{
    stream->face.vtbl = &stream_vtbl;
    stream->bytes = bytes;
    stream->position = 0;
}

// ---- Parameter changes -----------------------------------------------------------------------------

static tresult VST3_CALL inert_query(void *, const char *, void **obj)
{
    *obj = nullptr;
    return host_result.no_interface;
}

// inert_query and inert_count fill the FUnknown slots of both the queue table and the change-list
// table: no further interfaces are offered, and addRef and release both report 1 and free nothing,
// because these objects belong to the test that built them.
static uint32_t VST3_CALL inert_count(void *)
{
    return 1;
}

#define QUEUE(self) ((HostQueue *)(self))

static ParamID VST3_CALL queue_id(void *self)
{
    return QUEUE(self)->id;
}

static int32_t VST3_CALL queue_point_count(void *self)
{
    return (int32_t)QUEUE(self)->points.size();
}

static tresult VST3_CALL queue_point(void *self, int32_t index, int32_t *offset, ParamValue *value)
{
    HostQueue *q = QUEUE(self);
    // An index outside the points gives invalid_argument and leaves offset and value unwritten.
    if (index < 0 || (size_t)index >= q->points.size())
        return host_result.invalid_argument;
    *offset = q->points[(size_t)index].offset;
    *value = q->points[(size_t)index].value;
    return host_result.ok;
}

// Points are appended as the plug-in writes them (output changes); input queues are never
// written by a plug-in that reads them only.
static tresult VST3_CALL queue_add_point(void *self, int32_t offset, ParamValue value,
                                         int32_t *index)
{
    HostQueue *q = QUEUE(self);
    // Points are kept in call order with no sorting or merging, so a test sees exactly what the
    // plug-in wrote, and index reports the new point's position.
    q->points.push_back(HostPoint{offset, value});
    if (index != nullptr)
        *index = (int32_t)q->points.size() - 1;
    return host_result.ok;
}

// Slot order: the three FUnknown entries, then getParameterId, getPointCount, getPoint and
// addPoint.
static const IParamValueQueueVtbl queue_vtbl = {inert_query,    inert_count,       inert_count,
                                                queue_id,       queue_point_count, queue_point,
                                                queue_add_point};

#define CHANGES(self) ((HostChanges *)(self))

static int32_t VST3_CALL changes_count(void *self)
{
    return (int32_t)CHANGES(self)->queues.size();
}

static IParamValueQueue *VST3_CALL changes_data(void *self, int32_t index)
{
    HostChanges *c = CHANGES(self);
    // An index outside the queues gives null rather than a queue.
    if (index < 0 || (size_t)index >= c->queues.size())
        return nullptr;
    return &c->queues[(size_t)index].face;
}

// The queue of an identifier, made when the block has none yet. The queues are reserved up
// front (host_changes_init), so faces handed out earlier in the block stay valid.
static IParamValueQueue *VST3_CALL changes_add(void *self, const ParamID *id, int32_t *index)
{
    HostChanges *c = CHANGES(self);
    if (id == nullptr)
        return nullptr;
    // Searches first, so a second add for the same identifier returns its existing queue and each
    // identifier has at most one queue per block.
    for (size_t q = 0; q < c->queues.size(); ++q) {
        if (c->queues[q].id == *id) {
            if (index != nullptr)
                *index = (int32_t)q;
            return &c->queues[q].face;
        }
    }
    // Refuses to grow past the reserved capacity by returning null, because growing would move
    // every queue. With the 16 reserved by host_changes_init, a 17th distinct identifier gets
    // null.
    if (c->queues.size() == c->queues.capacity())
        return nullptr;
    // After the capacity check, the push inside host_changes_add fits without reallocation.
    host_changes_add(c, *id, {});
    if (index != nullptr)
        *index = (int32_t)c->queues.size() - 1;
    return &c->queues.back().face;
}

static const IParameterChangesVtbl changes_vtbl = {inert_query,   inert_count,  inert_count,
                                                   changes_count, changes_data, changes_add};

void host_changes_init(HostChanges *changes)
{
    changes->face.vtbl = &changes_vtbl;
    changes->queues.clear();
    // 16 is the per-block limit the header states for output changes. clear keeps the capacity
    // when a HostChanges is reused.
    changes->queues.reserve(16);
}

void host_changes_add(HostChanges *changes, ParamID id, std::vector<HostPoint> points)
{
    HostQueue queue;
    queue.face.vtbl = &queue_vtbl;
    queue.id = id;
    queue.points = std::move(points);
    changes->queues.push_back(queue);
    // The faces point into the vector, so they are valid again once it stops growing.
    for (HostQueue &q : changes->queues)
        q.face.vtbl = &queue_vtbl;
}

void host_process(HostProcessor *processor, const float *input, float *output, int32_t frames,
                  HostChanges *changes, HostChanges *output_changes)
{
    // Passes the addresses of the two buffer pointers as one-element channel arrays, so mono is
    // simply the one-channel case.
    host_process_channels(processor, &input, &output, 1, frames, changes, output_changes);
}

void host_process_channels(HostProcessor *processor, const float *const *inputs,
                           float *const *outputs, int32_t channels, int32_t frames,
                           HostChanges *changes, HostChanges *output_changes,
                           uint64_t *silence_flags)
{
    // Fixed local arrays keep the call free of heap allocation. The bus takes non-const float
    // pointers, hence the cast on the inputs.
    float *in_channels[8];
    float *out_channels[8];
    for (int32_t c = 0; c < channels && c < 8; ++c) {
        in_channels[c] = (float *)inputs[c];
        out_channels[c] = outputs[c];
    }
    AudioBusBuffers in_bus = {};
    AudioBusBuffers out_bus = {};
    in_bus.numChannels = channels;
    in_bus.channelBuffers32 = in_channels;
    out_bus.numChannels = channels;
    out_bus.channelBuffers32 = out_channels;
    // The caller's flags go in on the output bus and are copied back after process, so a test sees
    // exactly the value the module left there.
    out_bus.silenceFlags = silence_flags != nullptr ? *silence_flags : 0;
    ProcessData data = {};
    data.symbolicSampleSize = kSample32;
    data.numSamples = frames;
    // One bus each way, matching the processor's single input bus and single output bus.
    data.numInputs = 1;
    data.numOutputs = 1;
    data.inputs = &in_bus;
    data.outputs = &out_bus;
    // Either change list may be null; the plug-in then gets no list at all rather than an empty
    // one.
    data.inputParameterChanges = changes != nullptr ? &changes->face : nullptr;
    data.outputParameterChanges = output_changes != nullptr ? &output_changes->face : nullptr;
    // The process result is dropped; tests read the outcome from buffers, flags, change lists and
    // the saved state.
    processor->audio->vtbl->process(processor->audio, &data);
    if (silence_flags != nullptr)
        *silence_flags = out_bus.silenceFlags;
}

// ---- Saved state ---------------------------------------------------------------------------------

std::vector<uint8_t> host_get_state(IComponent *component)
{
    // A fresh stream starts empty at position 0, so getState writes the state from the first byte.
    HostStream stream;
    host_stream_init(&stream);
    // Any result other than ok yields an empty vector, which tests treat as no state.
    if (component->vtbl->getState(component, &stream.face) != host_result.ok)
        return {};
    return stream.bytes;
}

tresult host_set_state(IComponent *component, const std::vector<uint8_t> &blob)
{
    HostStream stream;
    // The blob is copied into the stream, so setState's reads never touch the caller's vector.
    host_stream_init(&stream, blob);
    return component->vtbl->setState(component, &stream.face);
}

// A map record is the key's length, the value's length (both 32-bit little-endian), the key and
// the value; a 4-byte value sits right after its key.
static long state_value_offset(const std::vector<uint8_t> &blob, const char *key)
{
    // Example for key "mix": key_size is 3 and the pattern is 03 00 00 00 04 00 00 00 followed by
    // the three key bytes, 11 bytes in all; a match at offset 20 returns 31, where the value's
    // four bytes begin.
    uint32_t key_size = (uint32_t)strlen(key);
    std::vector<uint8_t> pattern(8 + key_size);
    uint32_t value_size = 4;
    for (int i = 0; i < 4; ++i) {
        pattern[(size_t)i] = (uint8_t)(key_size >> (8 * i));
        pattern[(size_t)i + 4] = (uint8_t)(value_size >> (8 * i));
    }
    memcpy(pattern.data() + 8, key, key_size);
    // The bound keeps four value bytes inside the blob after any match. The first match wins, so
    // if a key occurs in two records, the first record is the one read or written.
    for (size_t at = 0; at + pattern.size() + 4 <= blob.size(); ++at) {
        if (memcmp(blob.data() + at, pattern.data(), pattern.size()) == 0)
            return (long)(at + pattern.size());
    }
    return -1;
}

bool host_state_float(const std::vector<uint8_t> &blob, const char *key, float *value)
{
    long at = state_value_offset(blob, key);
    if (at < 0)
        return false;
    // A raw 4-byte copy into the float, with no byte-order conversion.
    memcpy(value, blob.data() + at, 4);
    return true;
}

bool host_state_set_float(std::vector<uint8_t> *blob, const char *key, float value)
{
    long at = state_value_offset(*blob, key);
    if (at < 0)
        return false;
    // Writes in place without changing the blob's size or any length field, so the edited blob
    // keeps its layout; tests use this to plant NaN or out-of-range values.
    memcpy(blob->data() + at, &value, 4);
    return true;
}

std::vector<float> host_state_values(const std::vector<uint8_t> &blob)
{
    // NaN marks a key missing from the blob. Since NaN never compares equal, a state that lacks
    // any key fails every equality check against expected values.
    std::vector<float> values(PARAM_COUNT, __builtin_nanf(""));
    for (size_t i = 0; i < PARAM_COUNT; ++i)
        host_state_float(blob, host_parameter_keys[i], &values[i]);
    return values;
}
