#!/usr/bin/env python3
"""Draws the pictures of the sound from the CSV files torvix-measure writes.

usage: plot_sound.py CSV_DIR OUT_DIR

Writes sound-transfer.png, sound-harmonics.png, sound-tone.png and sound-fingerprints.png.
The measuring is done by torvix-measure; this script only draws."""
import csv
import os
import sys
from collections import OrderedDict

import matplotlib

matplotlib.use("Agg")
import matplotlib.pyplot as plt  # noqa: E402

FLOOR_DB = -140.0
COLOURS = ["#1f4e79", "#2e86c1", "#c0392b", "#e67e22", "#7d3c98"]


def read_rows(folder, name):
    with open(os.path.join(folder, name), newline="", encoding="utf-8") as f:
        return list(csv.DictReader(f))


def grouped(rows, key):
    groups = OrderedDict()
    for row in rows:
        groups.setdefault(row[key], []).append(row)
    return groups


def finish(fig, ax, path, title):
    ax.set_title(title)
    ax.grid(True, which="both", alpha=0.3)
    fig.tight_layout()
    fig.savefig(path, dpi=110)
    plt.close(fig)


def plot_transfer(folder, out):
    fig, ax = plt.subplots(figsize=(7, 5))
    for colour, (drive, rows) in zip(COLOURS, grouped(read_rows(folder, "transfer.csv"), "drive").items()):
        ax.plot([float(r["input_rms_dbfs"]) for r in rows], [float(r["output_rms_dbfs"]) for r in rows],
                color=colour, marker=".", label=f"Drive {drive}")
    ax.plot([-60, 0], [-60, 0], color="grey", linestyle="--", linewidth=1, label="unity (bypassed)")
    ax.set_xlabel("input level (dBFS, RMS of a 220 Hz sine)")
    ax.set_ylabel("output level (dBFS, RMS)")
    ax.set_xlim(-60, 0)
    ax.legend(loc="lower right")
    finish(fig, ax, os.path.join(out, "sound-transfer.png"),
           "Static transfer curve (Tone 50, Heat 50, Mix 100, Volume 100)")


def plot_harmonics(folder, out):
    fig, ax = plt.subplots(figsize=(8, 5))
    groups = grouped(read_rows(folder, "harmonics.csv"), "drive")
    width = 0.8 / len(groups)
    for n, (colour, (drive, rows)) in enumerate(zip(COLOURS[1:], groups.items())):
        x = [int(r["harmonic"]) - 0.4 + width * (n + 0.5) for r in rows]
        levels = [max(float(r["level_dbfs"]), FLOOR_DB) for r in rows]
        ax.bar(x, [lv - FLOOR_DB for lv in levels], width, bottom=FLOOR_DB, color=colour,
               label=f"Drive {drive}")
    harmonics = [int(r["harmonic"]) for r in next(iter(groups.values()))]
    ax.set_xticks(harmonics)
    ax.set_xticklabels([f"{h}\n{220 * h}" if h % 2 == 1 else f"{h}" for h in harmonics], fontsize=8)
    ax.set_xlabel("harmonic number / frequency (Hz) of a 220 Hz sine at -26 dBFS peak")
    ax.set_ylabel("level (dBFS)")
    ax.set_ylim(FLOOR_DB, 0)
    ax.legend(loc="upper right")
    finish(fig, ax, os.path.join(out, "sound-harmonics.png"),
           "Harmonic spectrum at three Drive settings (Tone 50, Heat 50)")


def plot_tone(folder, out):
    fig, ax = plt.subplots(figsize=(7, 5))
    for colour, (tone, rows) in zip(COLOURS[::2], grouped(read_rows(folder, "tone.csv"), "tone").items()):
        ax.semilogx([float(r["frequency_hz"]) for r in rows], [float(r["gain_db"]) for r in rows],
                    color=colour, label=f"Tone {tone}")
    ax.set_xlabel("frequency (Hz)")
    ax.set_ylabel("gain, input to output (dB)")
    ax.set_xlim(20, 20000)
    ax.legend(loc="lower center")
    finish(fig, ax, os.path.join(out, "sound-tone.png"),
           "Tone control, small signal (-60 dBFS sine; Drive 50, Heat 50)")


def plot_fingerprints(folder, out):
    groups = grouped(read_rows(folder, "fingerprints.csv"), "preset")
    columns = 5
    rows_count = (len(groups) + columns - 1) // columns
    fig, axes = plt.subplots(rows_count, columns, figsize=(3 * columns, 2.8 * rows_count),
                             sharey=True, squeeze=False)
    for ax in axes.flat[len(groups):]:
        ax.axis("off")
    for ax, (name, rows) in zip(axes.flat, groups.items()):
        fundamental = float(rows[0]["level_dbfs"])
        harmonics = [int(r["harmonic"]) for r in rows[1:]]
        relative = [max(float(r["level_dbfs"]) - fundamental, FLOOR_DB) for r in rows[1:]]
        ax.bar(harmonics, [v - FLOOR_DB for v in relative], 0.7, bottom=FLOOR_DB,
               color=["#c0392b" if h % 2 == 0 else "#1f4e79" for h in harmonics])
        ax.set_title(name, fontsize=10)
        ax.set_xticks(harmonics)
        ax.set_ylim(FLOOR_DB, 0)
        ax.grid(True, axis="y", alpha=0.3)
    for ax in axes[:, 0]:
        ax.set_ylabel("level re fundamental (dB)")
    for ax in axes[-1, :]:
        ax.set_xlabel("harmonic of 220 Hz")
    fig.suptitle("Harmonic fingerprint per preset (220 Hz sine at -26 dBFS peak; "
                 "odd harmonics blue, even red)")
    fig.tight_layout()
    fig.savefig(os.path.join(out, "sound-fingerprints.png"), dpi=100)
    plt.close(fig)


def main(argv):
    if len(argv) != 3:
        print(__doc__, file=sys.stderr)
        return 2
    folder, out = argv[1], argv[2]
    os.makedirs(out, exist_ok=True)
    plot_transfer(folder, out)
    plot_harmonics(folder, out)
    plot_tone(folder, out)
    plot_fingerprints(folder, out)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
