# Sourced by the Ardour tests: reads what a saved session holds of the plug-in.

# saved_drive SESSION_FILE: prints the Drive value held in the processor state blob saved in the
# session file.
saved_drive() {
  python3 - "$1" <<'PY'
import base64, re, struct, sys
text = open(sys.argv[1]).read()
chunk = re.search(r'type="vst3" unique-id="[0-9A-F]+"[^>]*>.*?<chunk>([^<]*)</chunk>', text, re.S)
blob = base64.b64decode(chunk.group(1))
# parameters.map holds key length, value length, key, value.
at = blob.index(struct.pack("<II", 5, 4) + b"drive")
print("%g" % struct.unpack_from("<f", blob, at + 13)[0])
PY
}
