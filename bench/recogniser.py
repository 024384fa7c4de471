#!/usr/bin/env python3
"""The recogniser against enca on real Russian texts: Debian's Russian man
pages, cut to 1 word, 10, 30, 100, 500 and 5,000 characters, in each code
page mktext reads. For each: right (the encoding named), both (it and
another named, with what tells them apart), wrong (another named) or not
named (none, or "too short to tell"); enca has no "both". mktext is run on the encoded sample
without --from, and what it says it looks like is read from its report.

Usage: bench/recogniser.py MKTEXT [SAMPLES]   (enca on PATH)
"""
import gzip
import os
import re
import subprocess
import sys
import tempfile

LENGTHS = [("1 word", 0), ("10", 10), ("30", 30), ("100", 100), ("500", 500), ("5,000", 5000)]
ENCODINGS = [("windows-1251", "cp1251", "1251"), ("koi8-r", "koi8_r", "KOI8-R"), ("cp866", "cp866", "866"),
             ("iso-8859-5", "iso8859_5", "8859-5"), ("maccyrillic", "mac_cyrillic", "Mac")]


def texts(limit):
    base = "/usr/share/man/ru/man1"
    found = 0
    for name in sorted(os.listdir(base)):
        if found == limit:
            return
        raw = gzip.open(os.path.join(base, name)).read().decode("utf-8", "replace")
        # Words of Russian prose: the Cyrillic runs of the page, in order.
        words = re.findall(r"[А-Яа-яЁё]+(?:[ ,.]+[А-Яа-яЁё]+)*", raw)
        prose = " ".join(w for w in words if len(w) > 8)
        if len(prose) >= 5000:
            found += 1
            yield prose


def sample(prose, n):
    if n == 0:
        return next(w for w in prose.split() if len(w) >= 4)
    return prose[:n]


def ours(mktext, data):
    with tempfile.TemporaryDirectory() as d:
        p = os.path.join(d, "in.txt")
        open(p, "wb").write(data)
        r = subprocess.run([mktext, "--check", p], capture_output=True, text=True)
        m = re.search(r"this looks like ([\w-]+)(?: or ([\w-]+))?[;,]", r.stderr)
        return [g for g in m.groups() if g] if m else []


def enca(data):
    r = subprocess.run(["enca", "-L", "ru", "-e"], input=data, capture_output=True)
    return r.stdout.decode().strip().lower()


def main():
    mktext = sys.argv[1]
    limit = int(sys.argv[2]) if len(sys.argv) > 2 else 40
    prose = list(texts(limit))
    print(f"{len(prose)} texts; right / both / wrong / not named, ours; right / wrong / not named, enca's")
    print("| encoding | " + " | ".join(l for l, _ in LENGTHS) + " |")
    print("|---|" + "---|" * len(LENGTHS))
    for name, codec, enca_name in ENCODINGS:
        cells = []
        for _, n in LENGTHS:
            mine = [0, 0, 0, 0]
            theirs = [0, 0, 0]
            for t in prose:
                data = (sample(t, n) + "\n").encode(codec)
                said = ours(mktext, data)
                mine[0 if said == [name] else 1 if name in said else 2 if said else 3] += 1
                e = enca(data)
                known = e and e not in ("unknown", "ascii", "7bit")
                theirs[0 if enca_name.lower() in e else 1 if known else 2] += 1
            cells.append("/".join(map(str, mine)) + " (" + "/".join(map(str, theirs)) + ")")
        print(f"| {name} | " + " | ".join(cells) + " |")


if __name__ == "__main__":
    main()
