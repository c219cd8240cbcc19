/*
 * Builds and parses VST 3 preset files byte by byte. preset_file_write lays out the 48-byte
 * header, then the chunks' data back to back, then a chunk list whose offsets it counts from the
 * end of the header. preset_file_for_values feeds it three chunks: a state blob, an empty
 * controller chunk and the XML from preset_file_meta_info. On reading, preset_file_chunk checks
 * the header, the list and every entry against the buffer's size before it points into the buffer.
 * preset_file_values then hands the "Comp" chunk to state_read with a sink that collects sanitized
 * values.
 */
#include "presets/preset_file.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "plugin/state.h"
#include "presets/identity.h"

// Turns the four arguments PRESET_PROCESSOR_CLASS_WORDS supplies into a brace list that
// initializes the words array.
#define PRESET_WORDS_AS_LIST(l1, l2, l3, l4)                                                       \
    {                                                                                              \
        l1, l2, l3, l4                                                                             \
    }

void preset_file_class_id(char text[PRESET_FILE_CLASS_ID_SIZE + 1])
{
    static const uint32_t words[4] = PRESET_PROCESSOR_CLASS_WORDS(PRESET_WORDS_AS_LIST);
    // Each word is printed as eight upper-case hex digits, and 4 × 8 = 32 digits plus the
    // terminator fill the buffer exactly.
    snprintf(text, PRESET_FILE_CLASS_ID_SIZE + 1, "%08X%08X%08X%08X", (unsigned)words[0],
             (unsigned)words[1], (unsigned)words[2], (unsigned)words[3]);
}

// ---- Writing ------------------------------------------------------------------------------------

static uint8_t *put_le(uint8_t *at, uint64_t value, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        *at++ = (uint8_t)(value >> (8 * i));
    return at;
}

static uint8_t *put_bytes(uint8_t *at, const void *data, size_t size)
{
    // memcpy is skipped for size 0, so the empty "Cont" chunk's null data pointer is never passed
    // to it.
    if (size != 0)
        memcpy(at, data, size);
    return at + size;
}

uint8_t *preset_file_write(const char class_id[PRESET_FILE_CLASS_ID_SIZE],
                           const PresetChunk *chunks, size_t count, size_t *size)
{
    size_t data = 0;
    for (size_t i = 0; i < count; ++i)
        data += chunks[i].size;
    // The list holds "List", a 4-byte count, then 20 bytes per chunk: a 4-byte id, an 8-byte
    // offset and an 8-byte size. Three chunks give 8 + 60 = 68 bytes.
    const size_t list_size = 4 + 4 + 20 * count;
    size_t total = PRESET_FILE_HEADER_SIZE + data + list_size;
    uint8_t *file = (uint8_t *)malloc(total);
    if (file == nullptr)
        return nullptr;
    uint8_t *at = put_bytes(file, "VST3", 4);
    at = put_le(at, PRESET_FILE_VERSION, 4);
    at = put_bytes(at, class_id, PRESET_FILE_CLASS_ID_SIZE);
    // This header field is the list's offset: 48 header bytes plus every chunk's data.
    at = put_le(at, PRESET_FILE_HEADER_SIZE + data, 8); // the chunk list follows the data
    for (size_t i = 0; i < count; ++i)
        at = put_bytes(at, chunks[i].data, chunks[i].size);
    at = put_bytes(at, "List", 4);
    at = put_le(at, count, 4);
    // Offsets start right after the 48-byte header and advance by each chunk's size, matching the
    // order the data was copied in. A 100-byte "Comp" followed by an empty "Cont" puts "Comp" at
    // 48, "Cont" at 148 and "Info" also at 148.
    uint64_t offset = PRESET_FILE_HEADER_SIZE;
    for (size_t i = 0; i < count; ++i) {
        at = put_bytes(at, chunks[i].id, 4);
        at = put_le(at, offset, 8);
        at = put_le(at, chunks[i].size, 8);
        offset += chunks[i].size;
    }
    *size = total;
    return file;
}

