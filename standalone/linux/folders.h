// Where the Linux program finds its window's parts: the editor's helper program (torvix-editor)
// and the page's folder (vantle-torvix-overdrive/ holding index.html). They lie beside the
// program in a build tree and the portable archive, and in /usr/lib/torvix-overdrive/ when the
// program is /usr/bin/torvix-overdrive; both are found from the program's own path
// (/proc/self/exe), never from the search path or the current folder.
#pragma once

typedef struct ProgramFolders {
    char *helper_dir; // holds torvix-editor
    char *page_dir;   // holds index.html
} ProgramFolders;

// [main thread] True when both were found; false (nothing kept) when the program's path cannot
// be read or neither place holds an executable helper and a page.
bool program_folders_find(ProgramFolders *folders);

// [main thread] Frees both strings; safe on a zeroed record.
void program_folders_free(ProgramFolders *folders);
