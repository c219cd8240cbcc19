// The kuvraV1 requests of the editor page, each served on its own from the news store.
#include "news/protocol.h"

#include <stdlib.h>
#include <string.h>

#include "news/store.h"

static const char SID_FILE[] = "kuvra-system";
static const char NEWS_FILE[] = "kuvra-news";
static const char LATEST_FILE[] = "latest";

// Sends head followed by text; false when the reply cannot be built for lack of memory.
static bool send_reply(EditorHost *editor, const char *head, const char *text)
{
    const char *const parts[] = {head, text, nullptr};
    char *reply = concat_strings(parts);
    if (!reply) {
        return false;
    }
    editor_send_message(editor, reply);
    free(reply);
    return true;
}

// Splits "folder rest" at its first space. The plain folder name goes into name (capacity
// bytes); returns the rest, or null when there is no space or the name is not plain.
static const char *split_folder(const char *argument, char *name, size_t capacity)
{
    const char *space = strchr(argument, ' ');
    size_t length = space ? (size_t)(space - argument) : 0;
    if (!space || length >= capacity) {
        return nullptr;
    }
    memcpy(name, argument, length);
    name[length] = 0;
    return store_plain_name(name) ? space + 1 : nullptr;
}

// Room for any plain name: every UTF-16 unit of it comes from at most 3 UTF-8 bytes.
enum { NAME_BYTES = 3 * STORE_NAME_MAX + 1 };

// Reads the sid, the news and the folder's latest text; -1 (all freed) when one read fails.
static int read_init_texts(const char *folder, char *texts[3])
{
    const char *const sid[] = {SID_FILE, nullptr};
    const char *const news[] = {NEWS_FILE, nullptr};
    const char *const latest[] = {folder, LATEST_FILE, nullptr};
    const char *const *files[] = {sid, news, latest};
    for (int i = 0; i < 3; ++i) {
        if (store_read(files[i], &texts[i]) != 0) {
            for (int j = 0; j < i; ++j) {
                free(texts[j]);
            }
            return -1;
        }
    }
    return 0;
}

static void serve_init(EditorHost *editor, const char *folder)
{
    static const char *const HEADS[3] = {"kuvraV1 initSid ", "kuvraV1 initNews ",
                                         "kuvraV1 initLatest "};
    char *texts[3] = {};
    if (!store_plain_name(folder) || read_init_texts(folder, texts) != 0) {
        return;
    }
    // A reply that cannot be built stops the sequence: the page never sees initDone then.
    bool complete = true;
    for (int i = 0; i < 3; ++i) {
        if (complete && texts[i]) {
            complete = send_reply(editor, HEADS[i], texts[i]);
        }
        free(texts[i]);
    }
    if (complete) {
        editor_send_message(editor, "kuvraV1 initDone ");
    }
}

static void serve_get_news(EditorHost *editor, const char *)
{
    const char *const news[] = {NEWS_FILE, nullptr};
    char *text = nullptr;
    if (store_read(news, &text) == 0) {
        send_reply(editor, "kuvraV1 getNews ", text ? text : "");
        free(text);
    }
}

static void serve_new_sid(EditorHost *, const char *sid)
{
    const char *const file[] = {SID_FILE, nullptr};
    store_write(sid, file);
}

static void serve_sync_news(EditorHost *editor, const char *payload)
{
    store_sync(editor, nullptr, NEWS_FILE, payload, "syncNewsConflict");
}

static void serve_sync_latest(EditorHost *editor, const char *argument)
{
    char folder[NAME_BYTES];
    const char *payload = split_folder(argument, folder, sizeof(folder));
    if (payload) {
        store_sync(editor, folder, LATEST_FILE, payload, "syncLatestConflict");
    }
}

static void serve_sync_news_force(EditorHost *, const char *content)
{
    const char *const file[] = {NEWS_FILE, nullptr};
    store_write(content, file);
}

static void serve_sync_latest_force(EditorHost *, const char *argument)
{
    char folder[NAME_BYTES];
    const char *content = split_folder(argument, folder, sizeof(folder));
    const char *const file[] = {folder, LATEST_FILE, nullptr};
    if (content) {
        store_write(content, file);
    }
}

typedef struct KuvraRequest {
    const char *prefix; // with its trailing space
    void (*serve)(EditorHost *editor, const char *argument);
} KuvraRequest;

// Matched in this order; the first prefix that fits wins.
static const KuvraRequest REQUESTS[] = {
    {"kuvraV1 init ", serve_init},
    {"kuvraV1 getNews ", serve_get_news},
    {"kuvraV1 newSid ", serve_new_sid},
    {"kuvraV1 syncNews ", serve_sync_news},
    {"kuvraV1 syncLatest ", serve_sync_latest},
    {"kuvraV1 syncNewsForce ", serve_sync_news_force},
    {"kuvraV1 syncLatestForce ", serve_sync_latest_force},
};

void kuvra_handle_message(EditorHost *editor, const char *text)
{
    for (const KuvraRequest &request : REQUESTS) {
        size_t length = strlen(request.prefix);
        if (strncmp(text, request.prefix, length) == 0) {
            request.serve(editor, text + length);
            return;
        }
    }
}
