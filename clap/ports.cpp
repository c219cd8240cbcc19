// The audio ports: one main input and one main output, mono by default; the host may choose the
// stereo configuration, which runs two linked mono engines.
#include <stdio.h>
#include <string.h>

#include "clap/plugin.h"

// Every channel count the instance can run, in the order the host lists them; the first is the
// default.
struct ClapPortsConfig {
    clap_id id;
    const char *name;
    uint32_t channels;
    const char *port_type;
};
static const ClapPortsConfig clap_configs[] = {
    {0, "Mono", 1, CLAP_PORT_MONO},
    {1, "Stereo", 2, CLAP_PORT_STEREO},
};
static const uint32_t clap_config_count = sizeof clap_configs / sizeof clap_configs[0];

static const ClapPortsConfig *clap_config_of(uint32_t channels)
{
    return &clap_configs[channels == 2 ? 1 : 0];
}

// [main thread]
static uint32_t ports_count(const clap_plugin_t *, bool)
{
    return 1;
}

// [main thread]
static bool ports_get(const clap_plugin_t *face, uint32_t index, bool is_input,
                      clap_audio_port_info_t *info)
{
    if (index != 0 || info == nullptr)
        return false;
    const ClapPortsConfig *config = clap_config_of(clap_plugin_of(face)->channel_count);
    memset(info, 0, sizeof *info);
    info->id = 0;
    snprintf(info->name, sizeof info->name, "%s", is_input ? "Input" : "Output");
    info->flags = CLAP_AUDIO_PORT_IS_MAIN;
    info->channel_count = config->channels;
    info->port_type = config->port_type;
    // The engine processes in place, so the host may hand the same buffer both ways.
    info->in_place_pair = 0;
    return true;
}

const clap_plugin_audio_ports_t clap_audio_ports = {ports_count, ports_get};

// [main thread]
static uint32_t configs_count(const clap_plugin_t *)
{
    return clap_config_count;
}

// [main thread]
static bool configs_get(const clap_plugin_t *, uint32_t index, clap_audio_ports_config_t *out)
{
    if (index >= clap_config_count || out == nullptr)
        return false;
    const ClapPortsConfig *config = &clap_configs[index];
    memset(out, 0, sizeof *out);
    out->id = config->id;
    snprintf(out->name, sizeof out->name, "%s", config->name);
    out->input_port_count = 1;
    out->output_port_count = 1;
    out->has_main_input = true;
    out->main_input_channel_count = config->channels;
    out->main_input_port_type = config->port_type;
    out->has_main_output = true;
    out->main_output_channel_count = config->channels;
    out->main_output_port_type = config->port_type;
    return true;
}

// Only while inactive, as the format requires: the engines are part of the record, so a change
// allocates nothing, and activation prepares every channel.
// [main thread]
static bool configs_select(const clap_plugin_t *face, clap_id id)
{
    ClapPlugin *p = clap_plugin_of(face);
    if (p->active || !clap_on_main_thread(p))
        return false;
    for (const ClapPortsConfig &config : clap_configs) {
        if (config.id == id) {
            p->channel_count = config.channels;
            return true;
        }
    }
    return false;
}

const clap_plugin_audio_ports_config_t clap_audio_ports_config = {configs_count, configs_get,
                                                                  configs_select};
