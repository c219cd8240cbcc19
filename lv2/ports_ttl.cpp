// Build-time program: writes the bundle's Turtle description with its control ports filled in
// from the parameter table, and the meters' output ports after them, so that every range and
// default is written in one place only.
// Usage: ports_ttl TEMPLATE OUTPUT. The template holds @CONTROL_PORTS@ where the control ports
// follow the audio ports.
#include "lv2/controls.h"
#include "lv2/turtle_text.h"

#include <stdio.h>
#include <string.h>

#include <string>

static const char marker[] = "@CONTROL_PORTS@";

static std::string ascii(const char16_t *text)
{
    std::string result;
    for (; *text != 0; ++text)
        result += (char)*text;
    return result;
}

// The bypass parameter's port is the plug-in's enable control: it reads the other way round,
// so it is named for what it does and designated as such.
static std::string control_port(size_t index)
{
    const ParameterInfo *row = &ParameterTable[index];
    std::string symbol = turtle_port_symbol(index);
    std::string name = row->toggle ? "Enable" : ascii(row->title);
    std::string port = " , [\n        a lv2:ControlPort , lv2:InputPort ;\n";
    port += "        lv2:index " + std::to_string(LV2_PORT_FIRST_CONTROL + index) + " ;\n";
    port += "        lv2:symbol \"" + symbol + "\" ;\n";
    port += "        lv2:name \"" + name + "\" ;\n";
    port += "        lv2:default " + turtle_decimal(lv2_control_port_default(index)) + " ;\n";
    port += "        lv2:minimum " + turtle_decimal((float)row->min) + " ;\n";
    port += "        lv2:maximum " + turtle_decimal((float)row->max);
    if (row->toggle)
        port += " ;\n        lv2:designation lv2:enabled ;\n        lv2:portProperty lv2:toggled";
    else if (ascii(row->units) == "%")
        port += " ;\n        units:unit units:pc";
    port += "\n    ]";
    return port;
}

// A meter: an output port the plug-in writes after each run, in dBFS, starting at the floor.
static std::string meter_port(size_t meter)
{
    const ParameterInfo *row = &MeterTable[meter];
    std::string port = " , [\n        a lv2:ControlPort , lv2:OutputPort ;\n";
    port += "        lv2:index " + std::to_string(LV2_PORT_FIRST_METER + meter) + " ;\n";
    port += "        lv2:symbol \"" + std::string(row->key) + "\" ;\n";
    port += "        lv2:name \"" + ascii(row->title) + "\" ;\n";
    port += "        lv2:default " + turtle_decimal((float)row->default_value) + " ;\n";
    port += "        lv2:minimum " + turtle_decimal((float)row->min) + " ;\n";
    port += "        lv2:maximum " + turtle_decimal((float)row->max) + " ;\n";
    port += "        units:unit units:db\n    ]";
    return port;
}

int main(int argc, char **argv)
{
    if (argc != 3) {
        fprintf(stderr, "usage: ports_ttl TEMPLATE OUTPUT\n");
        return 2;
    }
    std::string text;
    if (!turtle_read_file(argv[1], &text)) {
        fprintf(stderr, "ports_ttl: cannot read %s\n", argv[1]);
        return 1;
    }
    size_t at = text.find(marker);
    if (at == std::string::npos) {
        fprintf(stderr, "ports_ttl: %s has no %s\n", argv[1], marker);
        return 1;
    }
    std::string ports;
    for (size_t i = 0; i < PARAM_COUNT; ++i)
        ports += control_port(i);
    for (size_t m = 0; m < METER_COUNT; ++m)
        ports += meter_port(m);
    text.replace(at, strlen(marker), ports);

    if (!turtle_write_file(argv[2], text)) {
        fprintf(stderr, "ports_ttl: cannot write %s\n", argv[2]);
        return 1;
    }
    return 0;
}
