#include "tests/news/recorder.h"

// [the calling thread] Stands in for the editor library's function in tests and the worker.
void editor_send_message(EditorHost *editor, const char *text)
{
    reinterpret_cast<SentMessages *>(editor)->texts.push_back(text);
}
