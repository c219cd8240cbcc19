// WASAPI shared mode, event-driven: the endpoints, the two streams and the audio thread.
#include "standalone/windows/wasapi.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <wchar.h>

#include <new>

#include <initguid.h>

#include <audioclient.h>
#include <functiondiscoverykeys_devpkey.h>
#include <mmdeviceapi.h>

#include "standalone/windows/sample_format.h"

namespace {

// How long the audio thread sleeps without an event before it looks at the stop event again,
// and how long audio_close waits for it to end.
const DWORD AUDIO_WAKE_LIMIT_MS = 1000;
// Waiting this long for the thread lets a buffer call already in progress finish after the stop
// event is set.
const DWORD AUDIO_END_LIMIT_MS = 2000;

// One direction's client and what the audio thread needs of it.
struct AudioSide {
    // Null until audio_side_open activates it. audio_side_free releases it on every path,
    // including a failed open.
    IAudioClient *client;
    HANDLE event; // auto-reset, set by the system when a buffer is ready
    SampleLayout layout;
    // Filled by GetBufferSize. On the output side it sizes the engine's blocks and caps every
    // render request.
    UINT32 buffer_frames;
};

// Releases the object and nulls the pointer, so it can be called on members that were never set or
// were already released.
template <typename T> void audio_release(T **object)
{
    if (*object != nullptr) {
        (*object)->Release();
        *object = nullptr;
    }
}

} // namespace

// audio_open creates it value-initialised with new (std::nothrow), so every pointer and handle
// starts null and audio_stream_free can skip whatever was never made. After audio_start, only the
// audio thread touches the ring and the blocks.
struct AudioStream {
    AudioSide input;
    AudioSide output;
    IAudioCaptureClient *capture;
    IAudioRenderClient *render;
    HANDLE stop;
    HANDLE thread;
    // The captured mono samples waiting for the render side: a ring of ring_size samples.
    float *ring;
    uint32_t ring_size;
    // The index of the oldest waiting sample. New samples go at (ring_read + ring_count) %
    // ring_size, and ring_count never exceeds ring_size.
    uint32_t ring_read;
    uint32_t ring_count;
    // Each has output.buffer_frames samples, because audio_give_output never asks for more than
    // buffer_frames minus the padding.
    float *block_in; // one render buffer's worth each
    float *block_out;
    // Set by audio_start before the thread exists, and called once for each render event that
    // finds room.
    AudioBlock block;
    void *user;
    HWND window;
    UINT message;
    // Posted with the failure code so that program_audio_failed can ignore reports from a stream
    // it has already replaced.
    WPARAM tag;
};

