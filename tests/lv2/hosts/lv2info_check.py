"""Checks lv2info's description of the plug-in: the ten ports (the meters' two output ports
last), in order, with their
symbols, types and ranges, the features and extension data hosts act on, and the factory
presets: every label the bundle's presets.ttl gives, listed once."""
import re
import sys

LV2 = "http://lv2plug.in/ns/lv2core#"
EXPECTED_PORTS = [
    # symbol, direction, type, minimum, maximum, default
    ("in", "InputPort", "AudioPort", None, None, None),
    ("out", "OutputPort", "AudioPort", None, None, None),
    ("drive", "InputPort", "ControlPort", 0, 100, 50),
    ("tone", "InputPort", "ControlPort", 0, 100, 50),
    ("heat", "InputPort", "ControlPort", 0, 100, 50),
    ("mix", "InputPort", "ControlPort", 0, 100, 100),
    ("volume", "InputPort", "ControlPort", 0, 200, 100),
    ("enable", "InputPort", "ControlPort", 0, 1, 1),
    ("input_level", "OutputPort", "ControlPort", -60, 0, -60),
    ("output_level", "OutputPort", "ControlPort", -60, 0, -60),
]


def parse_ports(text):
    ports = {}
    pieces = re.split(r"\n\s*Port (\d+):\n", text)
    for index, body in zip(pieces[1::2], pieces[2::2]):
        port = {"types": re.findall(r"lv2core#(\w+)", body.split("Symbol:")[0])}
        for key in ("Symbol", "Minimum", "Maximum", "Default", "Designation"):
            match = re.search(rf"^\s*{key}:\s*(\S+)", body, re.M)
            port[key] = match.group(1) if match else None
        ports[int(index)] = port
    return ports


def listed_presets(text):
    """The labels under "Presets:", one a line, up to the first empty line."""
    match = re.search(r"^\s*Presets:[ \t]*\n((?:[ \t]+\S.*\n)*)", text, re.M)
    return [line.strip() for line in match.group(1).splitlines()] if match else []


def bundle_preset_labels(presets_ttl):
    text = open(presets_ttl, encoding="utf-8").read()
    return re.findall(r'a pset:Preset ;\s*lv2:appliesTo <[^>]*> ;\s*rdfs:label "([^"]*)"', text)


def main(path, presets_ttl):
    text = open(path, encoding="utf-8").read()
    failures = []
    expected = bundle_preset_labels(presets_ttl)
    listed = listed_presets(text)
    if not expected or sorted(listed) != sorted(expected):
        failures.append(f"presets listed: {sorted(listed)}, in the bundle: {sorted(expected)}")
    ports = parse_ports(text)
    if sorted(ports) != list(range(len(EXPECTED_PORTS))):
        failures.append(f"ports listed: {sorted(ports)}")
    for index, (symbol, direction, kind, low, high, default) in enumerate(EXPECTED_PORTS):
        port = ports.get(index)
        if port is None:
            continue
        if port["Symbol"] != symbol:
            failures.append(f"port {index}: symbol {port['Symbol']}, expected {symbol}")
        if sorted(port["types"]) != sorted([direction, kind]):
            failures.append(f"port {index}: types {port['types']}")
        for key, want in (("Minimum", low), ("Maximum", high), ("Default", default)):
            got = port[key]
            if (want is None) != (got is None) or (want is not None and float(got) != want):
                failures.append(f"port {index}: {key} {got}, expected {want}")
    if ports.get(7, {}).get("Designation") != LV2 + "enabled":
        failures.append("port 7 is not designated lv2:enabled")
    for line in ("Name:              Torvix Overdrive",
                 "Required Features: http://lv2plug.in/ns/ext/urid#map",
                 "Extension Data:    http://lv2plug.in/ns/ext/state#interface"):
        if line not in text:
            failures.append(f"missing line: {line}")
    if "http://lv2plug.in/ns/ext/log#log" not in text.split("Required Features:")[1].split("Extension Data:")[0]:
        failures.append("log:log is not listed as a feature")
    for failure in failures:
        print(failure)
    print(f"{len(ports)} ports checked" if not failures else text)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1], sys.argv[2]))
