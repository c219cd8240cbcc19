// The Linux host's side the VST 3 view tests share (see run_loop.h).
#include "tests/vst3/run_loop.h"

#include <dirent.h>
#include <poll.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include <algorithm>

#include "tests/vst3/host.h"

// The query functions compare identifiers over all 16 bytes with memcmp, so no terminator is
// needed or present.
const char host_plug_view_iid[16] = {'\x5B', '\xC3', '\x25', '\x07', '\xD0', '\x60',
                                     '\x49', '\xEA', '\xA6', '\x15', '\x1B', '\x52',
                                     '\x2B', '\x75', '\x5B', '\x29'};
const char host_run_loop_iid[16] = {'\x18', '\xC3', '\x53', '\x66', '\x97', '\x76', '\x4F', '\x1A',
                                    '\x9C', '\x5B', '\x83', '\x85', '\x7A', '\x87', '\x13', '\x89'};
const char host_event_handler_iid[16] = {'\x56', '\x1E', '\x65', '\xC9', '\x13', '\xA0',
                                         '\x49', '\x6F', '\x81', '\x3A', '\x2C', '\x35',
                                         '\x65', '\x4D', '\x79', '\x83'};

// ---- The host's run loop --------------------------------------------------------------------------

static HostRunLoop *loop_of(void *self)
{
    // This cast is valid because face is HostRunLoop's first member, so the IRunLoop pointer
    // handed out is the object's own address.
    return (HostRunLoop *)self;
}

static tresult VST3_CALL loop_query(void *self, const char *iid, void **obj)
{
    // The run loop's own identifier and FUnknown both get this same object; every other identifier
    // gets no_interface and a null out pointer.
    if (memcmp(iid, host_run_loop_iid, 16) == 0 || memcmp(iid, host_iid.funknown, 16) == 0) {
        *obj = self;
        // A successful query hands out a reference, and the tests check that refs returns to its
        // starting 1 once the view lets go.
        ++loop_of(self)->refs;
        return host_result.ok;
    }
    *obj = nullptr;
    return host_result.no_interface;
}

static uint32_t VST3_CALL loop_add_ref(void *self)
{
    // This only counts. The test owns the object and nothing here frees it, so refs serves to spot
    // leaked or doubled releases.
    return (uint32_t)++loop_of(self)->refs;
}

static uint32_t VST3_CALL loop_release(void *self)
{
    return (uint32_t)--loop_of(self)->refs;
}

static tresult VST3_CALL loop_register_event(void *self, IEventHandler *handler, FileDescriptor fd)
{
    HostRunLoop *loop = loop_of(self);
    // A refused registration takes no reference and stores nothing, so a caller that gets false_
    // owes no unregister.
    if (loop->refuse || handler == nullptr || fd < 0)
        return host_result.false_;
    // The loop keeps its own reference until unregister. Registering the same handler twice stores
    // two entries and takes two references.
    handler->vtbl->addRef(handler);
    loop->handlers.push_back({handler, fd});
    return host_result.ok;
}

static tresult VST3_CALL loop_unregister_event(void *self, IEventHandler *handler)
{
    HostRunLoop *loop = loop_of(self);
    // Only the first entry for this handler is removed, whatever its descriptor.
    auto found = std::find_if(loop->handlers.begin(), loop->handlers.end(),
                              [&](const auto &entry) { return entry.first == handler; });
    // An unknown handler gets invalid_argument and is not released.
    if (found == loop->handlers.end())
        return host_result.invalid_argument;
    loop->handlers.erase(found);
    handler->vtbl->release(handler);
    return host_result.ok;
}

// The interval is ignored: each turn calls every registered timer once.
static tresult VST3_CALL loop_register_timer(void *self, ITimerHandler *handler, TimerInterval)
{
    HostRunLoop *loop = loop_of(self);
    if (loop->refuse || handler == nullptr)
        return host_result.false_;
    handler->vtbl->addRef(handler);
    loop->timers.push_back(handler);
    return host_result.ok;
}

static tresult VST3_CALL loop_unregister_timer(void *self, ITimerHandler *handler)
{
    HostRunLoop *loop = loop_of(self);
    auto found = std::find(loop->timers.begin(), loop->timers.end(), handler);
    if (found == loop->timers.end())
        return host_result.invalid_argument;
    loop->timers.erase(found);
    handler->vtbl->release(handler);
    return host_result.ok;
}

static const IRunLoopVtbl loop_vtbl = {
    loop_query,           loop_add_ref,          loop_release,
    loop_register_event,  loop_unregister_event, loop_register_timer,
    loop_unregister_timer};

