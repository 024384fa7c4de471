#!/usr/bin/env python3
"""The DOS programs against the native ones, under DOSBox with no window.

Each case is set up twice, in two copies of one made-up game folder with
its kit (made by mkpatch): INSTALL.COM and UNINSTAL.COM run in one copy
under DOSBox, the native install and uninstall in the other. Both must
end with the same status, print the same messages (DOS writes its line
ends as CR LF) and leave the same executables. Every case runs in one
DOSBox session, the statuses read by an ERRORLEVEL ladder.

STREAMS.COM, the DOS build's test of its streams and platform layer,
runs first in the same session, from DOS_BIN/../tests.

Usage: tests/dos/run.py NATIVE_BIN DOS_BIN MKPATCH WORK
"""
import os
import random
import shutil
import struct
import subprocess
import sys
import tempfile
import zlib

native_bin, dos_bin, mkpatch, work = sys.argv[1:5]
TARGETS = ("veq2exe/tactical.exe", "veqexe/worldmap.exe")
KIT = ("installa.dat", "installb.dat", "uninsta.dat", "uninstb.dat",
       "installa.sum", "installb.sum", "uninsta.sum", "uninstb.sum")


def blocks_of(patch):
    """The blocks of a patch file: (offset, data), in its order."""
    out, at = [], 0
    while at + 6 <= len(patch):
        off, n = struct.unpack_from("<iH", patch, at)
        out.append((off, patch[at + 6:at + 6 + n]))
        at += 6 + n
    return out


def patch_of(blocks):
    return b"".join(struct.pack("<iH", off, len(d)) + d for off, d in blocks)


def apply(target, blocks):
    t = bytearray(target)
    for off, d in blocks:
        if len(t) < off + len(d):
            t.extend(b"\0" * (off + len(d) - len(t)))
        t[off:off + len(d)] = d
    return bytes(t)


def check_text(patch, before, after):
    line = lambda name, b: "%s %d %08x\n" % (name, len(b), zlib.crc32(b))
    return ("veqkit-check 1\n" + line("patch", patch) + line("before", before) + line("after", after)).encode()


# A made-up game: executables of some hundreds of KiB, and localised ones
# with many short blocks and one far longer than the DOS program's window.
rnd = random.Random(30)
os.makedirs(work)
NOBODY = ["setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"]
if os.geteuid() == 0:
    # DOSBox runs as nobody (below), who must reach the folder it mounts:
    # a clone under a private folder (/root) is out of its reach, and the
    # cases then go to a folder of their own in the system's temporary one.
    os.chmod(work, 0o777)
    if subprocess.run(NOBODY + ["test", "-w", work], stderr=subprocess.DEVNULL).returncode != 0:
        work = tempfile.mkdtemp(prefix="veqkit-dos-")
        os.chmod(work, 0o777)
        print("dos: the user nobody cannot reach %s; the cases are in %s" % (sys.argv[4], work))
base = os.path.join(work, "base")
mods = {}
for rel, size in zip(TARGETS, (300_000, 180_000)):
    orig = bytearray(rnd.getrandbits(8) for _ in range(size))
    mod = bytearray(orig)
    for _ in range(400):
        at, n = rnd.randrange(size - 300), rnd.randrange(1, 120)
        mod[at:at + n] = bytes(rnd.getrandbits(8) for _ in range(n))
    mod[9000:9000 + 30000] = bytes(rnd.getrandbits(8) for _ in range(30000))
    os.makedirs(os.path.dirname(os.path.join(base, rel)), exist_ok=True)
    with open(os.path.join(base, rel), "wb") as f:
        f.write(orig)
    mods[rel] = bytes(mod)
    with open(os.path.join(work, os.path.basename(rel) + ".mod"), "wb") as f:
        f.write(mod)
for rel, (p, u) in zip(TARGETS, (("installa", "uninsta"), ("installb", "uninstb"))):
    subprocess.run([mkpatch, os.path.join(base, rel), os.path.join(work, os.path.basename(rel) + ".mod"),
                    os.path.join(base, p + ".dat"), os.path.join(base, u + ".dat")], check=True,
                   stdout=subprocess.DEVNULL)
originals = {rel: open(os.path.join(base, rel), "rb").read() for rel in TARGETS}


def edit(path, fn):
    with open(path, "rb") as f:
        b = f.read()
    with open(path, "wb") as f:
        f.write(fn(b))


