// Torvix Overdrive.exe: the pedal without a host, on Windows. The main thread owns everything but
// the sound: it loads the settings, opens the window (frame.h) with the page inside it, opens the
// WASAPI streams (wasapi.h) whose audio thread calls app_process, serves the window's menus and
// timer, and saves the settings while the user plays and once more at the end.
//
// No device, or a device that goes away while the program runs: the window stays, with the page
// and the sound's settings, and its status line says in one sentence what is missing; the user
// picks a device from the Input or Output menu (or plugs one in and picks it), which opens the
// streams afresh. The program ends only when the user closes its window.
//
// The settings file holds the sound and the window's size (%APPDATA%\Vantle.AUDIO\, see
// standalone/settings_os.h); the device choice is the session's, the system's default devices at
// every start.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <wchar.h>

#include <windows.h>

#include <objbase.h>

#include "standalone/app.h"
#include "standalone/settings.h"
#include "standalone/settings_os.h"
#include "standalone/windows/frame.h"
#include "standalone/windows/wasapi.h"

namespace {

// The page's folder beside the program, as beside the Linux program and the CLAP module.
const char PROGRAM_PAGE_FOLDER[] = "vantle-torvix-overdrive";
// How often the settings file catches up with the user's changes, in timer ticks (about 1 s).
const uint32_t PROGRAM_SAVE_TICKS = 30;
enum { PROGRAM_STATUS_SIZE = 512 };

struct Program {
    App app;
    Frame frame;
    AudioStream *stream;
    WPARAM streams_opened; // the tag of the newest stream
    AudioStatus audio;
    char *module_dir; // the program's folder, UTF-8: WebView2Loader.dll
    char *page_dir;
    char *settings_path; // null when the user has no folder for it
    Settings saved;      // what the settings file holds
    bool settings_damaged;
    bool page_missing;
    uint32_t ticks;
    wchar_t status[PROGRAM_STATUS_SIZE];
};

Program program;

// ---- Folders -------------------------------------------------------------------------------------

// The UTF-8 copy of a wide string (caller frees); null on failure.
char *program_utf8(const wchar_t *text)
{
    int size = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    char *utf8 = size > 0 ? (char *)malloc((size_t)size) : nullptr;
    if (utf8 != nullptr &&
        WideCharToMultiByte(CP_UTF8, 0, text, -1, utf8, size, nullptr, nullptr) != size) {
        free(utf8);
        return nullptr;
    }
    return utf8;
}

// The program's own folder, never the current one or a search path, and the page inside it.
bool program_folders(Program *p)
{
    wchar_t path[MAX_PATH * 4];
    DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH * 4);
    wchar_t *slash = length > 0 && length < MAX_PATH * 4 ? wcsrchr(path, L'\\') : nullptr;
    if (slash == nullptr) {
        return false;
    }
    *slash = L'\0';
    p->module_dir = program_utf8(path);
    size_t size =
        p->module_dir != nullptr ? strlen(p->module_dir) + sizeof PROGRAM_PAGE_FOLDER + 1 : 0;
    p->page_dir = size > 0 ? (char *)malloc(size) : nullptr;
    if (p->page_dir == nullptr) {
        return false;
    }
    snprintf(p->page_dir, size, "%s\\%s", p->module_dir, PROGRAM_PAGE_FOLDER);
    return true;
}

// ---- Status ----------------------------------------------------------------------------------------

// The status line: what plays or why nothing does, after a word about the settings or the page
// when something is wrong with them.
void program_show_status(Program *p)
{
    wchar_t sound[PROGRAM_STATUS_SIZE];
    audio_describe(&p->audio, sound, PROGRAM_STATUS_SIZE);
    swprintf(p->status, PROGRAM_STATUS_SIZE, L"%ls%ls%ls",
             p->settings_damaged ? L"The settings file was damaged, so the pedal started from its "
                                   L"defaults. "
                                 : L"",
             p->page_missing ? L"The pedal's page cannot be shown (is the WebView2 runtime "
                               L"installed?). "
                             : L"",
             sound);
    frame_set_status(&p->frame, p->status);
}

// ---- Sound ------------------------------------------------------------------------------------------

// [audio thread]
void program_block(void *user, const float *input, float *output, uint32_t frames)
{
    app_process((App *)user, input, output, frames);
}

