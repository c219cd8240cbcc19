// Build-time program: writes the bundle's factory presets from the preset table. The manifest
// gets one entry per preset (so hosts list them without reading further) and presets.ttl holds
// each preset's label, description, port values and the plug-in's own state blob with the same
// values: hosts restore a preset through the state interface as well as the ports, and a
// preset without the blob would make the plug-in report a state it cannot find.
// Usage: presets_ttl MANIFEST_IN MANIFEST_OUT PRESETS_OUT. MANIFEST_IN is the plug-in's
// manifest; MANIFEST_OUT is that text with the preset entries after it.
#include "plugin/presets.h"

#include <stdio.h>
#include <stdlib.h>

#include <string>

#include "lv2/turtle_text.h"
#include "plugin/state.h"

static const char plugin_uri[] = "https://vantle.audio/torvix-overdrive";

static const char state_property[] = "https://vantle.audio/torvix-overdrive#state_data";

// The property the presets' state is filed under, described so that validators know it.
static const char state_property_description[] =
    "\n<https://vantle.audio/torvix-overdrive#state_data>\n"
    "    a rdf:Property ;\n"
    "    rdfs:label \"Torvix Overdrive state\" ;\n"
    "    rdfs:comment \"The plug-in's saved state: its parameter values and facts about the "
    "writer.\" .\n";

static const char prefixes[] = "@prefix lv2:   <http://lv2plug.in/ns/lv2core#> .\n"
                               "@prefix pset:  <http://lv2plug.in/ns/ext/presets#> .\n"
                               "@prefix rdf:   <http://www.w3.org/1999/02/22-rdf-syntax-ns#> .\n"
                               "@prefix rdfs:  <http://www.w3.org/2000/01/rdf-schema#> .\n"
                               "@prefix state: <http://lv2plug.in/ns/ext/state#> .\n"
                               "@prefix xsd:   <http://www.w3.org/2001/XMLSchema#> .\n";

static std::string preset_uri(const PresetInfo *preset)
{
    return std::string("<") + plugin_uri + "/presets/" + preset->key + ">";
}

static std::string manifest_entry(const PresetInfo *preset)
{
    return "\n" + preset_uri(preset) + "\n    a pset:Preset ;\n    lv2:appliesTo <" + plugin_uri +
           "> ;\n    rdfs:label \"" + preset->name + "\" ;\n    rdfs:seeAlso <presets.ttl> .\n";
}

// The port carrying each parameter, with the value the port holds for the parameter's value:
// the bypass parameter is the enable port, which reads the other way round.
static std::string port_values(const PresetInfo *preset)
{
    std::string ports;
    for (size_t i = 0; i < PARAM_COUNT; ++i) {
        const ParameterInfo *row = &ParameterTable[i];
        std::string symbol = turtle_port_symbol(i);
        float value = row->toggle ? 1.0f - preset->values[i] : preset->values[i];
        ports += std::string(i == 0 ? "" : " , ") + "[\n        lv2:symbol \"" + symbol +
                 "\" ;\n        pset:value " + turtle_decimal(value) + "\n    ]";
    }
    return ports;
}

// Standard base64 with padding, on one line: the datatype's pattern allows no line breaks.
static std::string base64(const uint8_t *bytes, size_t size)
{
    static const char digits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string text;
    for (size_t i = 0; i < size; i += 3) {
        uint32_t group = (uint32_t)bytes[i] << 16;
        if (i + 1 < size)
            group |= (uint32_t)bytes[i + 1] << 8;
        if (i + 2 < size)
            group |= bytes[i + 2];
        text += digits[group >> 18 & 63];
        text += digits[group >> 12 & 63];
        text += i + 1 < size ? digits[group >> 6 & 63] : '=';
        text += i + 2 < size ? digits[group & 63] : '=';
    }
    return text;
}

// The state the plug-in itself saves for these values; empty when memory ran out.
static std::string state_chunk(const PresetInfo *preset)
{
    size_t size = 0;
    // A preset belongs to no sample rate: the state records none.
    uint8_t *blob = state_write("lv2", preset->values, 0.0f, &size);
    if (blob == nullptr)
        return "";
    std::string text = base64(blob, size);
    free(blob);
    return text;
}

static std::string preset_description(const PresetInfo *preset, const std::string &chunk)
{
    return "\n" + preset_uri(preset) + "\n    a pset:Preset ;\n    lv2:appliesTo <" + plugin_uri +
           "> ;\n    rdfs:label \"" + preset->name + "\" ;\n    rdfs:comment \"" +
           preset->description + "\" ;\n    lv2:port " + port_values(preset) +
           " ;\n    state:state [\n        <" + state_property + "> \"\"\"" + chunk +
           "\"\"\"^^xsd:base64Binary\n    ] .\n";
}

int main(int argc, char **argv)
{
    if (argc != 4) {
        fprintf(stderr, "usage: presets_ttl MANIFEST_IN MANIFEST_OUT PRESETS_OUT\n");
        return 2;
    }
    std::string manifest;
    if (!turtle_read_file(argv[1], &manifest)) {
        fprintf(stderr, "presets_ttl: cannot read %s\n", argv[1]);
        return 1;
    }
    manifest += std::string("\n# The factory presets, written from the preset table.\n") +
                "@prefix pset:  <http://lv2plug.in/ns/ext/presets#> .\n";
    std::string presets = std::string("# The factory presets, written from the preset table.\n") +
                          prefixes + state_property_description;
    for (const PresetInfo &preset : PresetTable) {
        std::string chunk = state_chunk(&preset);
        if (chunk.empty()) {
            fprintf(stderr, "presets_ttl: out of memory\n");
            return 1;
        }
        manifest += manifest_entry(&preset);
        presets += preset_description(&preset, chunk);
    }
    if (!turtle_write_file(argv[2], manifest) || !turtle_write_file(argv[3], presets)) {
        fprintf(stderr, "presets_ttl: cannot write %s or %s\n", argv[2], argv[3]);
        return 1;
    }
    return 0;
}