// One turn of the loop: waits at most timeout_ms for a registered descriptor, calls the handlers
// of the readable ones, then every timer once. Handlers may unregister while it runs.
void host_run_loop_turn(HostRunLoop *loop, int timeout_ms)
{
    // The descriptor list is built before polling, so a handler registered during this turn's
    // callbacks waits for the next turn.
    std::vector<pollfd> fds;
    for (const auto &entry : loop->handlers)
        fds.push_back({entry.second, POLLIN, 0});
    // With no handlers, poll still waits timeout_ms, which paces timer-only turns. A timeout or an
    // error goes straight on to the timers.
    if (poll(fds.data(), fds.size(), timeout_ms) > 0) {
        for (const pollfd &ready : fds) {
            // The handler is looked up again by descriptor for each ready entry, so one that an
            // earlier callback unregistered is skipped. If two entries share a descriptor, only
            // the first is called.
            auto found = std::find_if(loop->handlers.begin(), loop->handlers.end(),
                                      [&](const auto &entry) { return entry.second == ready.fd; });
            // POLLHUP counts as ready, so a hung-up peer still reaches its handler; the handler
            // has to unregister or it is called again on every turn.
            if ((ready.revents & (POLLIN | POLLHUP)) != 0 && found != loop->handlers.end())
                found->first->vtbl->onFDIsSet(found->first, ready.fd);
        }
    }
    // Iterating a copy lets a timer unregister itself inside onTimer without disturbing the loop.
    std::vector<ITimerHandler *> timers = loop->timers;
    for (ITimerHandler *timer : timers)
        timer->vtbl->onTimer(timer);
}

// ---- Frames and contexts that may offer the run loop -----------------------------------------------

static tresult VST3_CALL offer_query(void *self, const char *iid, void **obj)
{
    // This cast is valid because face is HostOffer's first member.
    HostOffer *offer = (HostOffer *)self;
    // Only the run loop is offered, and only while loop is set; even FUnknown and the frame's own
    // interface get no_interface.
    if (offer->loop != nullptr && memcmp(iid, host_run_loop_iid, 16) == 0)
        return loop_query(&offer->loop->face, iid, obj);
    *obj = nullptr;
    return host_result.no_interface;
}

static uint32_t VST3_CALL offer_count(void *)
{
    // This serves as both addRef and release here and in the handler table, so the count stays at
    // 1 and the test owns the object.
    return 1;
}

static tresult VST3_CALL offer_resize(void *, void *, ViewRect *)
{
    // Any requested size is accepted and nothing changes.
    return host_result.ok;
}

static const IPlugFrameVtbl offer_vtbl = {offer_query, offer_count, offer_count, offer_resize};

// ---- The host's component handler ----------------------------------------------------------------

static tresult VST3_CALL handler_query(void *, const char *, void **obj)
{
    *obj = nullptr;
    return host_result.no_interface;
}

static tresult VST3_CALL handler_note(void *self, char kind, ParamID id, double value)
{
    ((HostEditHandler *)self)->edits.push_back({kind, id, value, pthread_self()});
    return host_result.ok;
}

static tresult VST3_CALL handler_begin(void *self, ParamID id)
{
    // Begin and end carry no value, so 0 is recorded.
    return handler_note(self, 'b', id, 0);
}

static tresult VST3_CALL handler_perform(void *self, ParamID id, ParamValue value)
{
    return handler_note(self, 'p', id, value);
}

static tresult VST3_CALL handler_end(void *self, ParamID id)
{
    return handler_note(self, 'e', id, 0);
}

static tresult VST3_CALL handler_restart(void *, int32_t)
{
    return host_result.ok;
}

static const IComponentHandlerVtbl handler_vtbl = {handler_query,  offer_count,     offer_count,
                                                   handler_begin,  handler_perform, handler_end,
                                                   handler_restart};

int host_open_descriptors()
{
    int count = 0;
    // Every entry is counted, including . and .. and the descriptor the open directory stream
    // holds. The number therefore only means something when compared with another call.
    DIR *dir = opendir("/proc/self/fd");
    // -1 tells the caller that /proc/self/fd could not be read.
    if (dir == nullptr)
        return -1;
    while (readdir(dir) != nullptr)
        ++count;
    closedir(dir);
    return count;
}

void host_run_loop_init(HostRunLoop *loop)
{
    // Only the vtable is set; the other fields keep their default member values.
    loop->face.vtbl = &loop_vtbl;
}

void host_offer_init(HostOffer *offer)
{
    offer->face.vtbl = &offer_vtbl;
}

void host_edit_handler_init(HostEditHandler *handler)
{
    handler->face.vtbl = &handler_vtbl;
}

// Processes whose /proc/N/stat names this process as parent, zombies included: a child not
// yet reaped is still left behind.
int host_child_processes()
{
    int count = 0;
    DIR *dir = opendir("/proc");
    // -1 when /proc cannot be read.
    if (dir == nullptr)
        return -1;
    int self = (int)getpid();
    for (struct dirent *entry; (entry = readdir(dir)) != nullptr;) {
        char path[300], line[512];
        // Every entry is tried. Names that are not process ids have no stat file, so fopen fails
        // and the entry is skipped.
        snprintf(path, sizeof path, "/proc/%s/stat", entry->d_name);
        FILE *file = fopen(path, "r");
        if (file == nullptr)
            continue;
        bool got = fgets(line, sizeof line, file) != nullptr;
        fclose(file);
        // Searching from the last ')' steps past the command name, which sits in parentheses and
        // may itself contain spaces or parentheses. The fields after it are the state letter and
        // the parent's id.
        const char *close_paren = got ? strrchr(line, ')') : nullptr;
        char state = 0;
        int parent = 0;
        // The state is read but not checked, so zombies count too.
        if (close_paren != nullptr && sscanf(close_paren + 1, " %c %d", &state, &parent) == 2 &&
            parent == self)
            ++count;
    }
    closedir(dir);
    return count;
}