// Opens the chosen devices (the defaults for empty ids) and starts the sound at their rate.
void program_audio_open(Program *p, const wchar_t *input_id, const wchar_t *output_id)
{
    AudioRequest request = {input_id, output_id, p->frame.window, FRAME_MSG_AUDIO_FAILED,
                            ++p->streams_opened};
    if (audio_open(&request, &p->stream, &p->audio) == AUDIO_OK) {
        app_set_sample_rate(&p->app, (float)audio_sample_rate(p->stream));
        HRESULT code = S_OK;
        if (!audio_start(p->stream, program_block, &p->app, &code)) {
            audio_close(p->stream);
            p->stream = nullptr;
            p->audio.result = AUDIO_FAILED;
            p->audio.code = code;
        }
    }
    program_show_status(p);
}

void program_audio_close(Program *p)
{
    audio_close(p->stream);
    p->stream = nullptr;
}

// ---- Settings ---------------------------------------------------------------------------------------

void program_settings_load(Program *p, Settings *settings)
{
    p->settings_path = settings_os_path();
    settings_defaults(settings);
    if (p->settings_path != nullptr &&
        settings_load(p->settings_path, settings) == SETTINGS_DAMAGED) {
        p->settings_damaged = true;
        fprintf(stderr,
                "Torvix Overdrive: the settings in %s are damaged; starting from the "
                "defaults\n",
                p->settings_path);
    }
    p->saved = *settings;
}

// The settings file follows the user's sound and the window's size; written only on a change.
void program_settings_save(Program *p)
{
    Settings current;
    app_values(&p->app, current.values);
    current.width = p->frame.page_width;
    current.height = p->frame.page_height;
    if (p->settings_path == nullptr || memcmp(&current, &p->saved, sizeof current) == 0) {
        return;
    }
    if (settings_save(p->settings_path, &current) == 0) {
        p->saved = current;
    } else {
        fprintf(stderr, "Torvix Overdrive: cannot save the settings to %s\n", p->settings_path);
    }
}

// ---- The frame's events -----------------------------------------------------------------------------

void program_devices_chosen(void *user, const wchar_t *input_id, const wchar_t *output_id)
{
    Program *p = (Program *)user;
    program_audio_close(p);
    program_audio_open(p, input_id, output_id);
}

// A report from a stream closed since (the user chose other devices meanwhile) is stale.
void program_audio_failed(void *user, WPARAM tag, HRESULT code)
{
    Program *p = (Program *)user;
    if (p->stream == nullptr || tag != p->streams_opened) {
        return;
    }
    program_audio_close(p);
    p->audio.result = AUDIO_LOST;
    p->audio.code = code;
    program_show_status(p);
}

void program_resized(void *user, int32_t width, int32_t height)
{
    Program *p = (Program *)user;
    p->app.width = width;
    p->app.height = height;
    if (p->app.editor != nullptr) {
        editor_resize(p->app.editor, width, height);
    }
}

void program_tick(void *user)
{
    Program *p = (Program *)user;
    ++p->ticks;
    app_editor_service(&p->app);
    if (p->ticks % PROGRAM_SAVE_TICKS == 0) {
        program_settings_save(p);
    }
}

// The sound stops and the page goes before the window does.
void program_closing(void *user)
{
    Program *p = (Program *)user;
    program_audio_close(p);
    app_editor_close(&p->app);
    program_settings_save(p);
}

// ---- Start and end ----------------------------------------------------------------------------------

// Settings, window, page, sound; false when there is no window to show.
bool program_start(Program *p)
{
    Settings settings;
    program_settings_load(p, &settings);
    app_init(&p->app, settings.values, 48000.0f); // the device's rate replaces it
    FrameEvents events = {p,
                          program_devices_chosen,
                          program_audio_failed,
                          program_resized,
                          program_tick,
                          program_closing};
    if (!frame_open(&p->frame, &events, settings.width, settings.height, nullptr, nullptr)) {
        return false;
    }
    p->page_missing = !program_folders(p) ||
                      !app_editor_open_child(&p->app, p->frame.window, p->module_dir, p->page_dir);
    program_audio_open(p, nullptr, nullptr);
    return true;
}

void program_end(Program *p)
{
    frame_close(&p->frame);
    free(p->module_dir);
    free(p->page_dir);
    free(p->settings_path);
}

} // namespace

// [main thread] 0 when the user closed the window, 1 when no window could be opened.
int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int)
{
    // The sound's objects live in the multithreaded apartment, where the audio thread uses them;
    // the page's web view has a thread and an apartment of its own.
    if (FAILED(CoInitializeEx(nullptr, COINIT_MULTITHREADED))) {
        return 1;
    }
    Program *p = &program;
    if (!program_start(p)) {
        program_closing(p);
        program_end(p);
        CoUninitialize();
        return 1;
    }
    MSG msg;
    while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
    program_end(p);
    CoUninitialize();
    return 0;
}
