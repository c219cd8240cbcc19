// The settings file's text frame around the state blob, and its load and save over settings_os.h.
#include "standalone/settings.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "plugin/state.h"
#include "standalone/settings_os.h"

// Decoding compares this first line byte for byte, so a file with any other first line is damaged.
static const char settings_magic[] = "torvix-overdrive settings 1\n";

// A settings file is a few hundred bytes; anything past this is not ours and is refused unread.
enum { SETTINGS_FILE_LIMIT = 1 << 16 };

void settings_defaults(Settings *settings)
{
    param_defaults(settings->values);
    settings->width = SETTINGS_DEFAULT_WIDTH;
    settings->height = SETTINGS_DEFAULT_HEIGHT;
}

// For an 800 by 400 window and a 120-byte blob the header is 28 + 15 + 10 = 53 bytes and *size
// becomes 173; *size is written only on success.
uint8_t *settings_encode(const Settings *settings, size_t *size)
{
    size_t blob_size = 0;
    // The rate is informational in the blob; the device's rate is what the engine runs at.
    uint8_t *blob = state_write("standalone", settings->values, 48000.0f, &blob_size);
    if (blob == nullptr)
        return nullptr;
    char head[96];
    int head_size = snprintf(head, sizeof head, "%swindow %d %d\nstate %zu\n", settings_magic,
                             (int)settings->width, (int)settings->height, blob_size);
    // A negative snprintf result leaves no buffer; the blob is freed either way.
    uint8_t *bytes = head_size > 0 ? (uint8_t *)malloc((size_t)head_size + blob_size) : nullptr;
    if (bytes != nullptr) {
        memcpy(bytes, head, (size_t)head_size);
        memcpy(bytes + head_size, blob, blob_size);
        *size = (size_t)head_size + blob_size;
    }
    free(blob);
    return bytes;
}

// A decimal number of 1 to 6 digits at *at followed by the character end; moves past both.
static bool settings_number(const uint8_t *bytes, size_t size, size_t *at, char end, long *number)
{
    size_t i = *at;
    long value = 0;
    // Six digits at most keep the value within 999999; a seventh digit is not end, so the number
    // fails.
    while (i < size && i - *at < 6 && bytes[i] >= '0' && bytes[i] <= '9')
        value = value * 10 + (bytes[i++] - '0');
    // On failure *at and *number stay as they were.
    if (i == *at || i >= size || bytes[i] != (uint8_t)end)
        return false;
    *number = value;
    *at = i + 1;
    return true;
}

// The literal text at *at; moves past it.
static bool settings_literal(const uint8_t *bytes, size_t size, size_t *at, const char *text)
{
    size_t length = strlen(text);
    // This cannot wrap: each parse step leaves *at at most size.
    if (size - *at < length || memcmp(bytes + *at, text, length) != 0)
        return false;
    *at += length;
    return true;
}

// Indexes past the parameter table are dropped.
static void settings_collect(void *context, size_t index, float value)
{
    if (index < PARAM_COUNT)
        ((float *)context)[index] = value;
}

// Both hooks around the collector do nothing: the values go into a local array only this call
// sees.
static void settings_no_lock(void *)
{
}

bool settings_decode(const uint8_t *bytes, size_t size, Settings *settings)
{
    size_t at = 0;
    long width = 0, height = 0, blob_size = 0;
    if (bytes == nullptr || !settings_literal(bytes, size, &at, settings_magic) ||
        !settings_literal(bytes, size, &at, "window ") ||
        !settings_number(bytes, size, &at, ' ', &width) ||
        !settings_number(bytes, size, &at, '\n', &height) ||
        !settings_literal(bytes, size, &at, "state ") ||
        !settings_number(bytes, size, &at, '\n', &blob_size))
        return false;
    // The blob must run exactly to the end of the bytes, so a cut file and trailing bytes are both
    // damaged.
    if (width < SETTINGS_MIN_SIZE || width > SETTINGS_MAX_SIZE || height < SETTINGS_MIN_SIZE ||
        height > SETTINGS_MAX_SIZE || (size_t)blob_size != size - at)
        return false;
    // A scratch array seeded with the defaults leaves settings untouched when the blob is refused,
    // and keeps defaults for parameters the blob lacks.
    float values[PARAM_COUNT];
    param_defaults(values);
    const StateTarget target = {values, settings_no_lock, settings_no_lock, settings_collect};
    if (state_read(bytes + at, (size_t)blob_size, &target) != 0)
        return false;
    for (size_t row = 0; row < PARAM_COUNT; ++row)
        settings->values[row] = (float)param_sanitize(row, (double)values[row]);
    settings->width = (int32_t)width;
    settings->height = (int32_t)height;
    return true;
}

SettingsStatus settings_load(const char *path, Settings *settings)
{
    // Defaults go in first, so every status but SETTINGS_LOADED returns with them, since a failed
    // decode changes nothing.
    settings_defaults(settings);
    if (path == nullptr)
        return SETTINGS_MISSING;
    size_t size = 0;
    bool missing = false;
    uint8_t *bytes = settings_os_read(path, SETTINGS_FILE_LIMIT, &size, &missing);
    // A file that exists but cannot be read or exceeds the limit counts as damaged.
    if (bytes == nullptr)
        return missing ? SETTINGS_MISSING : SETTINGS_DAMAGED;
    bool read = settings_decode(bytes, size, settings);
    free(bytes);
    return read ? SETTINGS_LOADED : SETTINGS_DAMAGED;
}

int settings_save(const char *path, const Settings *settings)
{
    size_t size = 0;
    // A null path fails like a failed encode, with -1 and nothing written.
    uint8_t *bytes = path != nullptr ? settings_encode(settings, &size) : nullptr;
    if (bytes == nullptr)
        return -1;
    int result = settings_os_replace(path, bytes, size);
    free(bytes);
    return result;
}