namespace {

// ---- Endpoints ---------------------------------------------------------------------------------

IMMDeviceEnumerator *audio_enumerator(HRESULT *code)
{
    // The HRESULT goes to the caller's status, so a failure here shows its error code in the
    // status line.
    IMMDeviceEnumerator *enumerator = nullptr;
    *code = CoCreateInstance(__uuidof(MMDeviceEnumerator), nullptr, CLSCTX_ALL,
                             __uuidof(IMMDeviceEnumerator), (void **)&enumerator);
    return SUCCEEDED(*code) ? enumerator : nullptr;
}

// The endpoint's friendly name, or the fallback when it has none.
void audio_endpoint_name(IMMDevice *device, const wchar_t *fallback, wchar_t *name)
{
    // Starting from the fallback means every early return below still leaves a name.
    swprintf(name, AUDIO_NAME_SIZE, L"%ls", fallback);
    IPropertyStore *store = nullptr;
    if (FAILED(device->OpenPropertyStore(STGM_READ, &store))) {
        return;
    }
    PROPVARIANT value;
    PropVariantInit(&value);
    // The type is checked before pwszVal is read, because a property of another type would not
    // hold a string pointer there.
    if (SUCCEEDED(store->GetValue(PKEY_Device_FriendlyName, &value)) && value.vt == VT_LPWSTR &&
        value.pwszVal != nullptr) {
        swprintf(name, AUDIO_NAME_SIZE, L"%ls", value.pwszVal);
    }
    // Frees whatever GetValue stored. PropVariantInit made this harmless when nothing was stored.
    PropVariantClear(&value);
    store->Release();
}

// Fills one entry; false when the endpoint has no id that fits.
bool audio_endpoint_read(IMMDevice *device, AudioEndpoint *entry)
{
    wchar_t *id = nullptr;
    if (FAILED(device->GetId(&id)) || id == nullptr) {
        return false;
    }
    // An id that does not fit is skipped rather than cut short, since a shortened id would name no
    // endpoint for GetDevice.
    bool fits = wcslen(id) < AUDIO_ID_SIZE;
    if (fits) {
        wcscpy(entry->id, id);
        // The id doubles as the fallback name when the endpoint has no friendly name.
        audio_endpoint_name(device, id, entry->name);
    }
    CoTaskMemFree(id);
    return fits;
}

// The chosen endpoint, or the default one for an empty id; null when it is not there.
IMMDevice *audio_endpoint(IMMDeviceEnumerator *enumerator, EDataFlow flow, const wchar_t *id)
{
    IMMDevice *device = nullptr;
    // A null or empty id asks for the system's default console endpoint of that flow.
    HRESULT code = id != nullptr && id[0] != L'\0'
                       ? enumerator->GetDevice(id, &device)
                       : enumerator->GetDefaultAudioEndpoint(flow, eConsole, &device);
    if (FAILED(code)) {
        return nullptr;
    }
    DWORD state = 0;
    // An endpoint that exists but is not active counts as missing, so audio_open reports no input
    // or no output rather than a failure.
    if (FAILED(device->GetState(&state)) || state != DEVICE_STATE_ACTIVE) {
        device->Release();
        return nullptr;
    }
    return device;
}

// ---- Opening -----------------------------------------------------------------------------------

// Activates one side's client in shared mode with event delivery at the device's own period.
AudioResult audio_side_open(IMMDevice *device, AudioSide *side, HRESULT *code)
{
    *code = device->Activate(__uuidof(IAudioClient), CLSCTX_ALL, nullptr, (void **)&side->client);
    if (FAILED(*code)) {
        return AUDIO_FAILED;
    }
    WAVEFORMATEX *format = nullptr;
    *code = side->client->GetMixFormat(&format);
    if (FAILED(*code)) {
        return AUDIO_FAILED;
    }
    bool readable = sample_layout_from(format, &side->layout);
    REFERENCE_TIME period = 0;
    if (readable) {
        *code = side->client->GetDevicePeriod(&period, nullptr);
    }
    // Initialising with the mix format itself means the shared engine needs no conversion. The
    // buffer duration is one device period, and the periodicity is 0 as shared mode requires.
    if (readable && SUCCEEDED(*code)) {
        *code =
            side->client->Initialize(AUDCLNT_SHAREMODE_SHARED, AUDCLNT_STREAMFLAGS_EVENTCALLBACK,
                                     period, 0, format, nullptr);
    }
    CoTaskMemFree(format);
    // A refused format takes priority over the error code, which still holds whatever the last
    // call left.
    if (!readable) {
        return AUDIO_FORMAT;
    }
    // An auto-reset event: each signal wakes the audio thread once.
    side->event = SUCCEEDED(*code) ? CreateEventW(nullptr, FALSE, FALSE, nullptr) : nullptr;
    if (side->event == nullptr) {
        *code = FAILED(*code) ? *code : HRESULT_FROM_WIN32(GetLastError());
        return AUDIO_FAILED;
    }
    *code = side->client->SetEventHandle(side->event);
    if (SUCCEEDED(*code)) {
        *code = side->client->GetBufferSize(&side->buffer_frames);
    }
    return SUCCEEDED(*code) ? AUDIO_OK : AUDIO_FAILED;
}

// The ring holds a capture buffer and two render buffers: enough for packets of any size the
// two sides agree on, without letting latency grow past that when their clocks drift.
bool audio_buffers_make(AudioStream *stream)
{
    uint32_t frames = stream->output.buffer_frames;
    // For example, 480-frame buffers on both sides give a ring of 480 + 2 * 480 = 1440 samples and
    // blocks of 480.
    stream->ring_size = stream->input.buffer_frames + 2 * frames;
    stream->ring = (float *)calloc(stream->ring_size, sizeof(float));
    stream->block_in = (float *)calloc(frames, sizeof(float));
    stream->block_out = (float *)calloc(frames, sizeof(float));
    return stream->ring != nullptr && stream->block_in != nullptr && stream->block_out != nullptr;
}

// Both sides on their endpoints, then their services and buffers.
AudioResult audio_stream_prepare(AudioStream *stream, IMMDevice *input, IMMDevice *output,
                                 AudioStatus *status)
{
    // The output is opened first, so when both sides would fail, the status code is the output's
    // error.
    AudioResult result = audio_side_open(output, &stream->output, &status->code);
    if (result == AUDIO_OK) {
        result = audio_side_open(input, &stream->input, &status->code);
    }
    if (result != AUDIO_OK) {
        return result;
    }
    status->input_rate = stream->input.layout.sample_rate;
    status->output_rate = stream->output.layout.sample_rate;
    // Nothing here resamples. For example, a 44100 Hz input with a 48000 Hz output stops here with
    // both rates in the status.
    if (status->input_rate != status->output_rate) {
        return AUDIO_RATES_DIFFER;
    }
    status->code =
        stream->input.client->GetService(__uuidof(IAudioCaptureClient), (void **)&stream->capture);
    if (SUCCEEDED(status->code)) {
        status->code = stream->output.client->GetService(__uuidof(IAudioRenderClient),
                                                         (void **)&stream->render);
    }
    if (FAILED(status->code)) {
        return AUDIO_FAILED;
    }
    if (!audio_buffers_make(stream)) {
        status->code = E_OUTOFMEMORY;
        return AUDIO_FAILED;
    }
    return AUDIO_OK;
}

void audio_side_free(AudioSide *side)
{
    audio_release(&side->client);
    if (side->event != nullptr) {
        CloseHandle(side->event);
    }
}

void audio_stream_free(AudioStream *stream)
{
    // The capture and render services go before the clients they came from.
    audio_release(&stream->capture);
    audio_release(&stream->render);
    audio_side_free(&stream->input);
    audio_side_free(&stream->output);
    if (stream->stop != nullptr) {
        CloseHandle(stream->stop);
    }
    free(stream->ring);
    free(stream->block_in);
    free(stream->block_out);
    delete stream;
}

// ---- The audio thread --------------------------------------------------------------------------

// Appends captured frames to the ring as mono; what does not fit is dropped (the capture clock
// running ahead of the render clock: latency stays bounded).
void audio_ring_push(AudioStream *stream, const BYTE *data, UINT32 frames, bool silent)
{
    // For example, with ring_size 1440, a count of 1400 and a 480-frame packet, the room is 40, so
    // 40 frames are kept and 440 are dropped.
    uint32_t room = stream->ring_size - stream->ring_count;
    uint32_t kept = frames < room ? frames : room;
    uint32_t done = 0;
    while (done < kept) {
        // A run stops at the array's end, so the loop takes at most two passes. For example, with
        // size 1440, read 1000, count 300 and 480 frames, it writes 140 samples at 1300, then 340
        // at 0.
        uint32_t at = (stream->ring_read + stream->ring_count) % stream->ring_size;
        uint32_t run = stream->ring_size - at;
        run = run < kept - done ? run : kept - done;
        // A packet flagged silent is written as zeros, without its bytes being read.
        if (silent) {
            memset(stream->ring + at, 0, run * sizeof(float));
        } else {
            sample_read_mono(&stream->input.layout,
                             data + done * stream->input.layout.bytes_per_frame, run,
                             stream->ring + at);
        }
        stream->ring_count += run;
        done += run;
    }
}

// Takes frames from the ring into the block; input that has not come yet is silence.
void audio_ring_pop(AudioStream *stream, float *block, uint32_t frames)
{
    // On an underrun, what the ring lacks is zero-filled. For example, 480 frames asked with 100
    // waiting give 100 samples, then 380 zeros.
    uint32_t taken = frames < stream->ring_count ? frames : stream->ring_count;
    for (uint32_t i = 0; i < taken; ++i) {
        block[i] = stream->ring[stream->ring_read];
        stream->ring_read = (stream->ring_read + 1) % stream->ring_size;
    }
    stream->ring_count -= taken;
    memset(block + taken, 0, (frames - taken) * sizeof(float));
}

// [audio thread] Every packet the capture side holds, into the ring.
HRESULT audio_take_input(AudioStream *stream)
{
    UINT32 packet = 0;
    HRESULT code = stream->capture->GetNextPacketSize(&packet);
    // Drains every packet waiting, since one auto-reset signal can stand for several.
    while (SUCCEEDED(code) && packet > 0) {
        BYTE *data = nullptr;
        UINT32 frames = 0;
        DWORD flags = 0;
        code = stream->capture->GetBuffer(&data, &frames, &flags, nullptr, nullptr);
        if (FAILED(code)) {
            return code;
        }
        audio_ring_push(stream, data, frames, (flags & AUDCLNT_BUFFERFLAGS_SILENT) != 0);
        // Releases the whole packet even when the ring dropped part of it, so the capture buffer
        // never stalls.
        code = stream->capture->ReleaseBuffer(frames);
        if (SUCCEEDED(code)) {
            code = stream->capture->GetNextPacketSize(&packet);
        }
    }
    return code;
}

// [audio thread] Fills whatever room the render buffer has with one block of the engine.
HRESULT audio_give_output(AudioStream *stream)
{
    UINT32 padding = 0;
    HRESULT code = stream->output.client->GetCurrentPadding(&padding);
    // Padding is the count of frames still queued. A full buffer leaves nothing to write and
    // returns the code unchanged, which is S_OK.
    if (FAILED(code) || padding >= stream->output.buffer_frames) {
        return code;
    }
    UINT32 frames = stream->output.buffer_frames - padding;
    audio_ring_pop(stream, stream->block_in, frames);
    // The engine runs before GetBuffer, so the render buffer is held only for the conversion.
    stream->block(stream->user, stream->block_in, stream->block_out, frames);
    BYTE *data = nullptr;
    code = stream->render->GetBuffer(frames, &data);
    if (FAILED(code)) {
        return code;
    }
    sample_write_mono(&stream->output.layout, stream->block_out, frames, data);
    return stream->render->ReleaseBuffer(frames, 0);
}

// [audio thread] Waits for the events until stop, or until a call fails, which it reports.
void audio_loop(AudioStream *stream)
{
    // Stop comes first because WaitForMultipleObjects reports the lowest signalled index, so a set
    // stop event wins over waiting buffers.
    HANDLE events[3] = {stream->stop, stream->input.event, stream->output.event};
    for (;;) {
        DWORD woke = WaitForMultipleObjects(3, events, FALSE, AUDIO_WAKE_LIMIT_MS);
        HRESULT code = S_OK;
        // A timeout matches no branch, leaves code at S_OK, and waits again. WAIT_FAILED ends the
        // loop without posting anything.
        if (woke == WAIT_OBJECT_0 || woke == WAIT_FAILED) {
            return;
        } else if (woke == WAIT_OBJECT_0 + 1) {
            code = audio_take_input(stream);
        } else if (woke == WAIT_OBJECT_0 + 2) {
            code = audio_give_output(stream);
        }
        if (FAILED(code)) {
            // The tag and the HRESULT travel in wParam and lParam. After posting, the thread ends,
            // and the main thread closes the stream.
            PostMessageW(stream->window, stream->message, stream->tag, (LPARAM)code);
            return;
        }
    }
}

typedef HANDLE(WINAPI *AvSetFn)(LPCWSTR, LPDWORD);
typedef BOOL(WINAPI *AvRevertFn)(HANDLE);

// [audio thread] The thread's whole life: the scheduler class (when the system has it), COM for
// this thread, the loop.
DWORD WINAPI audio_thread(void *argument)
{
    AudioStream *stream = (AudioStream *)argument;
    // avrt.dll is looked up at run time, so a system without it still plays, falling back to
    // time-critical priority.
    HMODULE avrt = LoadLibraryW(L"avrt.dll");
    AvSetFn set =
        avrt ? (AvSetFn)(void *)GetProcAddress(avrt, "AvSetMmThreadCharacteristicsW") : nullptr;
    AvRevertFn revert =
        avrt ? (AvRevertFn)(void *)GetProcAddress(avrt, "AvRevertMmThreadCharacteristics")
             : nullptr;
    DWORD task = 0;
    HANDLE mmcss = set != nullptr && revert != nullptr ? set(L"Pro Audio", &task) : nullptr;
    if (mmcss == nullptr) {
        SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_TIME_CRITICAL);
    }
    // Each thread must join COM itself. CoUninitialize is called only when this call succeeded.
    HRESULT com = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    audio_loop(stream);
    if (SUCCEEDED(com)) {
        CoUninitialize();
    }
    if (mmcss != nullptr) {
        revert(mmcss);
    }
    if (avrt != nullptr) {
        FreeLibrary(avrt);
    }
    return 0;
}