// Appends text to out (which has room), with XML's special characters as references.
static size_t put_escaped(char *out, const char *text)
{
    // The function returns the number of bytes written and writes no terminator; the caller places
    // the text that follows.
    size_t at = 0;
    for (; *text != '\0'; ++text) {
        const char *reference = *text == '&'    ? "&amp;"
                                : *text == '<'  ? "&lt;"
                                : *text == '>'  ? "&gt;"
                                : *text == '"'  ? "&quot;"
                                : *text == '\'' ? "&apos;"
                                                : nullptr;
        if (reference != nullptr) {
            memcpy(out + at, reference, strlen(reference));
            at += strlen(reference);
        } else {
            out[at++] = *text;
        }
    }
    return at;
}

char *preset_file_meta_info(const char *plugin_name, const char *category, const char *preset_name)
{
    static const char head[] = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<MetaInfo>\n";
    static const char tail[] = "</MetaInfo>\n";
    static const char open[] = "\t<Attr id=\"";
    static const char middle[] = "\" value=\"";
    static const char close[] = "\" type=\"string\" flags=\"writeProtected\"/>\n";
    const char *const attributes[4][2] = {{"MediaType", "VstPreset"},
                                          {"PlugInName", plugin_name},
                                          {"PlugInCategory", category},
                                          {"Name", preset_name}};
    // Each sizeof counts its literal's terminator, which leaves spare bytes. A value is given six
    // bytes per input byte because "&quot;" is the longest reference it can become. The attribute
    // names are counted at their plain length, since none of them contains a special character.
    size_t room = sizeof head + sizeof tail;
    for (const auto &attribute : attributes)
        room += sizeof open + sizeof middle + sizeof close + strlen(attribute[0]) +
                6 * strlen(attribute[1]); // "&quot;" is the longest reference
    char *xml = (char *)malloc(room);
    if (xml == nullptr)
        return nullptr;
    memcpy(xml, head, sizeof head - 1);
    size_t at = sizeof head - 1;
    for (const auto &attribute : attributes) {
        memcpy(xml + at, open, sizeof open - 1);
        at += sizeof open - 1;
        at += put_escaped(xml + at, attribute[0]);
        memcpy(xml + at, middle, sizeof middle - 1);
        at += sizeof middle - 1;
        at += put_escaped(xml + at, attribute[1]);
        memcpy(xml + at, close, sizeof close - 1);
        at += sizeof close - 1;
    }
    // sizeof tail includes its NUL, which ends the string.
    memcpy(xml + at, tail, sizeof tail);
    return xml;
}

uint8_t *preset_file_for_values(const float values[PARAM_COUNT], const char *name, size_t *size)
{
    size_t blob_size = 0;
    // A preset belongs to no sample rate: the state records none.
    uint8_t *blob = state_write("vst3", values, 0.0f, &blob_size);
    char *meta = preset_file_meta_info(PRESET_PLUGIN_NAME, PRESET_PLUGIN_CATEGORY, name);
    uint8_t *file = nullptr;
    if (blob != nullptr && meta != nullptr) {
        // This order fixes the file's layout: "Comp", then "Cont", then "Info".
        const PresetChunk chunks[3] = {{{'C', 'o', 'm', 'p'}, blob, blob_size},
                                       {{'C', 'o', 'n', 't'}, nullptr, 0},
                                       {{'I', 'n', 'f', 'o'}, (const uint8_t *)meta, strlen(meta)}};
        char class_id[PRESET_FILE_CLASS_ID_SIZE + 1];
        preset_file_class_id(class_id);
        file = preset_file_write(class_id, chunks, 3, size);
    }
    // free ignores null, so this single exit releases whatever was allocated, whichever step
    // failed.
    free(blob);
    free(meta);
    return file;
}

// ---- Reading ------------------------------------------------------------------------------------

static uint64_t get_le(const uint8_t *at, int bytes)
{
    // This reads a little-endian number, the byte order put_le writes.
    uint64_t value = 0;
    for (int i = 0; i < bytes; ++i)
        value |= (uint64_t)at[i] << (8 * i);
    return value;
}

