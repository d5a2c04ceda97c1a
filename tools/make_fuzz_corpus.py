#!/usr/bin/env python3
"""Writes the fuzzer's seed modules into tests/fuzz/corpus, and their names
into tests/fuzz/seeds.txt.

    python3 tools/make_fuzz_corpus.py tests/fuzz/corpus
"""

import struct
import sys
from pathlib import Path

ROW0 = [856, 428, 214, 113, 640, 302, 151, 120]
# Periods of the finetune +3 row that row 0 does not hold.
ROW3 = [838, 419, 209, 111, 628, 296, 148, 118]


def module(patterns, order, finetune=0, signature=b"M.K.", fill_cells=True, channels=4,
           periods=ROW0):
    data = bytearray(1084 + 256 * channels * patterns)
    data[0:9] = b"fuzz seed"
    data[44] = finetune
    data[950] = len(order)
    data[951] = 127
    data[952:952 + len(order)] = bytes(order)
    data[1080:1084] = signature
    if fill_cells:
        for pattern in range(patterns):
            for row in range(0, 64, 2):
                channel = (row // 2) % channels
                period = periods[(row + pattern) % len(periods)]
                sample = 1 + (row + pattern) % 31
                at = 1084 + 256 * channels * pattern + 4 * channels * row + 4 * channel
                data[at:at + 4] = struct.pack(
                    "BBBB", (sample & 0xF0) | (period >> 8), period & 0xFF,
                    ((sample & 0x0F) << 4) | 0xC, 0x20)
    return bytes(data)


def soundtracker(patterns, order):
    """The 15-sample layout: order table at 472, patterns from 600."""
    data = bytearray(module(patterns, []))
    del data[470:1084]
    data[20 + 22:20 + 24] = struct.pack(">H", 2048)
    data[20 + 25] = 64
    table = bytes(order).ljust(128, b"\0")
    return bytes(data[:470]) + bytes([len(order), 120]) + table + bytes(data[470:])


def digital_tracker(patterns, order, channels=8):
    """FA0x: four bytes after the signature, patterns from 1088."""
    data = bytearray(module(patterns, order, signature=b"FA0%d" % channels, channels=channels))
    return bytes(data[:1084]) + b"\x00\x40\x00\x00" + bytes(data[1084:])


def mods_grave(patterns):
    """An 8-channel M.K. module that only its size tells: no finetune, one
    sample of 16 bytes at volume 64, restart 0."""
    data = bytearray(module(patterns, list(range(patterns)), channels=8))
    data[951] = 0
    data[20 + 22:20 + 24] = struct.pack(">H", 8)
    data[20 + 25] = 64
    return bytes(data) + bytes(16)


def wrapped(inner, chunk=b"PTDT"):
    """A ProTracker 3.6 wrapper: the first chunk's size also counts MODL."""
    vers = b"VERS" + struct.pack(">I", 8 + 10 + 4) + b"PT3.60" + bytes(4)
    info = b"INFO" + struct.pack(">I", 8 + 56) + bytes(56)
    body = b"MODL" + vers + info + chunk + struct.pack(">I", 8 + len(inner)) + inner
    return b"FORM" + struct.pack(">I", len(body)) + body


def unic(signature=b"M.K."):
    """UNIC Tracker: 3-byte cells, 16 notes of sample 1, 128 words of sample."""
    data = bytearray(1084 + 768 + 256)
    data[0:9] = b"unic song"
    data[20:25] = b"piano"
    data[42:44] = struct.pack(">H", 128)
    data[45] = 64
    data[48:50] = struct.pack(">H", 1)
    data[950] = 1
    data[1080:1084] = signature
    for note in range(16):
        data[1084 + 12 * note:1084 + 12 * note + 2] = bytes([1 + note, 0x10])
    return bytes(data)


def noiserunner():
    """NoiseRunner: 16-byte headers from 0, one sample of 32 words."""
    data = bytearray(1084 + 1024 + 64)
    for sample in range(31):
        data[16 * sample + 12:16 * sample + 14] = struct.pack(">H", 1)
    data[0:2] = struct.pack(">H", 64)
    data[6:8] = struct.pack(">H", 32)
    data[950] = 1
    data[1080:1084] = b"M.K."
    for row in range(0, 64, 4):
        data[1084 + 16 * row:1084 + 16 * row + 4] = bytes([0x04, 0x10, 0x08, 0x08])
    return bytes(data)


def chiptracker():
    """ChipTracker: KRIS at 952, four tracks of one position at 1984."""
    data = bytearray(1984 + 4 * 256)
    data[0:9] = b"chip song"
    data[22:26] = b"chip"
    data[44:46] = struct.pack(">H", 64)
    data[47] = 64
    data[952:956] = b"KRIS"
    data[956] = 1
    for channel in range(4):
        data[958 + 2 * channel] = channel
    for cell in range(1984, len(data), 4):
        data[cell] = 0x30 if (cell // 4) % 8 == 0 else 0xA8
    return bytes(data)


def images_music_system():
    """Images Music System: the pattern data's end at 1080, 3-byte cells."""
    data = bytearray(1084 + 768 + 200)
    data[0:8] = b"ims song"
    data[42:44] = struct.pack(">H", 100)
    data[45] = 64
    data[950] = 1
    data[1080:1084] = struct.pack(">I", 1084 + 768)
    for cell in range(1084, 1084 + 768, 24):
        data[cell:cell + 2] = b"\x10\x10"
    return bytes(data)


class Bits:
    """Bits in the order a decoder reads them."""

    def __init__(self):
        self.bits = []

    def high_first(self, value, count):
        self.bits += [(value >> bit) & 1 for bit in reversed(range(count))]

    def low_first(self, value, count):
        self.bits += [(value >> bit) & 1 for bit in range(count)]

    def to_bytes(self, high_first):
        data = bytearray((len(self.bits) + 7) // 8)
        for i, bit in enumerate(self.bits):
            if bit:
                data[i // 8] |= 1 << (7 - i % 8 if high_first else i % 8)
        return bytes(data)


def powerpacker(data):
    """PP20, table 'fast': runs of one byte repeated as matches of distance
    1, the other bytes as literal runs; read backwards from the end."""
    bits = Bits()
    pending = []
    top = len(data) - 1

    def literals():
        bits.high_first(0, 1)
        count = len(pending) - 1
        while count >= 3:
            bits.high_first(3, 2)
            count -= 3
        bits.high_first(count, 2)
        for byte in pending:
            bits.high_first(byte, 8)
        pending.clear()

    while top >= 0:
        length = 0
        while top - length >= 0 and top + 1 < len(data) and data[top - length] == data[top + 1]:
            length += 1
        length = min(length, 4)
        if length >= 2:
            if pending:
                literals()
            else:
                bits.high_first(1, 1)
            bits.high_first(length - 2, 2)
            bits.high_first(0, 9)
            top -= length
        else:
            pending.append(data[top])
            top -= 1
    if pending:
        literals()
    else:
        bits.high_first(1, 1)
    skip = (32 - len(bits.bits) % 32) % 32
    framed = Bits()
    framed.high_first(0, skip)
    framed.bits += bits.bits
    stream = framed.to_bytes(False)[::-1]
    return b"PP20" + bytes([9, 9, 9, 9]) + stream + struct.pack(">I", len(data) << 8 | skip)


def xpk_sqsh(data):
    """XPK SQSH of one packed chunk of literal runs, 8 bits a delta."""
    bits = Bits()
    runs = spread = 0
    current = data[0]
    position = 1
    while position < len(data):
        count = 1
        if runs < 8:
            bits.high_first(0, 1)
        else:
            bits.high_first(1, 1)  # the width of the last run, 8
            if spread >= 20:
                count = 2
                spread += 8
        for byte in data[position:position + count]:
            bits.high_first((current - byte) & 0xFF, 8)
            current = byte
        position += count
        runs = min(runs + 1, 31)
        spread -= spread >> 3
    chunk = struct.pack(">H", len(data)) + data[:1] + bits.to_bytes(True)
    check = 0
    for i in range(0, len(chunk) - 1, 2):
        check ^= chunk[i] << 8 | chunk[i + 1]
    if len(chunk) % 2:
        check ^= chunk[-1] << 8
    header = bytearray(struct.pack(">BBHHH", 1, 0, check, len(chunk), len(data)))
    header[1] = header[0] ^ header[2] ^ header[3] ^ header[4] ^ header[5] ^ header[6] ^ header[7]
    body = bytes(header) + chunk + bytes(-len(chunk) % 4) + bytes([15, 15, 0, 0, 0, 0, 0, 0])
    head = bytearray(b"XPKF" + struct.pack(">I", 28 + len(body)) + b"SQSH" +
                     struct.pack(">I", len(data)) + data[:16].ljust(16, b"\0") + bytes(4))
    check = 0
    for byte in head:
        check ^= byte
    head[33] = check
    return bytes(head) + body


def mmcmp(data):
    """MMCMP of a stored block, then an 8-bit block at width 8 over an
    identity table, with the rotating checksum."""
    split = len(data) // 4

    def checksum(part):
        check = 0
        for byte in part:
            check = ((check ^ byte) << 1 | (check ^ byte) >> 31) & 0xFFFFFFFF
        return check

    stored, coded = data[:split], data[split:]
    bits = Bits()
    for byte in coded:
        bits.low_first(byte, 8) if byte < 248 else (bits.low_first(248 + 7, 8), bits.low_first(
            byte - 248 if byte < 255 else 7, 3), byte == 255 and bits.low_first(0, 1))
    table = bytes(range(256))
    stream = bits.to_bytes(False)
    first = 24 + 8
    block1 = struct.pack("<IIIHHHH", len(stored), len(stored), checksum(stored), 1, 0, 0, 0) + \
        struct.pack("<II", 0, len(stored)) + stored
    block2 = struct.pack("<IIIHHHH", len(coded), len(table) + len(stream), checksum(coded), 1,
                         1, len(table), 7) + struct.pack("<II", split, len(coded)) + table + stream
    return (b"ziRCONia" + struct.pack("<HHHII", 14, 0x1340, 2, len(data), 24) + bytes(2) +
            struct.pack("<II", first, first + len(block1)) + block1 + block2)


def whole_module():
    """Six channels of 14 patterns, one sample: what the image leaves out, in
    each place a tracker shows it. Pattern 0 holds a pitch outside the
    three octaves (1712, C-0) with effect F06 in channel 1 and a note in
    channel 5; pattern 13, past the image's last, a note with arpeggio 037."""
    data = bytearray(module(14, list(range(14)), signature=b"6CHN", channels=6))
    data[20:25] = b"whole"
    data[42:44] = struct.pack(">H", 16)
    data[45] = 64

    def cell(pattern, row, channel, cell_bytes):
        at = 1084 + 256 * 6 * pattern + 4 * 6 * row + 4 * channel
        data[at:at + 4] = cell_bytes

    cell(0, 1, 0, b"\x06\xB0\x1F\x06")
    cell(0, 3, 4, b"\x01\xAC\x20\x00")
    cell(13, 5, 1, b"\x00\xD6\x30\x37")
    return bytes(data) + bytes(range(0, 256, 8))


def main():
    out = Path(sys.argv[1] if len(sys.argv) > 1 else "tests/fuzz/corpus")
    out.mkdir(parents=True, exist_ok=True)
    three = module(3, [0, 2, 1, 2])
    fifteen_finetuned = bytearray(soundtracker(2, [0, 1]))
    fifteen_finetuned[20 + 30 + 24] = 5
    fifteen_finetuned = bytes(fifteen_finetuned)
    fifteen_no_song = bytearray(soundtracker(2, [0, 1]))
    fifteen_no_song[470] = 0
    fifteen_no_song = bytes(fifteen_no_song)
    seeds = {
        "empty.mod": b"",
        "cut_in_header.mod": three[:30],
        "cut_in_order_table.mod": three[:1000],
        "cut_in_cell.mod": three[:1084 + 1024 + 6],
        "finetuned_first_sample.mod": module(3, [0, 1, 2], finetune=0x0D),
        "finetune_minus_eight.mod": module(2, [0, 1], finetune=0x08),
        "tuned_periods.mod": module(2, [1, 0], finetune=0x03, periods=ROW3 + ROW0),
        "patterns_above_12.mod": module(13, [0, 5, 13, 64, 200]),
        "six_channels.mod": module(2, [0, 1], signature=b"6CHN", channels=6),
        "two_channels.mod": module(2, [1, 0], signature=b"2CHN", channels=2),
        "eight_channels_cut.mod": module(3, [0, 2, 1], signature=b"8CHN", channels=8)[:4000],
        "split_eight_channels.mod": module(4, [0, 2], signature=b"FLT8"),
        "fifteen_samples.mod": soundtracker(3, [0, 1, 2, 1]),
        "xm_named_mod.mod": b"Extended Module: fuzz seed" + bytes(2000),
        "thirteen_patterns.mod": module(13, list(range(13))),
        "digital_tracker.mod": digital_tracker(2, [0, 1]),
        "take_tracker_two_channels.mod": module(2, [1, 0], signature=b"TDZ2", channels=2),
        "mods_grave_eight_channels.mod": mods_grave(2),
        "protracker36_wrapper.mod": wrapped(module(2, [0, 1])),
        "protracker36_without_module.mod": wrapped(module(2, [0, 1]), chunk=b"CMNT"),
        "ice_tracker.mod": soundtracker(2, [0, 1])[:1464] + b"IT10" + bytes(1000),
        "periods_between_notes.mod": module(2, [0, 1], periods=[534, 906, 882, 881, 110, 111, 300]),
        "text.mod": b"Not a module, a readme named like one.\n" * 60,
        "order_markers.mod": module(3, [0, 2, 1, 255, 255, 254]),
        "startrekker_midi.mod": module(4, [0, 2, 255], signature=b"FLTM"),
        "aleshar_eight_channels.mod": module(2, [0, 1], signature=b"WARD", channels=8),
        "inconexia.mod": module(2, [0, 1], signature=b"M\0\0\0"),
        "unic_tracker.mod": unic(),
        "unic_tracker_signature.mod": unic(b"UNIC"),
        "noiserunner.mod": noiserunner(),
        "chiptracker.mod": chiptracker(),
        "images_music_system.mod": images_music_system(),
        "fifteen_samples_finetuned.mod": fifteen_finetuned,
        "fifteen_samples_no_song.mod": fifteen_no_song,
        "powerpacker.mod": powerpacker(module(2, [0, 1])),
        "xpk_sqsh.mod": xpk_sqsh(module(2, [0, 1])),
        "mmcmp.mod": mmcmp(module(2, [0, 1])),
        "powerpacker_wrapper.mod": powerpacker(wrapped(module(1, [0]))),
        "whole_module.mod": whole_module(),
    }
    for name, data in seeds.items():
        (out / name).write_bytes(data)
    # The seeds by name: a fuzzer run may add files to the folder, which
    # only the seeds' own checks should read.
    (out.parent / "seeds.txt").write_text("".join(name + "\n" for name in sorted(seeds)))


if __name__ == "__main__":
    main()