// The render buffer starts full of silence, so the first event asks for one period, not all.
HRESULT audio_prefill(AudioStream *stream)
{
    BYTE *data = nullptr;
    // Called before the output client starts, so the prefill fills the entire buffer.
    HRESULT code = stream->render->GetBuffer(stream->output.buffer_frames, &data);
    if (SUCCEEDED(code)) {
        code =
            stream->render->ReleaseBuffer(stream->output.buffer_frames, AUDCLNT_BUFFERFLAGS_SILENT);
    }
    return code;
}

} // namespace

// ---- Entry points ------------------------------------------------------------------------------

void audio_list_endpoints(bool capture, AudioEndpointList *list)
{
    // The list is left empty on every failure path, so the caller can always free it.
    list->items = nullptr;
    list->count = 0;
    HRESULT code;
    IMMDeviceEnumerator *enumerator = audio_enumerator(&code);
    IMMDeviceCollection *collection = nullptr;
    UINT count = 0;
    if (enumerator == nullptr ||
        FAILED(enumerator->EnumAudioEndpoints(capture ? eCapture : eRender, DEVICE_STATE_ACTIVE,
                                              &collection)) ||
        FAILED(collection->GetCount(&count)) || count == 0 ||
        (list->items = (AudioEndpoint *)calloc(count, sizeof(AudioEndpoint))) == nullptr) {
        audio_release(&collection);
        audio_release(&enumerator);
        return;
    }
    for (UINT i = 0; i < count; ++i) {
        IMMDevice *device = nullptr;
        if (SUCCEEDED(collection->Item(i, &device))) {
            // Unreadable endpoints are skipped without a gap, so count can end below the
            // allocation.
            list->count += audio_endpoint_read(device, &list->items[list->count]) ? 1 : 0;
            device->Release();
        }
    }
    collection->Release();
    enumerator->Release();
}

