// The two folders the editor needs, set when the module is loaded: the one holding the module
// file and the bundle's Resources folder. The module file sits one level below the bundle's
// Contents folder (Contents/<architecture>/), so Resources is a sibling of the module's folder.
// Both are UTF-8 on every platform.
#pragma once

// Null outside the span between module load and unload.
const char *vst3_module_directory(void);
const char *vst3_resources_directory(void);

// [loader] Takes the module's full file name (modified in place) and sets both folders; -1 when
// memory runs out, with nothing kept.
int vst3_folders_set(char *module_path);

// [loader] Forgets both folders.
void vst3_folders_free(void);
