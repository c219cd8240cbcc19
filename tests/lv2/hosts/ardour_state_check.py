"""Reads the plug-in state Ardour keeps for the session: the state folder the session names
must hold the values set before the first save, and reopening and saving again must not have
made a new one (Ardour writes a new folder only when the plug-in's state changed).

usage: ardour_state_check.py SESSION_FILE [PRESETS_TTL LABEL]
With a presets file and a label, the values expected are that preset's port values (the
enable port read back as the bypass parameter, the other way round)."""
import base64
import io
import os
import re
import struct
import sys
import tarfile
import xml.etree.ElementTree as ElementTree

EXPECTED = {"drive": 73.5, "tone": 50.0, "heat": 50.0, "mix": 100.0, "volume": 150.0, "bypass": 1.0}


def parameters(state_ttl):
    text = open(state_ttl, encoding="utf-8").read()
    match = re.search(r'torvix-overdrive#state_data>\s*"""(.*?)"""', text, re.S)
    if not match:
        raise SystemExit(f"{state_ttl}: no state_data property")
    blob = base64.b64decode(match.group(1))
    outer = tarfile.open(fileobj=io.BytesIO(blob))
    inner = tarfile.open(fileobj=io.BytesIO(outer.extractfile("dsp.tar").read()))
    data = inner.extractfile("parameters.map").read()
    values, at = {}, 0
    while at < len(data):
        key_length, value_length = struct.unpack_from("<II", data, at)
        at += 8
        key = data[at:at + key_length].decode()
        at += key_length
        values[key] = struct.unpack("<f", data[at:at + value_length])[0]
        at += value_length
    return values


def preset_values(presets_ttl, label):
    text = open(presets_ttl, encoding="utf-8").read()
    match = re.search(r'rdfs:label "' + re.escape(label) + r'" ;(.*?)\]\s*\.', text, re.S)
    if not match:
        raise SystemExit(f"{presets_ttl}: no preset labelled {label}")
    ports = dict(re.findall(r'lv2:symbol "(\w+)" ;\s*pset:value ([-0-9.e]+)', match.group(1)))
    values = {symbol: float(value) for symbol, value in ports.items() if symbol != "enable"}
    values["bypass"] = 1.0 - float(ports["enable"])
    return values


def main(session_file, expected=EXPECTED):
    root = ElementTree.parse(session_file).getroot()
    inserts = [p for p in root.iter("Processor") if p.get("unique-id") == "https://vantle.audio/torvix-overdrive"]
    if len(inserts) != 1:
        raise SystemExit(f"expected one plug-in in the session, found {len(inserts)}")
    insert = inserts[0]
    state_dir = insert.find("lv2").get("state-dir")
    plugin_dir = os.path.join(os.path.dirname(session_file), "plugins", insert.get("id"))
    values = parameters(os.path.join(plugin_dir, state_dir, "state.ttl"))
    print(f"{state_dir}: {values}")
    failures = []
    if values != expected:
        failures.append(f"saved state {values}, expected {expected}")
    folders = sorted(os.listdir(plugin_dir))
    if state_dir != "state1" or folders != ["state1"]:
        failures.append(f"the state changed across the reopen: {folders}, session names {state_dir}")
    for failure in failures:
        print(failure)
    return 1 if failures else 0


if __name__ == "__main__":
    if len(sys.argv) == 4:
        sys.exit(main(sys.argv[1], preset_values(sys.argv[2], sys.argv[3])))
    sys.exit(main(sys.argv[1]))