void audio_free_endpoints(AudioEndpointList *list)
{
    // Leaves the list empty, so a second call frees nothing.
    free(list->items);
    list->items = nullptr;
    list->count = 0;
}

AudioResult audio_open(const AudioRequest *request, AudioStream **stream, AudioStatus *status)
{
    *stream = nullptr;
    // The status starts zeroed, with empty names and zero rates, until each step fills its part.
    memset(status, 0, sizeof *status);
    IMMDeviceEnumerator *enumerator = audio_enumerator(&status->code);
    IMMDevice *output =
        enumerator ? audio_endpoint(enumerator, eRender, request->output_id) : nullptr;
    IMMDevice *input =
        enumerator ? audio_endpoint(enumerator, eCapture, request->input_id) : nullptr;
    // The output is checked first, so with both sides missing, the status says the output is
    // missing.
    AudioResult result = output == nullptr  ? AUDIO_NO_OUTPUT
                         : input == nullptr ? AUDIO_NO_INPUT
                                            : AUDIO_OK;
    AudioStream *opened = nullptr;
    if (result == AUDIO_OK) {
        // The names are filled before prepare, so a failure status still names both devices.
        audio_endpoint_name(input, L"an unnamed input", status->input_name);
        audio_endpoint_name(output, L"an unnamed output", status->output_name);
        opened = new (std::nothrow) AudioStream();
        result =
            opened != nullptr ? audio_stream_prepare(opened, input, output, status) : AUDIO_FAILED;
    }
    audio_release(&input);
    audio_release(&output);
    audio_release(&enumerator);
    if (result != AUDIO_OK) {
        // On every failure, the caller gets a null stream, and the partial stream is freed here.
        if (opened != nullptr) {
            audio_stream_free(opened);
        }
        status->result = result;
        return result;
    }
    opened->window = request->window;
    opened->message = request->message;
    opened->tag = request->tag;
    *stream = opened;
    status->result = AUDIO_OK;
    return AUDIO_OK;
}

