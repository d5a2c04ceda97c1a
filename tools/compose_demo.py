#!/usr/bin/env python3
"""Composes the bundled example module, examples/demo.mod, and its score.

The score, examples/demo.score, lists every note cell of the module as
"pattern row channel note sample effect" with ProTracker note names (C-1 is
the lowest note, B-3 the highest). The tests check a conversion of the module
against it, so the two are written together:

    python3 tools/compose_demo.py examples
"""

import math
import struct
import sys
from pathlib import Path

NAMES = ["C-", "C#", "D-", "D#", "E-", "F-", "F#", "G-", "G#", "A-", "A#", "B-"]

# Trackers store untuned periods, from the finetune 0 row of the MOD period
# table; finetune is applied when the note plays.
PERIODS = [856, 808, 762, 720, 678, 640, 604, 570, 538, 508, 480, 453,
           428, 404, 381, 360, 339, 320, 302, 285, 269, 254, 240, 226,
           214, 202, 190, 180, 170, 160, 151, 143, 135, 127, 120, 113]

LEAD, BASS, ARP, HAT = 1, 2, 3, 17


def period_of(name):
    octave = int(name[2])
    return PERIODS[NAMES.index(name[:2]) + 12 * (octave - 1)]


def square(length):
    return [100 if i < length // 2 else -100 for i in range(length)]


def saw(length):
    return [int(-110 + 220 * i / length) for i in range(length)]


def sine(length):
    return [int(90 * math.sin(2 * math.pi * i / length)) for i in range(length)]


def noise(length):
    state, out = 0x1234, []
    for i in range(length):
        state = (state * 1103515245 + 12345) & 0x7FFFFFFF
        out.append(int(((state >> 16) % 200 - 100) * (1 - i / length)))
    return out


# number: (name, waveform, finetune nibble, volume, looped). Sample 1 is tuned
# +3, so its notes are stored in another row than the one it selects.
SAMPLES = {
    LEAD: ("lead", square(32), 3, 48, True),
    BASS: ("bass", saw(64), 0, 64, True),
    ARP: ("arp", sine(32), 0x0E, 40, True),
    HAT: ("hat", noise(1200), 0, 32, False),
}

# Lead phrases, one note every four rows; the three patterns climb through
# all three octaves.
LEAD_LINES = [
    "C-1 E-1 G-1 C-2 B-1 G-1 E-1 D-1 C-1 E-1 G-1 B-1 C-2 D-2 E-2 G-2",
    "A-2 G-2 E-2 C-2 D-2 E-2 F-2 G-2 C-3 B-2 A-2 G-2 F#2 G-2 A-2 B-2",
    "C-3 E-3 G-3 B-3 A-3 G-3 E-3 C-3 G-2 C-3 D#3 F-3 G-3 C#3 D-3 C-2",
]
BASS_LINES = ["C-1 C-1 A-1 G-1", "F-1 G-1 C-1 C-1", "C-1 D#1 G-1 C-1"]
ARP_LINES = ["C-2 E-2 G-2 E-2", "A-2 C-3 E-3 C-3", "C-2 D#2 G-2 A#2"]


def compose():
    """Note cells as (pattern, row, channel, note, sample, effect, parameter)."""
    cells = []
    for pattern in range(3):
        for i, note in enumerate(LEAD_LINES[pattern].split()):
            # A volume set on every other note: effects never reach the image.
            effect = (0xC, 0x30) if i % 2 else (0, 0)
            cells.append((pattern, 4 * i, 0, note, LEAD) + effect)
        for i, note in enumerate(BASS_LINES[pattern].split()):
            cells.append((pattern, 16 * i, 1, note, BASS, 0, 0))
        for i, note in enumerate(ARP_LINES[pattern].split()):
            cells.append((pattern, 16 * i + 8, 2, note, ARP, 0xA, 0x02))
        for row in range(2, 64, 4):
            cells.append((pattern, row, 3, "C-3", HAT, 0, 0))
    return cells


def sample_header(number):
    if number not in SAMPLES:
        return bytes(30)
    name, wave, finetune, volume, looped = SAMPLES[number]
    words = len(wave) // 2
    loop_words = words if looped else 1
    return struct.pack(">22sHBBHH", name.encode(), words, finetune, volume, 0, loop_words)


def module_bytes(cells, order):
    data = bytearray(struct.pack("20s", b"zrvn demo"))
    for number in range(1, 32):
        data += sample_header(number)
    data += bytes([len(order), 127]) + bytes(order + [0] * (128 - len(order))) + b"M.K."
    patterns = bytearray(1024 * (max(order) + 1))
    for pattern, row, channel, note, sample, effect, parameter in cells:
        period = period_of(note)
        at = 1024 * pattern + 16 * row + 4 * channel
        patterns[at:at + 4] = bytes([(sample & 0xF0) | (period >> 8), period & 0xFF,
                                     ((sample & 0x0F) << 4) | effect, parameter])
    data += patterns
    for number in sorted(SAMPLES):
        data += bytes(v & 0xFF for v in SAMPLES[number][1])
    return bytes(data)


def score_text(cells, order):
    lines = [
        "# zrvn demo: every note cell of demo.mod; all other cells are empty.",
        "# Composed by tools/compose_demo.py. Sample 1 has finetune +3.",
        "order " + " ".join(map(str, order)),
        "# pattern row channel note sample effect",
    ]
    for pattern, row, channel, note, sample, effect, parameter in cells:
        lines.append(f"{pattern} {row} {channel} {note} {sample} {effect:X}{parameter:02X}")
    return "\n".join(lines) + "\n"


def main():
    out = Path(sys.argv[1] if len(sys.argv) > 1 else "examples")
    cells = compose()
    order = [0, 1, 0, 2]
    (out / "demo.mod").write_bytes(module_bytes(cells, order))
    (out / "demo.score").write_text(score_text(cells, order))


if __name__ == "__main__":
    main()
