#!/usr/bin/env python3
"""Benchmarks the kit against its nearest peers, side by side.

    cmake --preset default && cmake --build --preset default
    python3 bench/run.py [--rounds N] [--work DIR] [--bin DIR]

Needs hyperfine, /usr/bin/time, strace, xdelta3, bsdiff/bspatch, iconv,
tr and dd (apt-get install hyperfine time strace xdelta3 bsdiff). Each
round runs every command of a group once, in turn, through hyperfine, so
the runs are paired; the table gives medians over the rounds and the
median of the per-round ratios. Peak memory is /usr/bin/time's maximum
resident set. Prints a Markdown table; bench/README.md keeps the results.
"""
import argparse
import datetime
import json
import os
import platform
import shlex
import statistics
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))


def sh(cmd, **kw):
    return subprocess.run(cmd, shell=True, check=True, **kw)


def rounds_of(cmds, rounds, prepare=None):
    """Median seconds of each command, and per-round times."""
    times = {name: [] for name, _ in cmds}
    for _ in range(rounds):
        with tempfile.NamedTemporaryFile(suffix=".json") as out:
            args = ["hyperfine", "-N", "--runs", "1", "--style", "none", "--export-json", out.name]
            if prepare:
                args += ["--prepare", prepare]
            args += [c for _, c in cmds]
            subprocess.run(args, check=True, stdout=subprocess.DEVNULL)
            res = json.load(open(out.name))["results"]
        for (name, _), r in zip(cmds, res):
            times[name].append(r["times"][0])
    return times


def direct(cmd):
    """argv and redirections of a command given as sh -c '...'."""
    words = shlex.split(cmd)
    if words[:2] == ["sh", "-c"]:
        words = shlex.split(words[2])
    words = [x for x in words if x != "exec"]
    stdin = stdout = None
    if "<" in words:
        i = words.index("<")
        stdin = words[i + 1]
        del words[i:i + 2]
    if ">" in words:
        i = words.index(">")
        stdout = words[i + 1]
        del words[i:i + 2]
    cwd = None
    if words[0] == "cd":  # cd DIR && PROGRAM
        cwd, words = words[1], words[3:]
    return words, stdin, stdout, cwd


def peak_kib(cmd, prepare=None):
    if prepare:
        sh(prepare)
    argv, stdin, stdout, cwd = direct(cmd)
    with open(stdin or os.devnull, "rb") as i, open(stdout or os.devnull, "wb") as o:
        r = subprocess.run(["/usr/bin/time", "-f", "%M"] + argv, cwd=cwd, stdin=i, stdout=o,
                           stderr=subprocess.PIPE, text=True, check=True)
    return int(r.stderr.strip().splitlines()[-1])


def table(title, times, base, extra=None):
    lines = [f"**{title}**", "", "| command | median time | ratio to " + base + " |" +
             ("".join(f" {k} |" for k in extra[base]) if extra else ""),
             "|---|---|---|" + ("---|" * len(extra[base]) if extra else "")]
    for name, t in times.items():
        ratios = [a / b for a, b in zip(t, times[base])]
        row = f"| {name} | {statistics.median(t) * 1000:.1f} ms | {statistics.median(ratios):.2f} |"
        if extra:
            row += "".join(f" {v} |" for v in extra[name].values())
        lines.append(row)
    return "\n".join(lines) + "\n"


