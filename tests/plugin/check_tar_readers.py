#!/usr/bin/env python3
"""Checks that independent tar readers agree with our state blobs: GNU tar lists both the
blob and its inner archive, and Python's tarfile (which verifies every header checksum)
reads both levels with the expected names, sizes and contents.

usage: check_tar_readers.py SAMPLE_WRITER WORK_DIR"""
import io
import os
import struct
import subprocess
import sys
import tarfile


def fail(message):
    print("FAIL: " + message)
    sys.exit(1)


def gnu_tar_names(path):
    run = subprocess.run(["tar", "-tvf", path], capture_output=True, text=True)
    if run.returncode != 0 or run.stderr:
        fail(f"tar -tvf {path}: exit {run.returncode}, {run.stderr.strip()}")
    print(run.stdout, end="")
    return [line.split()[-1] for line in run.stdout.splitlines()]


def gnu_tar_extract(path, member):
    run = subprocess.run(["tar", "-xOf", path, member], capture_output=True)
    if run.returncode != 0 or run.stderr:
        fail(f"tar -xOf {path} {member}: {run.stderr.decode().strip()}")
    return run.stdout


def tarfile_members(data):
    with tarfile.open(fileobj=io.BytesIO(data), mode="r:") as archive:
        members = archive.getmembers()
        for member in members:
            if not member.isreg() or member.mode != 0o644:
                fail(f"{member.name}: not a regular 0644 file")
        return {m.name: archive.extractfile(m).read() for m in members}, [m.name for m in members]


def map_file(data):
    entries, offset = {}, 0
    while offset < len(data):
        key_size, value_size = struct.unpack_from("<II", data, offset)
        key = data[offset + 8:offset + 8 + key_size].decode()
        entries[key] = data[offset + 8 + key_size:offset + 8 + key_size + value_size]
        offset += 8 + key_size + value_size
    if offset != len(data):
        fail("MapFile runs past its end")
    return entries


def main():
    writer, work = sys.argv[1], sys.argv[2]
    for folder in ("state", "tar", "map_file"):
        os.makedirs(os.path.join(work, folder), exist_ok=True)
    subprocess.run([writer, work], check=True)
    blob_path = os.path.join(work, "state", "default-vst3.tar")
    with open(blob_path, "rb") as blob_file:
        blob = blob_file.read()

    if gnu_tar_names(blob_path) != ["dsp.tar"]:
        fail("GNU tar does not list dsp.tar alone")
    inner = gnu_tar_extract(blob_path, "dsp.tar")
    inner_path = os.path.join(work, "dsp.tar")
    with open(inner_path, "wb") as inner_file:
        inner_file.write(inner)
    if gnu_tar_names(inner_path) != ["info.map", "parameters.map", "version"]:
        fail("GNU tar does not list info.map, parameters.map, version")

    outer_members, outer_names = tarfile_members(blob)
    if outer_names != ["dsp.tar"] or outer_members["dsp.tar"] != inner:
        fail("tarfile reads another outer archive than GNU tar")
    members, names = tarfile_members(inner)
    if names != ["info.map", "parameters.map", "version"]:
        fail(f"tarfile lists {names}")
    if members["version"] != b"1.0":
        fail("version is not 1.0")
    info = map_file(members["info.map"])
    if info["id"] != b"vantle-torvix-overdrive" or info["format"] != b"vst3":
        fail(f"unexpected info.map {info}")
    if struct.unpack("<f", info["sample_rate"])[0] != 44100.0:
        fail("sample rate is not 44100")
    parameters = {k: struct.unpack("<f", v)[0] for k, v in map_file(members["parameters.map"]).items()}
    expected = {"bypass": 0.0, "drive": 50.0, "heat": 50.0, "mix": 100.0, "tone": 50.0, "volume": 100.0}
    if parameters != expected:
        fail(f"parameters.map holds {parameters}")
    print("GNU tar and tarfile agree with the state blob")


if __name__ == "__main__":
    main()
