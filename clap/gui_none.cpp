// A build without the editor: no editor extensions, and the host keeps its generic controls.
#include "clap/plugin.h"

const clap_plugin_gui_t *const clap_gui = nullptr;
const clap_plugin_posix_fd_support_t *const clap_posix_fd_support = nullptr;
const clap_plugin_timer_support_t *const clap_timer_support = nullptr;

void clap_gui_close(ClapPlugin *)
{
}

void clap_gui_show_values(ClapPlugin *, const float *)
{
}