uint32_t audio_sample_rate(const AudioStream *stream)
{
    // The output's rate also serves for the input, since audio_stream_prepare refused streams
    // whose rates differ.
    return stream->output.layout.sample_rate;
}

uint32_t audio_block_limit(const AudioStream *stream)
{
    // The largest block the callback receives, because each render request is the buffer size
    // minus the padding.
    return stream->output.buffer_frames;
}

bool audio_start(AudioStream *stream, AudioBlock block, void *user, HRESULT *code)
{
    stream->block = block;
    stream->user = user;
    // A manual-reset event, so once set it stays signalled for every later wait.
    stream->stop = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    *code = stream->stop != nullptr ? audio_prefill(stream) : HRESULT_FROM_WIN32(GetLastError());
    if (SUCCEEDED(*code)) {
        *code = stream->output.client->Start();
    }
    // The output starts before the input, and the thread is created only after both are running.
    // On failure, no thread exists, and audio_close skips the wait.
    if (SUCCEEDED(*code)) {
        *code = stream->input.client->Start();
    }
    if (SUCCEEDED(*code)) {
        stream->thread = CreateThread(nullptr, 0, audio_thread, stream, 0, nullptr);
        *code = stream->thread != nullptr ? S_OK : HRESULT_FROM_WIN32(GetLastError());
    }
    return SUCCEEDED(*code);
}

