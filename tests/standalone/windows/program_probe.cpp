// Drives "Torvix Overdrive.exe" from outside, as its user would, under Wine: starts it, finds its
// window, reads the status line, closes the window and checks that the program ends cleanly. The
// page's side is the WebView2 test double beside the program, in bridge mode: this probe is the
// driver it connects to, so it sees what the program posts to the page (values, meter levels)
// and plays the page's gestures.
//
// Usage: program_probe PROGRAM MODE
//   no-device  the status line says that no device was found; the page is shown all the same
//   damaged-settings  as no-device, after a sentence saying that the settings did not read
//   play       the status line says what plays and the meters move (the audio thread runs the
//              engine), showing the input's signal (a square wave the test plays in) in and
//              out; a device gone is reported and a new choice plays again; the page drags
//              Drive (played as the page's messages)
//   restart    after play: the page receives the dragged value from the settings
// Every wait has a limit; a program that does not end in time is ended and the run fails.
#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>

#include <stdio.h>
#include <string.h>

#include <string>

namespace {

const DWORD PROBE_WINDOW_LIMIT_MS = 60000;
const DWORD PROBE_STATUS_LIMIT_MS = 15000;
const DWORD PROBE_END_LIMIT_MS = 20000;
// From standalone/windows/frame.h: the status line, the audio thread's report, the Output
// menu's "System default".
const int PROBE_STATUS_ID = 50;
const UINT PROBE_AUDIO_FAILED = WM_APP + 1;
const WORD PROBE_OUTPUT_DEFAULT = 300;
const char PROBE_DRIVE_BITS[] = "42920000"; // 73.0f, away from Drive's default

int failures = 0;

void probe_check(bool ok, const char *what, const std::string &detail = "")
{
    printf("%s: %s%s%s\n", ok ? "ok" : "FAIL", what, detail.empty() ? "" : ": ", detail.c_str());
    fflush(stdout);
    failures += ok ? 0 : 1;
}

std::string probe_utf8(const wchar_t *text)
{
    char buffer[1024];
    int n = WideCharToMultiByte(CP_UTF8, 0, text, -1, buffer, sizeof buffer, nullptr, nullptr);
    return n > 0 ? std::string(buffer) : std::string();
}

// ---- The program and its window ------------------------------------------------------------------

struct Running {
    PROCESS_INFORMATION process;
    HWND window;
};

struct WindowSearch {
    DWORD process_id;
    HWND found;
};

BOOL CALLBACK probe_match_window(HWND window, LPARAM argument)
{
    WindowSearch *search = (WindowSearch *)argument;
    DWORD owner = 0;
    GetWindowThreadProcessId(window, &owner);
    wchar_t title[64] = L"";
    GetWindowTextW(window, title, 64);
    if (owner == search->process_id && IsWindowVisible(window) &&
        wcscmp(title, L"Torvix Overdrive") == 0) {
        search->found = window;
        return FALSE;
    }
    return TRUE;
}

bool probe_start(const wchar_t *program, Running *running)
{
    std::wstring command = L"\"" + std::wstring(program) + L"\"";
    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    if (!CreateProcessW(program, &command[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                        &startup, &running->process)) {
        return false;
    }
    WindowSearch search = {running->process.dwProcessId, nullptr};
    for (DWORD waited = 0; search.found == nullptr && waited < PROBE_WINDOW_LIMIT_MS;
         waited += 100) {
        if (WaitForSingleObject(running->process.hProcess, 100) == WAIT_OBJECT_0) {
            break;
        }
        EnumWindows(probe_match_window, (LPARAM)&search);
    }
    running->window = search.found;
    return search.found != nullptr;
}

std::wstring probe_status(HWND window)
{
    HWND status = GetDlgItem(window, PROBE_STATUS_ID);
    wchar_t text[512] = L"";
    DWORD_PTR copied = 0;
    if (status != nullptr) {
        SendMessageTimeoutW(status, WM_GETTEXT, 512, (LPARAM)text, SMTO_ABORTIFHUNG, 2000, &copied);
    }
    return text;
}

// Polls the status line until it starts with prefix; the last text seen either way.
std::wstring probe_await_status(HWND window, const wchar_t *prefix)
{
    std::wstring text;
    for (DWORD waited = 0; waited < PROBE_STATUS_LIMIT_MS; waited += 100) {
        text = probe_status(window);
        if (text.compare(0, wcslen(prefix), prefix) == 0) {
            break;
        }
        Sleep(100);
    }
    return text;
}

BOOL CALLBACK probe_match_page(HWND child, LPARAM argument)
{
    if (GetDlgCtrlID(child) != PROBE_STATUS_ID && IsWindowVisible(child)) {
        *(HWND *)argument = child;
        return FALSE;
    }
    return TRUE;
}

// The page: a visible child of the frame other than the status line, the editor's window, which
// comes once the web view is ready.
bool probe_page_shown(HWND window)
{
    HWND page = nullptr;
    for (DWORD waited = 0; page == nullptr && waited < PROBE_STATUS_LIMIT_MS; waited += 100) {
        EnumChildWindows(window, probe_match_page, (LPARAM)&page);
        Sleep(page == nullptr ? 100 : 0);
    }
    return page != nullptr;
}

// Closes the window as its user would; the program must end by itself, with status 0.
void probe_close(Running *running)
{
    PostMessageW(running->window, WM_CLOSE, 0, 0);
    DWORD ended = WaitForSingleObject(running->process.hProcess, PROBE_END_LIMIT_MS);
    DWORD code = 1;
    GetExitCodeProcess(running->process.hProcess, &code);
    probe_check(ended == WAIT_OBJECT_0, "the program ends when its window is closed");
    probe_check(ended != WAIT_OBJECT_0 || code == 0, "it ends with status 0", std::to_string(code));
    if (ended != WAIT_OBJECT_0) {
        TerminateProcess(running->process.hProcess, 99);
        WaitForSingleObject(running->process.hProcess, 5000);
    }
    CloseHandle(running->process.hProcess);
    CloseHandle(running->process.hThread);
}

// ---- The bridge -------------------------------------------------------------------------------------

struct Bridge {
    SOCKET listener;
    SOCKET peer;
    std::string buffer;
};

// Listens on a loopback port of the system's choosing and tells the double (through the
// environment the program inherits) where.
bool bridge_listen(Bridge *bridge)
{
    WSADATA data;
    bridge->peer = INVALID_SOCKET;
    bridge->listener = WSAStartup(MAKEWORD(2, 2), &data) == 0
                           ? socket(AF_INET, SOCK_STREAM, IPPROTO_TCP)
                           : INVALID_SOCKET;
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int size = sizeof address;
    if (bridge->listener == INVALID_SOCKET ||
        bind(bridge->listener, (sockaddr *)&address, sizeof address) != 0 ||
        listen(bridge->listener, 1) != 0 ||
        getsockname(bridge->listener, (sockaddr *)&address, &size) != 0) {
        return false;
    }
    char value[32];
    snprintf(value, sizeof value, "127.0.0.1:%u", (unsigned)ntohs(address.sin_port));
    return SetEnvironmentVariableA("TORVIX_WV2_BRIDGE", value) != 0;
}

bool bridge_readable(SOCKET socket, DWORD limit_ms)
{
    fd_set set;
    FD_ZERO(&set);
    FD_SET(socket, &set);
    timeval limit = {(long)(limit_ms / 1000), (long)(limit_ms % 1000) * 1000};
    return select(0, &set, nullptr, nullptr, &limit) == 1;
}

// The double connects when the program's page navigates.
bool bridge_accept(Bridge *bridge)
{
    if (bridge->peer != INVALID_SOCKET) {
        closesocket(bridge->peer);
    }
    bridge->buffer.clear();
    bridge->peer = bridge_readable(bridge->listener, PROBE_WINDOW_LIMIT_MS)
                       ? accept(bridge->listener, nullptr, nullptr)
                       : INVALID_SOCKET;
    return bridge->peer != INVALID_SOCKET;
}

// The next frame ("KIND LENGTH\n" and LENGTH bytes) within limit_ms; false at the end.
bool bridge_next(Bridge *bridge, std::string *kind, std::string *payload, DWORD limit_ms)
{
    DWORD start = GetTickCount();
    for (;;) {
        size_t newline = bridge->buffer.find('\n');
        size_t space = bridge->buffer.find(' ');
        if (newline != std::string::npos && space < newline) {
            size_t length = strtoul(bridge->buffer.c_str() + space + 1, nullptr, 10);
            if (bridge->buffer.size() >= newline + 1 + length) {
                *kind = bridge->buffer.substr(0, space);
                *payload = bridge->buffer.substr(newline + 1, length);
                bridge->buffer.erase(0, newline + 1 + length);
                return true;
            }
        }
        DWORD waited = GetTickCount() - start;
        char chunk[4096];
        int n = waited < limit_ms && bridge_readable(bridge->peer, limit_ms - waited)
                    ? recv(bridge->peer, chunk, sizeof chunk, 0)
                    : 0;
        if (n <= 0) {
            return false;
        }
        bridge->buffer.append(chunk, (size_t)n);
    }
}

// Waits for a post to the page that starts with prefix; counts them while count is below want.
int bridge_await_posts(Bridge *bridge, const std::string &prefix, int want, DWORD limit_ms)
{
    int seen = 0;
    DWORD start = GetTickCount();
    std::string kind, payload;
    while (seen < want && GetTickCount() - start < limit_ms &&
           bridge_next(bridge, &kind, &payload, limit_ms - (GetTickCount() - start))) {
        seen += kind == "post" && payload.compare(0, prefix.size(), prefix) == 0 ? 1 : 0;
    }
    return seen;
}

// Waits for want meter messages ("l %08x %08x", the input and output levels' bits); the loudest
// input and output level among them, in dBFS.
int bridge_await_levels(Bridge *bridge, int want, DWORD limit_ms, float loudest[2])
{
    int seen = 0;
    loudest[0] = loudest[1] = -1000.0f;
    DWORD start = GetTickCount();
    std::string kind, payload;
    while (seen < want && GetTickCount() - start < limit_ms &&
           bridge_next(bridge, &kind, &payload, limit_ms - (GetTickCount() - start))) {
        uint32_t bits[2];
        if (kind != "post" || sscanf(payload.c_str(), "l %x %x", &bits[0], &bits[1]) != 2) {
            continue;
        }
        ++seen;
        for (int side = 0; side < 2; ++side) {
            float level;
            memcpy(&level, &bits[side], sizeof level);
            loudest[side] = level > loudest[side] ? level : loudest[side];
        }
    }
    return seen;
}

// Plays one message of the page's and waits for the double's result.
bool bridge_play(Bridge *bridge, const std::string &text)
{
    std::string frame = "message " + std::to_string(text.size()) + "\n" + text;
    if (send(bridge->peer, frame.data(), (int)frame.size(), 0) != (int)frame.size()) {
        return false;
    }
    std::string kind, payload;
    while (bridge_next(bridge, &kind, &payload, 5000)) {
        if (kind == "result") {
            return payload.compare(0, 19, "message 0x00000000 ") == 0;
        }
    }
    return false;
}

// ---- Scenarios --------------------------------------------------------------------------------------

// damaged: the settings file does not read, which the status line says first.
int probe_no_device(const wchar_t *program, bool damaged)
{
    Running running = {};
    if (!probe_start(program, &running)) {
        probe_check(false, "the window \"Torvix Overdrive\" is shown");
        return 1;
    }
    probe_check(true, "the window \"Torvix Overdrive\" is shown");
    probe_check(probe_page_shown(running.window), "the page is shown inside it");
    std::wstring expected = std::wstring(damaged ? L"The settings file was damaged, so the pedal "
                                                   L"started from its defaults. "
                                                 : L"") +
                            L"No audio output device was found: connect one, then choose it in "
                            L"the Output menu.";
    std::wstring status = probe_await_status(running.window, expected.c_str());
    probe_check(status == expected, "the status line says what is wrong, in one sentence each",
                probe_utf8(status.c_str()));
    probe_close(&running);
    return failures;
}

// A device gone while playing, as the frame hears of it from the audio thread (the first stream of
// a start has the tag 1; AUDCLNT_E_DEVICE_INVALIDATED): the status line says so and the program
// waits for a choice; choosing the default output from the menu plays again, and a late report
// about the stream closed before does not stop the new one.
void probe_device_lost(const Running *running, Bridge *bridge)
{
    const LPARAM invalidated = (LPARAM)(HRESULT)0x88890004;
    PostMessageW(running->window, PROBE_AUDIO_FAILED, 1, invalidated);
    std::wstring status = probe_await_status(running->window, L"The audio device stopped");
    probe_check(status == L"The audio device stopped (error 0x88890004): choose one in the Input "
                          L"or Output menu.",
                "a device gone is reported in the status line", probe_utf8(status.c_str()));
    PostMessageW(running->window, WM_COMMAND, MAKEWPARAM(PROBE_OUTPUT_DEFAULT, 0), 0);
    status = probe_await_status(running->window, L"Playing at ");
    probe_check(status.compare(0, 11, L"Playing at ") == 0,
                "choosing the default output from the menu plays again",
                probe_utf8(status.c_str()));
    PostMessageW(running->window, PROBE_AUDIO_FAILED, 1, invalidated);
    int levels = bridge_await_posts(bridge, "l ", 10, 10000);
    status = probe_status(running->window);
    probe_check(levels == 10 && status.compare(0, 11, L"Playing at ") == 0,
                "a late report about the earlier stream changes nothing",
                std::to_string(levels) + " level messages; " + probe_utf8(status.c_str()));
}

// One start with sound: the meters move, and the page's drag on Drive goes into the settings.
void probe_play_first(const wchar_t *program, Bridge *bridge)
{
    Running running = {};
    bool shown = probe_start(program, &running);
    probe_check(shown, "the window \"Torvix Overdrive\" is shown");
    if (!shown) {
        return;
    }
    probe_check(probe_page_shown(running.window), "the page is shown inside it");
    std::wstring status = probe_await_status(running.window, L"Playing at ");
    probe_check(status.compare(0, 11, L"Playing at ") == 0, "the status line says what plays",
                probe_utf8(status.c_str()));
    probe_check(bridge_accept(bridge), "the page navigates (the double connects)");
    float loudest[2];
    int levels = bridge_await_levels(bridge, 30, 10000, loudest);
    probe_check(levels == 30, "the meters move: the audio thread runs the engine",
                std::to_string(levels) + " level messages");
    // The test's input is a square wave well above the meters' floor (-60 dB).
    probe_check(loudest[0] > -20.0f && loudest[1] > -40.0f,
                "the input's signal reaches the engine and the output",
                "input " + std::to_string(loudest[0]) + " dB, output " +
                    std::to_string(loudest[1]) + " dB");
    std::string drive = std::string(" 0 ") + PROBE_DRIVE_BITS;
    probe_check(bridge_play(bridge, "b" + drive) && bridge_play(bridge, "s" + drive) &&
                    bridge_play(bridge, "e" + drive),
                "the page drags Drive");
    probe_device_lost(&running, bridge);
    probe_close(&running);
}

// A second start: the page receives the dragged value from the settings.
void probe_play_again(const wchar_t *program, Bridge *bridge)
{
    Running running = {};
    bool shown = probe_start(program, &running);
    probe_check(shown, "the window is shown again");
    if (!shown) {
        return;
    }
    probe_check(bridge_accept(bridge), "the page navigates again");
    std::string value = std::string("s 00000000 ") + PROBE_DRIVE_BITS;
    probe_check(bridge_await_posts(bridge, value, 1, 10000) == 1,
                "the second start shows the dragged Drive", value);
    probe_close(&running);
}

// play: the first start; restart: the second.
int probe_play(const wchar_t *program, bool again)
{
    Bridge bridge = {};
    if (!bridge_listen(&bridge)) {
        probe_check(false, "a loopback port for the double's bridge");
        return 1;
    }
    if (again) {
        probe_play_again(program, &bridge);
    } else {
        probe_play_first(program, &bridge);
    }
    return failures;
}

} // namespace

int wmain(int argc, wchar_t **argv)
{
    if (argc != 3) {
        fprintf(stderr, "usage: program_probe PROGRAM no-device|damaged-settings|play|restart\n");
        return 2;
    }
    if (wcscmp(argv[2], L"no-device") == 0 || wcscmp(argv[2], L"damaged-settings") == 0) {
        return probe_no_device(argv[1], wcscmp(argv[2], L"damaged-settings") == 0) == 0 ? 0 : 1;
    }
    if (wcscmp(argv[2], L"play") == 0 || wcscmp(argv[2], L"restart") == 0) {
        return probe_play(argv[1], wcscmp(argv[2], L"restart") == 0) == 0 ? 0 : 1;
    }
    fprintf(stderr, "program_probe: unknown mode\n");
    return 2;
}
