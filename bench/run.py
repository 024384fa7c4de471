#!/usr/bin/env python3
"""Benchmarks the kit against its nearest peers and its floors, side by side.

    cmake --preset release && cmake --build --preset release
    python3 bench/run.py [--rounds N] [--work DIR] [--bin DIR] [--quick]

Needs hyperfine, /usr/bin/time, strace, valgrind, xdelta3, bsdiff/bspatch,
iconv, tr, dd and a C++ compiler (apt-get install hyperfine time strace
valgrind xdelta3 bsdiff). bench/floor.cpp is built into the work folder:
the floors of the designs (a getc->putc copy and table map, a memcmp
comparer, an fseeko+fwrite patch loop). Each round runs every command of a
group once, in turn, through hyperfine, so the runs are paired; a table
gives medians over the rounds and the median of the per-round ratios.
Peak memory is /usr/bin/time's maximum resident set; instructions are
callgrind's (this machine's perf counters may be off), on a smaller input.
Commands are argument lists throughout: a path is never parsed by a shell
but where one is handed to hyperfine, quoted with shlex. Prints Markdown;
bench/README.md keeps the results.
"""
import argparse
import datetime
import json
import os
import platform
import random
import re
import shlex
import statistics
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))


class Cmd:
    """A command: its arguments, and where its input and output go."""

    def __init__(self, argv, stdin=None, stdout=None, cwd=None, flush=None):
        self.argv, self.stdin, self.stdout, self.cwd = [str(a) for a in argv], stdin, stdout, cwd
        # The files a peer leaves in the page cache, flushed to the disk
        # (sync FILE: an fsync of each) in the timed run, as the kit's
        # programs flush theirs before they end.
        self.flush = list(flush or [])

    def for_hyperfine(self):
        """A command line for hyperfine; a shell only for redirections and flushes."""
        if not (self.stdin or self.stdout or self.cwd or self.flush):
            return shlex.join(self.argv)
        line = shlex.join(self.argv)
        if self.stdin:
            line += " < " + shlex.quote(self.stdin)
        if self.stdout:
            line += " > " + shlex.quote(self.stdout)
        if self.flush:
            line += " && " + shlex.join(["sync"] + self.flush)
        else:
            line = "exec " + line
        if self.cwd:
            line = "cd " + shlex.quote(self.cwd) + " && " + line
        return shlex.join(["sh", "-c", line])

    def run(self, prefix=(), **kw):
        """Runs the command alone (its flush after it, not counted)."""
        with open(self.stdin or os.devnull, "rb") as i, open(self.stdout or os.devnull, "wb") as o:
            r = subprocess.run(list(prefix) + self.argv, cwd=self.cwd, stdin=i, stdout=o, check=True, **kw)
        if self.flush:
            subprocess.run(["sync"] + self.flush, cwd=self.cwd, check=True)
        return r


def run(argv, **kw):
    return subprocess.run([str(a) for a in argv], check=True, **kw)


def rounds_of(cmds, rounds, prepare=None):
    """Per-round seconds of each command."""
    times = {name: [] for name, _ in cmds}
    for _ in range(rounds):
        with tempfile.NamedTemporaryFile(suffix=".json") as out:
            args = ["hyperfine", "-N", "--runs", "1", "--style", "none", "--export-json", out.name]
            if prepare:
                args += ["--prepare", shlex.join(prepare)]
            args += [c.for_hyperfine() for _, c in cmds]
            run(args, stdout=subprocess.DEVNULL)
            res = json.load(open(out.name))["results"]
        for (name, _), r in zip(cmds, res):
            times[name].append(r["times"][0])
    return times


def peak_kib(cmd, prepare=None):
    if prepare:
        run(prepare)
    r = cmd.run(["/usr/bin/time", "-f", "%M"], stderr=subprocess.PIPE, text=True)
    return int(r.stderr.strip().splitlines()[-1])


def syscalls(cmd, prepare):
    run(prepare)
    with tempfile.NamedTemporaryFile() as out:
        cmd.run(["strace", "-c", "-o", out.name])
        text = open(out.name).read()
    total = [l for l in text.splitlines() if l.strip().endswith("total")][0].split()
    return int(total[3])  # % time, seconds, usecs/call, calls


