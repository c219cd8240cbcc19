#!/usr/bin/env python3
"""Reads and writes the parts of a Qtractor session that hold our CLAP plug-in.

  session.py show SESSION           prints "drive tone" as the session's parameter list holds
                                    them, then the same two from the plug-in's saved state
  session.py prepare TEMPLATE OUT DIR MODULE DRIVE TONE
                                    writes a session from the template: its folder DIR, the
                                    plug-in file MODULE, Drive and Tone set, no saved state

The saved state is the plug-in's own blob, compressed and Base64-encoded by the host (a 4-byte
big-endian length, then zlib). In the blob each value follows its key as a map record: the key's
length and the value's length (32-bit little-endian), the key, then the 4-byte float.
"""
import base64
import struct
import sys
import xml.etree.ElementTree as ET
import zlib

PLUGIN_LABEL = "Torvix_Overdrive"


def plugin_of(root):
    for plugin in root.iter("plugin"):
        if plugin.get("type") == "CLAP" and plugin.findtext("label") == PLUGIN_LABEL:
            return plugin
    sys.exit("no Torvix Overdrive CLAP plug-in in the session")


def param(plugin, name):
    for p in plugin.iter("param"):
        if p.get("name") == name:
            return float(p.text)
    sys.exit(f"no parameter {name} in the session")


def state_value(blob, key):
    pattern = struct.pack("<II", len(key), 4) + key.encode()
    at = blob.find(pattern)
    if at < 0:
        sys.exit(f"no {key} in the saved state")
    return struct.unpack_from("<f", blob, at + len(pattern))[0]


def saved_state(plugin):
    for config in plugin.iter("config"):
        if config.get("key") == "state":
            packed = base64.b64decode("".join(config.text.split()))
            return zlib.decompress(packed[4:])
    sys.exit("no saved state in the session")


def show(path):
    plugin = plugin_of(ET.parse(path).getroot())
    blob = saved_state(plugin)
    print(f"{param(plugin, 'Drive'):g} {param(plugin, 'Tone'):g}")
    print(f"{state_value(blob, 'drive'):g} {state_value(blob, 'tone'):g}")


def prepare(template, out, folder, module, drive, tone):
    tree = ET.parse(template)
    root = tree.getroot()
    root.find("properties").find("directory").text = folder
    plugin = plugin_of(root)
    plugin.find("filename").text = module
    configs = plugin.find("configs")
    if configs is not None:
        plugin.remove(configs)
    for p in plugin.iter("param"):
        if p.get("name") == "Drive":
            p.text = drive
        elif p.get("name") == "Tone":
            p.text = tone
    with open(out, "w", encoding="utf-8") as f:
        f.write("<!DOCTYPE qtractorSession>\n")
        f.write(ET.tostring(root, encoding="unicode"))
        f.write("\n")


if __name__ == "__main__":
    if len(sys.argv) == 3 and sys.argv[1] == "show":
        show(sys.argv[2])
    elif len(sys.argv) == 8 and sys.argv[1] == "prepare":
        prepare(*sys.argv[2:])
    else:
        sys.exit(__doc__)