void audio_close(AudioStream *stream)
{
    if (stream == nullptr) {
        return;
    }
    if (stream->thread != nullptr) {
        SetEvent(stream->stop);
        // If the thread is still busy after AUDIO_END_LIMIT_MS, the stream is left as it is.
        DWORD ended = WaitForSingleObject(stream->thread, AUDIO_END_LIMIT_MS);
        CloseHandle(stream->thread);
        if (ended != WAIT_OBJECT_0) {
            return; // still inside a buffer call: leak the stream rather than free it under it
        }
    }
    // The clients are stopped before audio_stream_free releases them.
    if (stream->input.client != nullptr) {
        stream->input.client->Stop();
    }
    if (stream->output.client != nullptr) {
        stream->output.client->Stop();
    }
    audio_stream_free(stream);
}

void audio_describe(const AudioStatus *status, wchar_t *text, size_t size)
{
    switch (status->result) {
    case AUDIO_OK:
        // The output rate is shown alone, because it equals the input rate whenever the result is
        // AUDIO_OK.
        swprintf(text, size, L"Playing at %u Hz from %ls to %ls.", status->output_rate,
                 status->input_name, status->output_name);
        break;
    case AUDIO_NO_OUTPUT:
        swprintf(text, size,
                 L"No audio output device was found: connect one, then choose it "
                 L"in the Output menu.");
        break;
    case AUDIO_NO_INPUT:
        swprintf(text, size,
                 L"No audio input device was found: connect one, then choose it "
                 L"in the Input menu.");
        break;
    case AUDIO_RATES_DIFFER:
        swprintf(text, size,
                 L"The input runs at %u Hz and the output at %u Hz: set both to the "
                 L"same rate in the Windows sound settings.",
                 status->input_rate, status->output_rate);
        break;
    case AUDIO_FORMAT:
        swprintf(text, size,
                 L"The device's shared format is not float or 16-, 24- or 32-bit "
                 L"samples, which is what this program plays.");
        break;
    case AUDIO_FAILED:
        // The HRESULT is shown as eight hex digits.
        swprintf(text, size, L"The audio devices could not be opened (error 0x%08lX).",
                 (unsigned long)status->code);
        break;
    case AUDIO_LOST:
        swprintf(text, size,
                 L"The audio device stopped (error 0x%08lX): choose one in the "
                 L"Input or Output menu.",
                 (unsigned long)status->code);
        break;
    }
}