def instructions(cmd, prepare=None):
    if prepare:
        run(prepare)
    with tempfile.NamedTemporaryFile() as out:
        r = cmd.run(["valgrind", "--tool=callgrind", "--callgrind-out-file=" + out.name],
                    stderr=subprocess.PIPE, text=True)
    return int(re.search(r"refs:\s+([\d,]+)", r.stderr).group(1).replace(",", ""))


def table(title, times, base, extra=None):
    cols = list(next(iter(extra.values())).keys()) if extra else []
    lines = [f"**{title}**", "", "| command | median time | ratio to " + base + " |" +
             "".join(f" {k} |" for k in cols), "|---|---|---|" + "---|" * len(cols)]
    for name, t in times.items():
        ratios = [a / b for a, b in zip(t, times[base])]
        row = f"| {name} | {statistics.median(t) * 1000:.1f} ms | {statistics.median(ratios):.2f} |"
        row += "".join(f" {extra[name].get(k, '')} |" for k in cols) if extra else ""
        lines.append(row)
    return "\n".join(lines) + "\n"


def shuffle_patch(src, dst, seed=29):
    """Writes src's blocks to dst in a random order (a fixed one)."""
    data = open(src, "rb").read()
    blocks, at = [], 0
    while at + 6 <= len(data):
        length = data[at + 4] | data[at + 5] << 8
        blocks.append(data[at:at + 6 + length])
        at += 6 + length
    random.Random(seed).shuffle(blocks)
    open(dst, "wb").write(b"".join(blocks))


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--rounds", type=int, default=5)
    ap.add_argument("--work", default=os.path.join(HERE, "..", "build", "bench"))
    ap.add_argument("--bin", default=os.path.join(HERE, "..", "build", "release", "bin"))
    ap.add_argument("--quick", action="store_true", help="leave bsdiff out of the stress pair (minutes a run)")
    ap.add_argument("--only", action="append", choices=["text", "patch", "overlap", "patterns"],
                    help="run only this group (again for more than one)")
    a = ap.parse_args()
    want = set(a.only or ["text", "patch", "overlap", "patterns"])
    b = os.path.abspath(a.bin)
    w = os.path.abspath(a.work)
    os.makedirs(w, exist_ok=True)
    os.chdir(w)
    gen = [sys.executable, os.path.join(HERE, "gen.py")]
    floor = os.path.join(w, "floor")
    run([os.environ.get("CXX", "c++"), "-std=c++20", "-O2", "-o", floor, os.path.join(HERE, "floor.cpp")])
    out = [f"Measured {datetime.date.today()} on {platform.node()} "
           f"({os.cpu_count()} cores, {platform.machine()}, {platform.platform()}), "
           f"{a.rounds} paired rounds.\n"]

    if "text" in want:
        # txtconv against the nearest converters, a byte map and the floor.
        run(gen + ["text", 256 << 20, "text256.txt"])
        run(gen + ["text", 1 << 20, "text1.txt"])
        run(gen + ["text", 8 << 20, "text8.txt"])
        to = "".join("\\%03o" % (0x20 + (c * 7) % 0x5F) for c in range(128))  # tr's own escapes
        frm = "\\200-\\377"

        def conv(size):
            # Each size its own outputs, so that every run replaces an
            # output of its own size, as in the timed rounds.
            src = f"text{size}.txt"
            # Every peer and floor flushes its output before it ends, as
            # txtconv does before it says it is done.
            o = lambda kind: f"out{size}.{kind}"
            return [
                ("txtconv", Cmd([f"{b}/txtconv", src, o("txtconv")])),
                ("floor: getc->putc copy", Cmd([floor, "copy", src, o("copy")], flush=[o("copy")])),
                ("floor: getc->table->putc", Cmd([floor, "map", src, o("map")], flush=[o("map")])),
                ("tr, 128-byte table", Cmd(["tr", frm, to], stdin=src, stdout=o("tr"), flush=[o("tr")])),
                ("iconv CP866 to KOI8-R", Cmd(["iconv", "-f", "CP866", "-t", "KOI8-R", src],
                                              stdout=o("iconv"), flush=[o("iconv")])),
                ("dd bs=64K conv=fsync", Cmd(["dd", f"if={src}", f"of={o('dd')}", "bs=64K", "conv=fsync",
                                              "status=none"])),
                # The floor of a converter that writes its output and
                # flushes it: a plain copy, flushed.
                ("floor: cat, then sync OUT", Cmd(["cat", src], stdout=o("cat"), flush=[o("cat")])),
            ]

        t = rounds_of(conv(256), a.rounds)
        bytes8 = os.path.getsize("text8.txt")
        extra = {}
        for (name, c1), (_, c256), (_, c8) in zip(conv(1), conv(256), conv(8)):
            c8.run()  # the output that the counted run replaces
            extra[name] = {"peak memory": f"{peak_kib(c1)} KiB at 1 MiB, {peak_kib(c256)} KiB at 256 MiB",
                           "instructions a byte": f"{instructions(c8) / bytes8:.1f}"}
        out.append(table("txtconv, 256 MiB code page 866 text with CR LF lines, output to a file", t, "txtconv", extra))

    if "patch" in want:
        # mkpatch and install on a realistic and a stress pair.
        for tag, size, blocks, length in (("realistic", 1 << 20, 5000, 8), ("stress", 64 << 20, 1000000, 16)):
            run(gen + ["pair", size, blocks, length, f"{tag}.orig", f"{tag}.mod"])
            made = [
                ("mkpatch", Cmd([f"{b}/mkpatch", f"{tag}.orig", f"{tag}.mod", f"{tag}.dat"]), f"{tag}.dat"),
                ("mkpatch with undo", Cmd([f"{b}/mkpatch", f"{tag}.orig", f"{tag}.mod", f"{tag}-2.dat", f"{tag}-undo.dat"]),
                 f"{tag}-2.dat"),
                ("floor: memcmp comparer", Cmd([floor, "compare", f"{tag}.orig", f"{tag}.mod"]), None),
                ("xdelta3 -e", Cmd(["xdelta3", "-e", "-f", "-s", f"{tag}.orig", f"{tag}.mod", f"{tag}.xd"],
                                   flush=[f"{tag}.xd"]), f"{tag}.xd"),
            ]
            if not (a.quick and tag == "stress"):
                made.append(("bsdiff", Cmd(["bsdiff", f"{tag}.orig", f"{tag}.mod", f"{tag}.bsd"],
                                           flush=[f"{tag}.bsd"]), f"{tag}.bsd"))
            t = rounds_of([(n, c) for n, c, _ in made], a.rounds)
            extra = {n: {"peak memory": f"{peak_kib(c)} KiB",
                         "patch size": f"{os.path.getsize(f)} B" if f else "",
                         "instructions a byte": f"{instructions(c) / size:.1f}" if tag == "realistic" else ""}
                     for n, c, f in made}
            out.append(table(f"making the {tag} patch ({blocks} blocks of {length} bytes over {size >> 20} MiB)",
                             t, "mkpatch", extra))

            # The same patch with its blocks in random order, as another
            # tool or a hand may write one, in a game of its own.
            shuffle_patch(f"{tag}.dat", f"{tag}-random.dat")
            games = {}
            for kind, patch in (("sorted", f"{tag}.dat"), ("random", f"{tag}-random.dat")):
                game = games[kind] = os.path.join(w, f"game-{tag}-{kind}")
                run(["rm", "-rf", game])
                os.makedirs(f"{game}/veq2exe")
                os.makedirs(f"{game}/veqexe")
                open(f"{game}/veqexe/worldmap.exe", "w").write("w\n")
                open(f"{game}/installb.dat", "w").close()
                run(["cp", patch, f"{game}/installa.dat"])
            game = games["sorted"]
            target = f"{game}/veq2exe/tactical.exe"
            target_r = f"{games['random']}/veq2exe/tactical.exe"
            prepare = ["sh", "-c", f"cp {tag}.orig {target} && cp {tag}.orig {target_r}"]
            apply = [
                ("install", Cmd([f"{b}/install"], stdout=os.devnull, cwd=game)),
                ("install, the blocks in random order", Cmd([f"{b}/install"], stdout=os.devnull, cwd=games["random"])),
                ("floor: fseeko+fwrite a block", Cmd([floor, "apply", f"{tag}.dat", target], flush=[target])),
                ("xdelta3 -d", Cmd(["xdelta3", "-d", "-f", "-s", f"{tag}.orig", f"{tag}.xd", f"{tag}.out.xd"],
                                   flush=[f"{tag}.out.xd"])),
                ("floor: cp of the target", Cmd(["cp", f"{tag}.orig", f"{tag}.out.cp"], flush=[f"{tag}.out.cp"])),
            ]
            if os.path.exists(f"{tag}.bsd"):
                apply.insert(3, ("bspatch", Cmd(["bspatch", f"{tag}.orig", f"{tag}.out.bs", f"{tag}.bsd"],
                                                flush=[f"{tag}.out.bs"])))
            t = rounds_of(apply, a.rounds, prepare)
            extra = {}
            for name, cmd in apply:
                extra[name] = {"peak memory": f"{peak_kib(cmd, prepare)} KiB"}
                if tag == "realistic":  # the same a block on the stress pair, and strace takes minutes there
                    calls = syscalls(cmd, prepare)
                    extra[name]["system calls"] = f"{calls} ({calls / blocks:.2f} a block)"
            run(prepare)
            Cmd([f"{b}/install"], stdout=os.devnull, cwd=game).run()
            Cmd([f"{b}/install"], stdout=os.devnull, cwd=games["random"]).run()
            run(["cmp", target, f"{tag}.mod"])
            run(["cmp", target_r, f"{tag}.mod"])
            out.append(table(f"applying the {tag} patch", t, "install", extra))

    if "overlap" in want:
        # Patches that mkpatch does not write but Part of the format
        # allows: blocks over each other, in no order, the later winning;
        # and more blocks than one run of the index holds.
        for tag, size, blocks, longest in (("overlapping", 1 << 20, 5000, 16), ("many", 4 << 20, (1 << 20) + 1, 1),
                                           ("wide", 64 << 20, (1 << 20) + 1, 16)):
            run(gen + ["blocks", size, blocks, longest, f"{tag}.orig", f"{tag}.mod", f"{tag}.dat"])
            run(["xdelta3", "-e", "-f", "-s", f"{tag}.orig", f"{tag}.mod", f"{tag}.xd"])
            game = os.path.join(w, f"game-{tag}")
            run(["rm", "-rf", game])
            os.makedirs(f"{game}/veq2exe")
            os.makedirs(f"{game}/veqexe")
            open(f"{game}/veqexe/worldmap.exe", "w").write("w\n")
            open(f"{game}/installb.dat", "w").close()
            run(["cp", f"{tag}.dat", f"{game}/installa.dat"])
            target = f"{game}/veq2exe/tactical.exe"
            prepare = ["cp", f"{tag}.orig", target]
            apply = [
                ("install", Cmd([f"{b}/install"], stdout=os.devnull, cwd=game)),
                ("xdelta3 -d", Cmd(["xdelta3", "-d", "-f", "-s", f"{tag}.orig", f"{tag}.xd", f"{tag}.out.xd"],
                                   flush=[f"{tag}.out.xd"])),
                ("floor: cp of the target", Cmd(["cp", f"{tag}.orig", f"{tag}.out.cp"], flush=[f"{tag}.out.cp"])),
            ]
            t = rounds_of(apply, a.rounds, prepare)
            extra = {name: {"peak memory": f"{peak_kib(cmd, prepare)} KiB"} for name, cmd in apply}
            run(prepare)
            Cmd([f"{b}/install"], stdout=os.devnull, cwd=game).run()
            run(["cmp", target, f"{tag}.mod"])
            out.append(table(f"applying {blocks} blocks of 1 to {longest} bytes over {size >> 20} MiB, "
                             "in no order, some over others", t, "install", extra))

    if "patterns" in want:
        # mkpatch on the patterns a localisation makes, against random changes:
        # the search stays linear and within its window on each.
        patterns = [("random", 0, 0), ("offset table (runs of 1, gaps of 1)", 1, 1), ("runs of 4, gaps of 2", 4, 2),
                    ("runs of 1, gaps of 5", 1, 5), ("runs of 5, gaps of 3", 5, 3)]
        cmds = []
        for name, run_len, gap in patterns:
            mod = f"pattern-{run_len}-{gap}.mod"
            run(gen + ["pattern", 4 << 20, 400000, run_len, gap, "pattern.orig", mod])
            cmds.append((name, Cmd([f"{b}/mkpatch", "pattern.orig", mod, f"pattern-{run_len}-{gap}.dat"])))
        t = rounds_of(cmds, a.rounds)
        extra = {n: {"peak memory": f"{peak_kib(c)} KiB"} for n, c in cmds}
        out.append(table("mkpatch on 400,000 changed bytes in 4 MiB, by pattern", t, "random", extra))

    print("\n".join(out))


if __name__ == "__main__":
    sys.exit(main())
