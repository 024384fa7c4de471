#!/usr/bin/env python3
"""INSTALL.COM's speed under DOSBox (cycles=max), beside the native install.

Two made-up games: a 1 MiB executable with 5,000 blocks, and a 16 MiB one
(4,000 blocks, one of 64 KiB). Each is installed from its original, then
from a run stopped half way (the check that reads the patch once for each
window of the result). DOSBox's own start, timed with an empty batch, is
taken off; every time is the median of three runs.

Usage: bench/dos.py NATIVE_BIN DOS_BIN MKPATCH WORK
"""
import os
import random
import shutil
import statistics
import struct
import subprocess
import sys
import time

native_bin, dos_bin, mkpatch, work = sys.argv[1:5]
shutil.rmtree(work, ignore_errors=True)
os.makedirs(work)
env = dict(os.environ, SDL_VIDEODRIVER="dummy", SDL_AUDIODRIVER="dummy", HOME=work)


def game(name, size, blocks, longest):
    rnd = random.Random(size)
    d = os.path.join(work, name)
    os.makedirs(os.path.join(d, "veq2exe"))
    os.makedirs(os.path.join(d, "veqexe"))
    orig = bytearray(rnd.randbytes(size))
    mod = bytearray(orig)
    step = size // blocks
    for k in range(blocks):
        at = k * step + rnd.randrange(step // 2)
        n = rnd.randrange(1, min(200, step // 3))
        mod[at:at + n] = rnd.randbytes(n)
    mod[size // 3:size // 3 + longest] = rnd.randbytes(longest)
    small = rnd.randbytes(4096)
    for rel, o, m in (("veq2exe/tactical.exe", orig, mod), ("veqexe/worldmap.exe", small, small[:100] + b"X" + small[101:])):
        tag = name + "-" + os.path.basename(rel)
        with open(os.path.join(work, tag + ".orig"), "wb") as f:
            f.write(o)
        with open(os.path.join(work, tag + ".mod"), "wb") as f:
            f.write(m)
        with open(os.path.join(d, rel), "wb") as f:
            f.write(o)
        p = "installa" if rel.startswith("veq2") else "installb"
        u = "uninsta" if rel.startswith("veq2") else "uninstb"
        subprocess.run([mkpatch, os.path.join(work, tag + ".orig"), os.path.join(work, tag + ".mod"),
                        os.path.join(d, p + ".dat"), os.path.join(d, u + ".dat")], check=True, stdout=subprocess.DEVNULL)
    for prog in ("INSTALL.COM", "UNINSTAL.COM"):
        shutil.copy(os.path.join(dos_bin, prog), d)
    shutil.copytree(d, d + ".0")
    return d


def half(d):
    """tactical.exe with the first half of installa.dat's blocks written."""
    p = open(os.path.join(d, "installa.dat"), "rb").read()
    t = bytearray(open(os.path.join(d + ".0", "veq2exe/tactical.exe"), "rb").read())
    at, blocks = 0, []
    while at + 6 <= len(p):
        off, n = struct.unpack_from("<iH", p, at)
        blocks.append((off, p[at + 6:at + 6 + n]))
        at += 6 + n
    for off, data in blocks[:len(blocks) // 2]:
        t[off:off + len(data)] = data
    with open(os.path.join(d, "veq2exe/tactical.exe"), "wb") as f:
        f.write(t)


def reset(d, stopped):
    shutil.copy(os.path.join(d + ".0", "veq2exe/tactical.exe"), os.path.join(d, "veq2exe/tactical.exe"))
    shutil.copy(os.path.join(d + ".0", "veqexe/worldmap.exe"), os.path.join(d, "veqexe/worldmap.exe"))
    if stopped:
        half(d)


def dosbox(d, command):
    with open(os.path.join(d, "RUN.BAT"), "w", newline="\r\n") as f:
        f.write("@echo off\n%s\nEXIT\n" % command)
    with open(os.path.join(work, "dosbox.conf"), "w") as f:
        f.write("[cpu]\ncycles=max\n[autoexec]\nmount c \"%s\"\nc:\ncall RUN.BAT\n" % d)
    t = time.perf_counter()
    subprocess.run(["dosbox", "-conf", os.path.join(work, "dosbox.conf"), "-noconsole", "-exit"], env=env,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=True)
    return time.perf_counter() - t


def native(d):
    t = time.perf_counter()
    subprocess.run([os.path.join(native_bin, "install")], cwd=d, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                   check=True)
    return time.perf_counter() - t


print("| game | run | DOSBox | native |", flush=True)
print("|---|---|---|---|", flush=True)
for name, size, blocks, longest in (("small", 1 << 20, 5000, 3000), ("large", 16 << 20, 4000, 65535)):
    d = game(name, size, blocks, longest)
    start = statistics.median(dosbox(d, "rem") for _ in range(3))
    for stopped in (False, True):
        times, ntimes = [], []
        for _ in range(3):
            reset(d, stopped)
            times.append(dosbox(d, "INSTALL > OUT.TXT") - start)
            if open(os.path.join(d, "veq2exe/tactical.exe"), "rb").read() != open(os.path.join(work, name + "-tactical.exe.mod"), "rb").read():
                sys.exit("%s: INSTALL.COM did not patch" % name)
            reset(d, stopped)
            ntimes.append(native(d))
        print("| %s MiB, %d blocks | %s | %.2f s | %.3f s |" % (size >> 20, blocks + 1, "stopped half way" if stopped else "from the original",
                                                      statistics.median(times), statistics.median(ntimes)), flush=True)
