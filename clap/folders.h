// The folders the editor needs, set when the host initialises the module with the module file's
// path: the one holding the .clap file (where the Linux editor's helper and the WebView2 loader
// go) and the page's folder beside it, named after the module.
#pragma once

// Null outside the span between init and deinit.
const char *clap_module_directory(void);
const char *clap_resources_directory(void);

// [main thread] Sets both from the module file's path; false when memory runs out or the path
// has no folder, with nothing kept.
bool clap_folders_set(const char *module_path);

// [main thread] Forgets both folders.
void clap_folders_free(void);