def syscalls(cmd, prepare):
    sh(prepare)
    argv, stdin, stdout, cwd = direct(cmd)
    with tempfile.NamedTemporaryFile() as out, open(stdin or os.devnull, "rb") as i, \
            open(stdout or os.devnull, "wb") as o:
        subprocess.run(["strace", "-c", "-o", out.name] + argv, cwd=cwd, stdin=i, stdout=o, check=True)
        text = open(out.name).read()
    total = [l for l in text.splitlines() if l.strip().endswith("total")][0].split()
    return int(total[3])  # % time, seconds, usecs/call, calls


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--rounds", type=int, default=5)
    ap.add_argument("--work", default=os.path.join(HERE, "..", "build", "bench"))
    ap.add_argument("--bin", default=os.path.join(HERE, "..", "build", "default"))
    a = ap.parse_args()
    b = os.path.abspath(a.bin)
    w = os.path.abspath(a.work)
    os.makedirs(w, exist_ok=True)
    os.chdir(w)
    gen = f"python3 {HERE}/gen.py"
    out = [f"Measured {datetime.date.today()} on {platform.node()} "
           f"({os.cpu_count()} cores, {platform.machine()}, {platform.platform()}), "
           f"{a.rounds} paired rounds.\n"]

    # txtconv against the nearest converter, a plain byte map and a copy.
    sh(f"{gen} text {256 << 20} text256.txt && {gen} text {1 << 20} text1.txt")
    to = "".join("\\%03o" % (0x20 + (c * 7) % 0x5F) for c in range(128))
    conv = [
        ("txtconv", f"{b}/txtconv text256.txt out.txtconv"),
        ("iconv CP866 to KOI8-R", "sh -c 'iconv -f CP866 -t KOI8-R text256.txt > out.iconv'"),
        ("tr, 128-byte table", f"sh -c 'tr \"\\200-\\377\" \"{to}\" < text256.txt > out.tr'"),
        ("dd bs=64K", "dd if=text256.txt of=out.dd bs=64K status=none"),
    ]
    t = rounds_of(conv, a.rounds)
    mem = {name: {"peak memory": f"{peak_kib(cmd.replace('text256', 'text1'))} KiB at 1 MiB, "
                                 f"{peak_kib(cmd)} KiB at 256 MiB"} for name, cmd in conv}
    out.append(table("txtconv, 256 MiB code page 866 text with CR LF lines", t, "txtconv", mem))

    # install and mkpatch on a realistic and a stress pair.
    for tag, size, blocks, length in (("realistic", 1 << 20, 5000, 8), ("stress", 64 << 20, 1000000, 16)):
        sh(f"{gen} pair {size} {blocks} {length} {tag}.orig {tag}.mod")
        made = [
            ("mkpatch", f"{b}/mkpatch {tag}.orig {tag}.mod {tag}.dat"),
            ("xdelta3 -e", f"xdelta3 -e -f -s {tag}.orig {tag}.mod {tag}.xd"),
            ("bsdiff", f"bsdiff {tag}.orig {tag}.mod {tag}.bsd"),
        ]
        t = rounds_of(made, a.rounds)
        files = {"mkpatch": f"{tag}.dat", "xdelta3 -e": f"{tag}.xd", "bsdiff": f"{tag}.bsd"}
        extra = {name: {"peak memory": f"{peak_kib(cmd)} KiB", "patch size": f"{os.path.getsize(files[name])} B"}
                 for name, cmd in made}
        out.append(table(f"making the {tag} patch ({blocks} blocks of {length} bytes over {size >> 20} MiB)",
                         t, "mkpatch", extra))

        game = f"game-{tag}"
        sh(f"rm -rf {game} && mkdir -p {game}/veq2exe {game}/veqexe && echo w > {game}/veqexe/worldmap.exe"
           f" && : > {game}/installb.dat && cp {tag}.dat {game}/installa.dat")
        prepare = f"cp {tag}.orig {game}/veq2exe/tactical.exe"
        apply = [
            ("install", f"sh -c 'cd {game} && exec {b}/install > /dev/null'"),
            ("xdelta3 -d", f"sh -c 'exec xdelta3 -d -f -s {tag}.orig {tag}.xd {tag}.out.xd'"),
            ("bspatch", f"sh -c 'exec bspatch {tag}.orig {tag}.out.bs {tag}.bsd'"),
            ("cp of the target", f"sh -c 'exec cp {tag}.orig {tag}.out.cp'"),
        ]
        t = rounds_of(apply, a.rounds, prepare)
        extra = {}
        for name, cmd in apply:
            calls = syscalls(cmd, prepare)
            extra[name] = {"system calls": f"{calls} ({calls / blocks:.2f} a block)",
                           "peak memory": f"{peak_kib(cmd, prepare)} KiB"}
        sh(prepare + f" && cd {game} && {b}/install > /dev/null && cd .. && cmp {game}/veq2exe/tactical.exe {tag}.mod")
        out.append(table(f"applying the {tag} patch", t, "install", extra))

    print("\n".join(out))


if __name__ == "__main__":
    sys.exit(main())
