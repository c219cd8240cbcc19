// The kuvraV1 messages of the editor page's news feature, served from the news store.
//
// kuvra_handle_message is the editor's module message hook: both module wrappers hand it to
// editor_create. It keeps no state; every request reads or writes the store's files at once
// and answers through editor_send_message. Requests it does not recognise, and requests whose
// folder name is not a plain folder name (store_plain_name), are ignored without a reply.
#pragma once

#include "editor/editor.h"

// [editor UI thread] Serves one module message (UTF-8, without the "m "): init, getNews,
// newSid, syncNews, syncLatest, syncNewsForce, syncLatestForce. Blocks while the store waits
// for its file locks.
void kuvra_handle_message(EditorHost *editor, const char *text);
