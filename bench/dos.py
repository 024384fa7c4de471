#!/usr/bin/env python3
"""INSTALL.COM's speed under DOSBox, beside the native install.

Made-up games, each with its check files: the realistic one (executables
of 1.5 and 1 MiB, 2,000 and 1,000 blocks), a 1 MiB executable with 5,000
blocks, and a 16 MiB one (4,000 blocks, one of 64 KiB). Each is installed
from its original, then from a run stopped half way (the check that
reads the patch once for each window of the result). DOSBox's own start,
timed with an empty batch, is taken off; every time is the median of
three runs. DOSBox runs at its default speed (cycles=auto, which holds
a real-mode program to 3,000 cycles a millisecond), or with --max at
cycles=max, as fast as the host allows.

Usage: bench/dos.py [--max] NATIVE_BIN DOS_BIN MKPATCH WORK [GAME...]
"""
import os
import random
import shutil
import statistics
import struct
import subprocess
import sys
import time

fast = "--max" in sys.argv
args = [a for a in sys.argv[1:] if a != "--max"]
native_bin, dos_bin, mkpatch, work = args[:4]
only = args[4:]  # the games to run, by name; all when none
shutil.rmtree(work, ignore_errors=True)
os.makedirs(work)
env = dict(os.environ, SDL_VIDEODRIVER="dummy", SDL_AUDIODRIVER="dummy", HOME=work)


def game(name, size, blocks, longest, wsize=4096, wblocks=1):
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
    small = bytearray(rnd.randbytes(wsize))
    wmod = bytearray(small)
    for k in range(wblocks):
        at = k * (wsize // wblocks) + rnd.randrange(wsize // wblocks // 2)
        wmod[at] ^= 0x5A
    for rel, o, m in (("veq2exe/tactical.exe", orig, mod), ("veqexe/worldmap.exe", small, wmod)):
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
        f.write(("[cpu]\ncycles=max\n" if fast else "") + "[autoexec]\nmount c \"%s\"\nc:\ncall RUN.BAT\n" % d)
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
print("DOSBox at cycles=%s" % ("max" if fast else "auto, its default"), flush=True)
for name, size, blocks, longest, wsize, wblocks in (("realistic", 3 << 19, 2000, 200, 1 << 20, 1000),
                                                    ("small", 1 << 20, 5000, 3000, 4096, 1),
                                                    ("large", 16 << 20, 4000, 65535, 4096, 1)):
    if only and name not in only:
        continue
    d = game(name, size, blocks, longest, wsize, wblocks)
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
        print("| %s + %s MiB, %d blocks | %s | %.2f s | %.3f s |" % (size / (1 << 20), wsize / (1 << 20), blocks + 1 + wblocks, "stopped half way" if stopped else "from the original",
                                                      statistics.median(times), statistics.median(ntimes)), flush=True)
