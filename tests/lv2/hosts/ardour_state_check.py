"""Reads the plug-in state Ardour keeps for the session: the state folder the session names
must hold the values set before the first save, and reopening and saving again must not have
made a new one (Ardour writes a new folder only when the plug-in's state changed)."""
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


def main(session_file):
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
    if values != EXPECTED:
        failures.append(f"saved state {values}, expected {EXPECTED}")
    folders = sorted(os.listdir(plugin_dir))
    if state_dir != "state1" or folders != ["state1"]:
        failures.append(f"the state changed across the reopen: {folders}, session names {state_dir}")
    for failure in failures:
        print(failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))
