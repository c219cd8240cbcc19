/*
 * Builds the program's top-level window: Input and Output popups on a menu bar, a status line at
 * the bottom, and a page area whose size goes to the owner. frame_open stores the Frame in the
 * window's user data only after creating it, so frame_proc hands earlier messages to
 * DefWindowProcW and frame_open lays the window out itself. Each popup is refilled from a fresh
 * endpoint list when it opens, and a menu command maps back through that same list to input_id or
 * output_id. Closing kills the timer and destroys the window, whose WM_DESTROY ends the message
 * loop before frame_close runs.
 */
#include "standalone/windows/frame.h"

#include <wchar.h>

namespace {

const wchar_t FRAME_CLASS[] = L"TorvixOverdriveFrame";
const wchar_t FRAME_TITLE[] = L"Torvix Overdrive";
const UINT_PTR FRAME_TIMER_ID = 1;
// About 30 ticks a second, the rate FrameEvents promises.
const UINT FRAME_TIMER_MS = 33;
// Taken off the bottom of the client area; the page gets the rest.
const int32_t FRAME_STATUS_HEIGHT = 24;

// ---- The device menus ----------------------------------------------------------------------------

// Rebuilds one menu from the endpoints there are now, the chosen one checked; a chosen endpoint
// that is gone leaves the default checked, which is what audio_open falls back to saying.
void frame_fill_menu(HMENU menu, bool capture, AudioEndpointList *list, const wchar_t *chosen)
{
    while (GetMenuItemCount(menu) > 0) {
        DeleteMenu(menu, 0, MF_BYPOSITION);
    }
    // Freed and fetched again, so the menu matches the list just fetched.
    audio_free_endpoints(list);
    audio_list_endpoints(capture, list);
    UINT first = capture ? FRAME_INPUT_FIRST : FRAME_OUTPUT_FIRST;
    AppendMenuW(menu, MF_STRING, first, L"System default");
    UINT checked = first;
    // The bound keeps ids below first + FRAME_MENU_LIMIT: at most 198 devices beside the default,
    // so input ids 100 to 298 never reach the output range starting at 300.
    for (size_t i = 0; i < list->count && i + 1 < FRAME_MENU_LIMIT; ++i) {
        AppendMenuW(menu, MF_STRING, first + 1 + (UINT)i, list->items[i].name);
        if (wcscmp(list->items[i].id, chosen) == 0) {
            checked = first + 1 + (UINT)i;
        }
    }
    if (list->count == 0) {
        AppendMenuW(menu, MF_STRING | MF_GRAYED, first + 1, L"(no device found)");
    }
    // The radio group spans the default and each listed device; with nothing listed it is the
    // default alone.
    CheckMenuRadioItem(menu, first, first + (UINT)list->count, checked, MF_BYCOMMAND);
}

// A menu command: the device it names becomes the choice. False for any other command, or an
// entry that is not in the list shown (a menu opened before the list changed).
bool frame_choose(Frame *frame, UINT command)
{
    // Below 300 is an input command, and below 100 then fails the range check; command 302 is
    // output entry 2, the second listed device.
    bool capture = command < FRAME_OUTPUT_FIRST;
    UINT first = capture ? FRAME_INPUT_FIRST : FRAME_OUTPUT_FIRST;
    AudioEndpointList *list = capture ? &frame->inputs : &frame->outputs;
    wchar_t *chosen = capture ? frame->input_id : frame->output_id;
    if (command < first || command - first >= FRAME_MENU_LIMIT) {
        return false;
    }
    size_t entry = command - first;
    // Entry n stands for item n - 1, so entries up to count are valid.
    if (entry > list->count) {
        return false;
    }
    if (entry == 0) {
        chosen[0] = L'\0';
    } else {
        wcscpy(chosen, list->items[entry - 1].id);
    }
    return true;
}

// ---- The window ----------------------------------------------------------------------------------

// The page above the status line, both the full width.
void frame_layout(Frame *frame)
{
    RECT client;
    GetClientRect(frame->window, &client);
    int32_t width = client.right - client.left;
    // An 800 by 424 client area leaves a page of 800 by 400.
    int32_t height = client.bottom - client.top - FRAME_STATUS_HEIGHT;
    // While the window is minimised, or its client area is no taller than the status line, the
    // page keeps its last size and the owner is not told.
    if (width <= 0 || height <= 0) {
        return; // minimised
    }
    MoveWindow(frame->status, 0, height, width, FRAME_STATUS_HEIGHT, TRUE);
    frame->page_width = width;
    frame->page_height = height;
    if (frame->events.resized != nullptr) {
        frame->events.resized(frame->events.user, width, height);
    }
}

// [main thread] Commands and notices that concern the owner; false when the message is not
// one of them.
bool frame_handle(Frame *frame, UINT message, WPARAM wparam, LPARAM lparam)
{
    FrameEvents *events = &frame->events;
    switch (message) {
    case WM_INITMENUPOPUP:
        if ((HMENU)wparam == frame->input_menu || (HMENU)wparam == frame->output_menu) {
            bool capture = (HMENU)wparam == frame->input_menu;
            frame_fill_menu((HMENU)wparam, capture, capture ? &frame->inputs : &frame->outputs,
                            capture ? frame->input_id : frame->output_id);
        }
        return true;
    case WM_COMMAND:
        // A high word of 0 marks a menu command; the owner hears only of choices frame_choose
        // accepted.
        if (HIWORD(wparam) == 0 && frame_choose(frame, LOWORD(wparam))) {
            events->devices_chosen(events->user, frame->input_id, frame->output_id);
        }
        return true;
    case FRAME_MSG_AUDIO_FAILED:
        // The audio thread's message carries the stream's tag in wparam and the HRESULT in lparam.
        events->audio_failed(events->user, wparam, (HRESULT)lparam);
        return true;
    case WM_TIMER:
        if (wparam == FRAME_TIMER_ID) {
            events->tick(events->user);
        }
        return true;
    default:
        return false;
    }
}

LRESULT CALLBACK frame_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam)
{
    Frame *frame = (Frame *)GetWindowLongPtrW(window, GWLP_USERDATA);
    if (frame == nullptr) {
        return DefWindowProcW(window, message, wparam, lparam);
    }
    switch (message) {
    case WM_SIZE:
        frame_layout(frame);
        return 0;
    case WM_CLOSE:
        // The editor goes first: its window is a child of this one.
        frame->events.closing(frame->events.user);
        // The timer goes before the window so no tick reaches an owner that has taken its editor
        // down.
        KillTimer(window, FRAME_TIMER_ID);
        DestroyWindow(window);
        return 0;
    case WM_DESTROY:
        PostQuitMessage(0);
        return 0;
    default:
        return frame_handle(frame, message, wparam, lparam)
                   ? 0
                   : DefWindowProcW(window, message, wparam, lparam);
    }
}