def stopped(d):
    """tactical.exe with the first half of its blocks written."""
    p = open(os.path.join(d, "installa.dat"), "rb").read()
    bl = blocks_of(p)
    edit(os.path.join(d, TARGETS[0]), lambda t: apply(t, bl[:len(bl) // 2]))


def shuffled(d):
    """installa.dat with its blocks in another order, and its check file to match."""
    p = open(os.path.join(d, "installa.dat"), "rb").read()
    bl = blocks_of(p)
    random.Random(7).shuffle(bl)
    p = patch_of(bl)
    with open(os.path.join(d, "installa.dat"), "wb") as f:
        f.write(p)
    with open(os.path.join(d, "installa.sum"), "wb") as f:
        f.write(check_text(p, originals[TARGETS[0]], mods[TARGETS[0]]))


def remove(*names):
    return lambda d: [os.remove(os.path.join(d, n)) for n in names]


def kit_folder(d):
    """The kit unpacked into a folder of its own inside the game's, and run there."""
    os.makedirs(os.path.join(d, "KIT"))
    for name in KIT:
        os.rename(os.path.join(d, name), os.path.join(d, "KIT", name))
    for prog in ("INSTALL.COM", "UNINSTAL.COM"):
        if os.path.exists(os.path.join(d, prog)):
            os.rename(os.path.join(d, prog), os.path.join(d, "KIT", prog))


def read_only(d):
    os.chmod(os.path.join(d, TARGETS[0]), 0o444)


def on_cdrom(d):
    """The DOS copy mounted as a CD-ROM (mount -t cdrom), its files writable
    on the host; the native copy read-only, which says the same on
    standard output and ends with the same status."""
    if os.path.basename(d) == "native":
        read_only(d)


# name, what is done to the copy first, the runs in turn, and the
# executables expected at the end (None: as they were).
INSTALLED, ORIGINAL = "installed", "original"
cases = [
    ("install, again, uninstall, again", None,
     [("install", []), ("install", []), ("uninstall", []), ("uninstall", [])], ORIGINAL),
    ("installed, then installed again", None, [("install", []), ("install", [])], INSTALLED),
    ("a cut patch file", lambda d: edit(os.path.join(d, "installb.dat"), lambda b: b[:-100]),
     [("install", [])], None),
    ("a check file missing", remove("installb.sum"), [("install", [])], None),
    ("no check files", remove("installa.sum", "installb.sum"), [("install", [])], INSTALLED),
    ("a damaged check file", lambda d: edit(os.path.join(d, "installa.sum"), lambda b: b.replace(b"after", b"afterwards")),
     [("install", [])], None),
    ("another version, another size", lambda d: edit(os.path.join(d, TARGETS[1]), lambda b: b + b"v1.1"),
     [("install", [])], None),
    ("another version, the same size", lambda d: edit(os.path.join(d, TARGETS[1]), lambda b: b[:5000] + b"X" + b[5001:]),
     [("install", [])], None),
    ("a run stopped half way", stopped, [("install", [])], INSTALLED),
    ("blocks in any order", shuffled, [("install", []), ("uninstall", [])], ORIGINAL),
    ("a run stopped half way, blocks in any order", lambda d: (shuffled(d), stopped(d)), [("install", [])], INSTALLED),
    ("a missing patch file", remove("uninstb.dat"), [("uninstall", [])], None),
    ("run in the kit's own folder inside the game's", kit_folder, [("install", [])], None),
    ("no game here", lambda d: shutil.rmtree(os.path.join(d, "veq2exe")), [("install", [])], None),
    ("help and version", None,
     [("install", ["--help"]), ("uninstall", ["/?"]), ("install", ["--version"]), ("uninstall", ["-h"])], None),
    ("an unknown argument", None, [("install", ["--undo"]), ("uninstall", ["now", "please"])], None),
    ("the check-only run, before and after", None,
     [("install", ["--check"]), ("install", []), ("install", ["--check"]), ("uninstall", ["--check"])], INSTALLED),
    ("the check-only run on a stopped run", stopped, [("install", ["--check"]), ("uninstall", ["--check"])], None),
    ("the check-only run on another version",
     lambda d: edit(os.path.join(d, TARGETS[1]), lambda b: b[:5000] + b"X" + b[5001:]),
     [("install", ["--check"])], None),
]
# A folder with a long name, which DOSBox shows by its 8.3 alias.
LONG = "a game folder with a long name"
cases.append((LONG, None, [("install", [])], INSTALLED))
if os.geteuid() != 0 or shutil.which("setpriv"):
    cases.append(("a read-only executable", read_only, [("install", [])], None))
    cases.append(("a game on a CD-ROM", on_cdrom, [("install", []), ("install", ["--check"])], None))

COM = {"install": "INSTALL", "uninstall": "UNINSTAL"}
ladder = ["@echo off"]
for level in range(10, 0, -1):
    ladder.append("IF ERRORLEVEL %d GOTO e%d" % (level, level))
ladder += ["echo 0 > %1", "GOTO end"]
for level in range(10, 0, -1):
    ladder += [":e%d" % level, "echo %d > %%1" % level, "GOTO end"]
ladder.append(":end")
with open(os.path.join(work, "RC.BAT"), "w", newline="\r\n") as f:
    f.write("\n".join(ladder) + "\n")



def folder_of(k, name):
    """The case's folder, and the name DOS gives it."""
    return ("C%02dlongfoldername" % k, "C%02dLON~1" % k) if name == LONG else ("C%02d" % k, "C%02d" % k)


# First the streams and the platform layer on their own (STREAMS.COM,
# built beside the programs), on the files it expects.
streams = os.path.join(work, "STREAMS")
os.makedirs(os.path.join(streams, "SUBDIR"))
shutil.copy(os.path.join(dos_bin, "..", "tests", "STREAMS.COM"), streams)
for name in ("DATA.BIN", "DATA2.BIN"):
    with open(os.path.join(streams, name), "wb") as f:
        f.write(bytes((i * 7) % 251 for i in range(20000)))
everything = ["@echo off", "cd \\STREAMS", "STREAMS > OUT.TXT", "call \\RC.BAT RC.TXT"]
# Then INSTALL.COM with 72 of DOSBox's 632 KiB free (LOADFIX holds the
# rest): more than the segment, less than the segment and the sums'
# memory above it. LOADFIX ends with its own status, not the program's.
lowmem = os.path.join(work, "LOWMEM")
shutil.copytree(base, lowmem)
shutil.copy(os.path.join(dos_bin, "INSTALL.COM"), lowmem)
everything += ["cd \\LOWMEM", "LOADFIX -560 INSTALL > OUT.TXT"]
for k, (name, setup, runs, _) in enumerate(cases):
    folder, dos_folder = folder_of(k, name)
    for side in ("native", "dos"):
        d = os.path.join(work, folder, side)
        shutil.copytree(base, d)
        if side == "dos":
            for prog in COM.values():
                shutil.copy(os.path.join(dos_bin, prog + ".COM"), d)
        if setup:
            setup(d)
    # Each case's runs only in its own folder: a cd that failed skips them.
    sub = "\\KIT" if setup is kit_folder else ""
    open(os.path.join(work, folder, "dos" + sub.replace("\\", "/"), "CASE%d.TXT" % k), "w").close()
    here = "C:\\%s\\DOS%s\\" % (dos_folder, sub) # where the outputs go, written on C: even from a CD-ROM
    if setup is on_cdrom:
        everything += ["cd \\", 'mount d "%s" -t cdrom' % os.path.join(work, folder, "dos"), "d:"]
    else:
        everything += ["cd \\", "cd \\%s\\DOS%s" % (dos_folder, sub)]
    everything.append("IF NOT EXIST CASE%d.TXT GOTO skip%d" % (k, k))
    for i, (prog, args) in enumerate(runs):
        everything.append("%s %s > %sOUT%d.TXT" % (COM[prog], " ".join(args), here, i))
        everything.append("call C:\\RC.BAT %sRC%d.TXT" % (here, i))
    everything.append(":skip%d" % k)
    if setup is on_cdrom:
        everything += ["c:", "mount -u d"]
everything += ["cd \\", "EXIT"]
with open(os.path.join(work, "ALL.BAT"), "w", newline="\r\n") as f:
    f.write("\n".join(everything) + "\n")
with open(os.path.join(work, "dosbox.conf"), "w") as f:
    f.write("[sdl]\noutput=surface\n[cpu]\ncycles=max\n[autoexec]\nmount c \"%s\"\nc:\ncall ALL.BAT\n" % work)

# DOSBox as root opens a file without write permission anyway: run it as
# nobody, who may write the copies but not that file.
env = dict(os.environ, SDL_VIDEODRIVER="dummy", SDL_AUDIODRIVER="dummy", HOME=os.path.join(work, "home"))
os.makedirs(env["HOME"])
command = ["dosbox", "-conf", os.path.join(work, "dosbox.conf"), "-noconsole", "-exit"]
if os.geteuid() == 0:
    subprocess.run(["chmod", "-R", "a+rwX", work], check=True)
    for k, (name, setup, _, _) in enumerate(cases):
        for side in ("native", "dos") if setup is read_only else ("native",) if setup is on_cdrom else ():
            os.chmod(os.path.join(work, folder_of(k, name)[0], side, TARGETS[0]), 0o444)
    command = NOBODY + command
subprocess.run(command, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=600, check=True)

failures = 0
try:
    said = open(os.path.join(streams, "OUT.TXT"), "rb").read().decode("ascii", "replace")
    status = int(open(os.path.join(streams, "RC.TXT")).read().strip())
except (OSError, ValueError):
    said, status = "no output", -1
print("%s: the streams and the platform layer (STREAMS.COM)" % ("ok  " if status == 0 else "FAIL"))
if status != 0:
    print("    " + said.replace("\r\n", "\n    ").rstrip())
failures += status != 0
try:
    said = open(os.path.join(lowmem, "OUT.TXT"), "rb").read().decode("cp866")
except OSError:
    said = "no output"
untouched = all(open(os.path.join(lowmem, rel), "rb").read() == originals[rel] for rel in TARGETS)
low_ok = "Недостаточно памяти: нужно 104 КБ.\r\n" in said and untouched
print("%s: too little memory above the segment" % ("ok  " if low_ok else "FAIL"))
if not low_ok:
    print("    executables %s, said %r" % ("untouched" if untouched else "changed", said))
failures += not low_ok
for k, (name, setup, runs, expected) in enumerate(cases):
    folder = os.path.join(work, folder_of(k, name)[0])
    sub = "KIT" if setup is kit_folder else ""
    problems = []
    for i, (prog, args) in enumerate(runs):
        native = subprocess.run([os.path.join(native_bin, prog)] + args, cwd=os.path.join(folder, "native", sub),
                                env=dict(os.environ, LC_ALL="ru_RU.CP866"), stdout=subprocess.PIPE,
                                stderr=subprocess.DEVNULL)
        try:
            dos_out = open(os.path.join(folder, "dos", sub, "OUT%d.TXT" % i), "rb").read()
            dos_rc = int(open(os.path.join(folder, "dos", sub, "RC%d.TXT" % i)).read().strip())
        except (OSError, ValueError):
            problems.append("run %d (%s) left no output or status in DOSBox" % (i, prog))
            continue
        if dos_rc != native.returncode:
            problems.append("run %d (%s %s): status %d in DOS, %d natively" % (i, prog, " ".join(args), dos_rc,
                                                                               native.returncode))
        if b"\n" in dos_out.replace(b"\r\n", b""):
            problems.append("run %d (%s): a line end without CR in DOS" % (i, prog))
        if dos_out.replace(b"\r\n", b"\n") != native.stdout:
            problems.append("run %d (%s): messages differ:\n  DOS:    %r\n  native: %r" % (
                i, prog, dos_out.decode("cp866"), native.stdout.decode("cp866")))
    for rel in TARGETS:
        got = [open(os.path.join(folder, side, rel), "rb").read() if os.path.exists(os.path.join(folder, side, rel))
               else None for side in ("native", "dos")]
        if got[0] != got[1]:
            problems.append("%s differs between the native and the DOS copy" % rel)
        want = {INSTALLED: mods.get(rel), ORIGINAL: originals.get(rel)}.get(expected)
        if want is not None and got[1] != want:
            problems.append("%s is not %s" % (rel, expected))
    print("%s: %s" % ("ok  " if not problems else "FAIL", name))
    for p in problems:
        print("    " + p)
    failures += bool(problems)
print("dos: %d of %d checks failed" % (failures, len(cases) + 2) if failures else
      "dos: STREAMS.COM, the low memory and all %d cases agree" % len(cases))
if not failures and work != sys.argv[4]:
    shutil.rmtree(work)  # the temporary folder; one that failed is kept to be read
sys.exit(1 if failures else 0)
