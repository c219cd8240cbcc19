// The Linux host's side the VST 3 view tests share: a run loop of our own (IRunLoop) that polls
// the registered descriptors with bounded waits on the calling thread, a frame or host context
// that may offer it, a component handler that notes every edit with its thread, and a count of
// the process's open descriptors and child processes.
#pragma once

#include <pthread.h>

#include <utility>
#include <vector>

#include "vst3/abi.h"

// Identifiers as Linux hosts spell them.
extern const char host_plug_view_iid[16];
extern const char host_run_loop_iid[16];
extern const char host_event_handler_iid[16];

// Holds a reference to each registered handler until it is unregistered, as hosts do.
struct HostRunLoop {
    IRunLoop face;
    int32_t refs = 1;
    bool refuse = false; // every registration is refused
    std::vector<std::pair<IEventHandler *, int>> handlers;
    std::vector<ITimerHandler *> timers;
};
void host_run_loop_init(HostRunLoop *loop);

// One turn: waits at most timeout_ms for a registered descriptor, calls the handlers of the
// readable ones, then every timer once. Handlers may unregister while it runs.
void host_run_loop_turn(HostRunLoop *loop, int timeout_ms);

// A frame (or a host context: the same object) that answers IRunLoop queries while loop is set.
struct HostOffer {
    IPlugFrame face;
    HostRunLoop *loop = nullptr;
};
void host_offer_init(HostOffer *offer);

struct HostEdit {
    char kind; // 'b' beginEdit, 'p' performEdit, 'e' endEdit
    ParamID id;
    double value;
    pthread_t thread;
};

struct HostEditHandler {
    IComponentHandler face;
    std::vector<HostEdit> edits;
};
void host_edit_handler_init(HostEditHandler *handler);

// Entries in /proc/self/fd, and the live child processes of this process.
int host_open_descriptors();
int host_child_processes();