// Hex digits compared without regard to case: hosts print the identifier in upper case, but a
// file written by hand may not.
static bool same_class(const uint8_t *field, const char class_id[PRESET_FILE_CLASS_ID_SIZE])
{
    for (int i = 0; i < PRESET_FILE_CLASS_ID_SIZE; ++i) {
        char a = (char)field[i], b = class_id[i];
        // Only a to f are folded on each side, so every other byte must match exactly.
        if (a >= 'a' && a <= 'f')
            a = (char)(a - 'a' + 'A');
        if (b >= 'a' && b <= 'f')
            b = (char)(b - 'a' + 'A');
        if (a != b)
            return false;
    }
    return true;
}

bool preset_file_chunk(const uint8_t *bytes, size_t size,
                       const char class_id[PRESET_FILE_CLASS_ID_SIZE], const char id[4],
                       PresetChunk *chunk)
{
    // A version of 0 is refused and any later version is accepted. size >= 48 makes the reads at
    // offsets 4, 8 and 40 stay inside the buffer.
    if (bytes == nullptr || size < PRESET_FILE_HEADER_SIZE || memcmp(bytes, "VST3", 4) != 0 ||
        get_le(bytes + 4, 4) < 1 || !same_class(bytes + 8, class_id))
        return false;
    // Every number below is checked against the file's length before it is used.
    uint64_t list = get_le(bytes + 40, 8);
    // list <= size - 8 keeps the "List" tag and its count inside the buffer. size is at least 48
    // here, so the subtraction cannot wrap.
    if (list < PRESET_FILE_HEADER_SIZE || list > size - 8 || memcmp(bytes + list, "List", 4) != 0)
        return false;
    uint64_t count = get_le(bytes + list + 4, 4);
    // Dividing the room instead of multiplying count by 20 avoids overflow. With 60 bytes after
    // the list's 8-byte head, at most 3 entries pass.
    if (count > (size - list - 8) / 20)
        return false;
    // The whole list must lie inside the data, not only the entry asked for: a file with any
    // entry out of place was not written whole.
    bool found = false;
    for (uint64_t i = 0; i < count; ++i) {
        const uint8_t *entry = bytes + list + 8 + 20 * i;
        uint64_t offset = get_le(entry + 4, 8), length = get_le(entry + 12, 8);
        // offset <= list is tested before list - offset is computed, so that subtraction cannot
        // wrap, and the comparison never forms offset + length. Every chunk must end at or before
        // the list.
        if (offset < PRESET_FILE_HEADER_SIZE || offset > list || length > list - offset)
            return false;
        // The first entry with the id wins; later duplicates are still bounds-checked but never
        // returned.
        if (!found && memcmp(entry, id, 4) == 0) {
            memcpy(chunk->id, id, 4);
            chunk->data = bytes + offset;
            chunk->size = (size_t)length;
            found = true;
        }
    }
    return found;
}

// Collects the values state_read reports, one slot per parameter.
typedef struct ValueSink {
    float values[PARAM_COUNT];
} ValueSink;

static void sink_nothing(void *)
{
}

static void sink_set(void *context, size_t index, float value)
{
    // The blob lets values out of range pass for the target to clamp, as an instance does.
    if (index < PARAM_COUNT)
        ((ValueSink *)context)->values[index] = (float)param_sanitize(index, (double)value);
}

int preset_file_values(const uint8_t *bytes, size_t size, float values[PARAM_COUNT])
{
    char class_id[PRESET_FILE_CLASS_ID_SIZE + 1];
    preset_file_class_id(class_id);
    PresetChunk component;
    // The size limit is tested first, so an oversized buffer is refused before any parsing. An
    // empty "Comp" chunk counts as no preset.
    if (size > PRESET_FILE_LIMIT || !preset_file_chunk(bytes, size, class_id, "Comp", &component) ||
        component.size == 0)
        return -1;
    // The sink is zeroed, so a parameter the blob never reports reads as 0 in the result.
    ValueSink sink = {};
    // Only the per-value callback gathers anything; the other two slots get sink_nothing.
    const StateTarget target = {&sink, sink_nothing, sink_nothing, sink_set};
    if (state_read(component.data, component.size, &target) != 0)
        return -1;
    // values is written only here, after state_read succeeds, so on any failure the caller's array
    // stays untouched.
    memcpy(values, sink.values, sizeof sink.values);
    return 0;
}