// The menu bar: two empty menus, filled each time one opens, so a device plugged in meanwhile
// is there.
HMENU frame_menu_bar(Frame *frame)
{
    HMENU bar = CreateMenu();
    frame->input_menu = CreatePopupMenu();
    frame->output_menu = CreatePopupMenu();
    // Any failure returns null and frame_open gives up before registering the class.
    if (bar == nullptr || frame->input_menu == nullptr || frame->output_menu == nullptr ||
        !AppendMenuW(bar, MF_POPUP, (UINT_PTR)frame->input_menu, L"&Input") ||
        !AppendMenuW(bar, MF_POPUP, (UINT_PTR)frame->output_menu, L"&Output")) {
        return nullptr;
    }
    return bar;
}

} // namespace

bool frame_open(Frame *frame, const FrameEvents *events, int32_t width, int32_t height,
                const wchar_t *input_id, const wchar_t *output_id)
{
    frame->events = *events;
    // swprintf copies at most AUDIO_ID_SIZE units, and null becomes the empty id meaning the
    // default.
    swprintf(frame->input_id, AUDIO_ID_SIZE, L"%ls", input_id != nullptr ? input_id : L"");
    swprintf(frame->output_id, AUDIO_ID_SIZE, L"%ls", output_id != nullptr ? output_id : L"");
    WNDCLASSEXW window_class = {};
    window_class.cbSize = sizeof window_class;
    window_class.lpfnWndProc = frame_proc;
    window_class.hInstance = GetModuleHandleW(nullptr);
    window_class.hIcon = LoadIconW(window_class.hInstance, MAKEINTRESOURCEW(1));
    window_class.hCursor = LoadCursorW(nullptr, MAKEINTRESOURCEW(32512));
    window_class.hbrBackground = (HBRUSH)(COLOR_BTNFACE + 1);
    window_class.lpszClassName = FRAME_CLASS;
    HMENU bar = frame_menu_bar(frame);
    // Registration fails while the class is still registered; frame_close unregisters it, so the
    // frame can be opened again after closing.
    if (bar == nullptr || RegisterClassExW(&window_class) == 0) {
        return false;
    }
    // The status height is added so the page gets width by height; with TRUE, AdjustWindowRect
    // also makes room for the menu bar.
    RECT outer = {0, 0, width, height + FRAME_STATUS_HEIGHT};
    AdjustWindowRect(&outer, WS_OVERLAPPEDWINDOW, TRUE);
    frame->window =
        CreateWindowExW(0, FRAME_CLASS, FRAME_TITLE, WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN,
                        CW_USEDEFAULT, CW_USEDEFAULT, outer.right - outer.left,
                        outer.bottom - outer.top, nullptr, bar, window_class.hInstance, nullptr);
    if (frame->window == nullptr) {
        DestroyMenu(bar);
        return false;
    }
    frame->status = CreateWindowExW(
        0, L"STATIC", L"", WS_CHILD | WS_VISIBLE | SS_LEFTNOWORDWRAP | SS_CENTERIMAGE, 0, 0, 0, 0,
        frame->window, (HMENU)(UINT_PTR)FRAME_STATUS_ID, window_class.hInstance, nullptr);
    SendMessageW(frame->status, WM_SETFONT, (WPARAM)GetStockObject(DEFAULT_GUI_FONT), FALSE);
    SetWindowLongPtrW(frame->window, GWLP_USERDATA, (LONG_PTR)frame);
    frame_layout(frame);
    SetTimer(frame->window, FRAME_TIMER_ID, FRAME_TIMER_MS, nullptr);
    ShowWindow(frame->window, SW_SHOW);
    UpdateWindow(frame->window);
    return true;
}

void frame_set_status(Frame *frame, const wchar_t *text)
{
    SetWindowTextW(frame->status, text);
}

void frame_close(Frame *frame)
{
    audio_free_endpoints(&frame->inputs);
    audio_free_endpoints(&frame->outputs);
    UnregisterClassW(FRAME_CLASS, GetModuleHandleW(nullptr));
}
