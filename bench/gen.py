#!/usr/bin/env python3
"""Makes the benchmark data: made-up, reproducible, no real game files.

gen.py text SIZE OUT          code page 866 text with CR LF lines
gen.py pair SIZE BLOCKS LEN ORIG MOD   a target and its changed copy
gen.py blocks SIZE BLOCKS LONGEST ORIG MOD PATCH
    BLOCKS blocks of 1 to LONGEST bytes anywhere, in no order, some over
    others (the later wins), and MOD as they leave ORIG
gen.py pattern SIZE CHANGES RUN GAP ORIG MOD
    CHANGES changed bytes in runs of RUN with gaps of GAP, twenty runs to
    a table behind a gap of five (a table of 16-bit offsets whose low
    bytes change is RUN 1, GAP 1); RUN 0: CHANGES bytes anywhere
"""
import random
import struct
import sys


def text(size, out):
    rnd = random.Random(866)
    letters = bytes(range(0x80, 0xB0)) + bytes(range(0xE0, 0xF0))
    words = [bytes(rnd.choice(letters) for _ in range(rnd.randint(2, 10))) for _ in range(5000)]
    chunk = bytearray()
    while len(chunk) < (1 << 20):
        line = b" ".join(rnd.choice(words) for _ in range(rnd.randint(3, 12)))
        if rnd.random() < 0.05:
            line += b"["
        chunk += line + b"\r\n"
    with open(out, "wb") as f:
        left = size
        while left > 0:
            part = chunk[: min(left, len(chunk))]
            f.write(part)
            left -= len(part)


def pair(size, blocks, length, orig, mod):
    rnd = random.Random(1)
    data = bytearray(rnd.getrandbits(8) for _ in range(1 << 16)) * (size >> 16)
    with open(orig, "wb") as f:
        f.write(data)
    step = size // blocks
    for i in range(blocks):
        at = i * step + rnd.randrange(0, step - length)
        for k in range(at, at + length):
            data[k] ^= 0x5A  # changes every byte
    with open(mod, "wb") as f:
        f.write(data)


def blocks(size, count, longest, orig, mod, patch):
    rnd = random.Random(3)
    data = bytearray(rnd.getrandbits(8) for _ in range(1 << 16)) * (size >> 16)
    with open(orig, "wb") as f:
        f.write(data)
    out = bytearray()
    for _ in range(count):
        length = rnd.randint(1, longest)
        at = rnd.randrange(0, size - length)
        new = bytes(rnd.getrandbits(8) for _ in range(length))
        out += struct.pack("<iH", at, length) + new
        data[at:at + length] = new
    with open(mod, "wb") as f:
        f.write(data)
    with open(patch, "wb") as f:
        f.write(out)


def pattern(size, changes, run, gap, orig, mod):
    rnd = random.Random(5)
    data = bytearray(rnd.getrandbits(8) for _ in range(1 << 16)) * (size >> 16)
    with open(orig, "wb") as f:
        f.write(data)
    if run == 0:
        for at in rnd.sample(range(size), changes):
            data[at] ^= 0x5A
    else:
        at, n = 100, 0
        while n < changes:
            at += 5
            for _ in range(20):
                for k in range(run):
                    data[at + k] ^= 0xFF
                at += run + gap
                n += run
    with open(mod, "wb") as f:
        f.write(data)


if __name__ == "__main__":
    if sys.argv[1] == "text":
        text(int(sys.argv[2]), sys.argv[3])
    elif sys.argv[1] == "blocks":
        blocks(*(int(v) for v in sys.argv[2:5]), *sys.argv[5:8])
    elif sys.argv[1] == "pattern":
        pattern(*(int(v) for v in sys.argv[2:6]), sys.argv[6], sys.argv[7])
    else:
        pair(int(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4]), sys.argv[5], sys.argv[6])
