#!/usr/bin/env python3
"""mktext's advice, and --from, on this machine's real Russian texts: the
vim tutor, gettext catalogues and Debian's Russian man pages, in
paragraphs cut to 10, 30 and 100 characters, in each code page mktext
reads.

Advice: mktext without --from on each text; right (only the encoding
named), both (it and another, with what tells them apart), alike
(another named that reads the text with the same letters: MacCyrillic
and windows-1251 share their small letters), wrong (another named) or
not named; and how often following wrong advice gave other letters than
the text's with status 0 and no warning.

--from: each text in each code page given --from every other code page
that reads it with other letters; how often that passed with status 0
and no warning.

Usage: bench/advice.py MKTEXT [STEP]   (every STEP-th paragraph; 5)
"""
import collections
import glob
import gettext
import gzip
import os
import re
import subprocess
import sys
import tempfile

ENCODINGS = {"windows-1251": "cp1251", "koi8-r": "koi8_r", "maccyrillic": "mac_cyrillic",
             "iso-8859-5": "iso8859_5", "cp866": "cp866"}


def paragraphs():
    found = []
    for tutor in glob.glob("/usr/share/vim/vim*/tutor/tutor.ru.utf-8")[:1]:
        found += open(tutor, encoding="utf-8").read().split("\n\n")
    for mo in sorted(glob.glob("/usr/share/locale/ru/LC_MESSAGES/*.mo"))[:40]:
        try:
            found += [v for v in gettext.GNUTranslations(open(mo, "rb"))._catalog.values() if isinstance(v, str)]
        except Exception:
            pass
    for page in sorted(glob.glob("/usr/share/man/ru/man*/*.gz")):
        text = gzip.open(page).read().decode("utf-8", "replace")
        text = re.sub(r"^\..*$", "", text, flags=re.M)
        text = re.sub(r"\\f[BIRP]|\\[-e&(]..?", "", text)
        found += [p for p in text.split("\n\n") if len(p.strip()) > 30][:2]
    return [p.strip() for p in found if re.search("[а-яА-Я]{3}", p) and len(p.strip()) > 20]


def run(mktext, path, *args):
    return subprocess.run([mktext, "--check", *args, path], capture_output=True).stderr.decode("utf-8", "replace")


def main():
    mktext = sys.argv[1]
    texts = paragraphs()[::int(sys.argv[2]) if len(sys.argv) > 2 else 5]
    with tempfile.TemporaryDirectory() as d:
        path = os.path.join(d, "in.txt")
        print(f"{len(texts)} paragraphs; right / both / alike / wrong / not named")
        print("| characters | " + " | ".join(ENCODINGS) + " | wrong letters after advice |")
        print("|---|" + "---|" * (len(ENCODINGS) + 1))
        for length in (10, 30, 100):
            cells, harmful = collections.Counter(), 0
            for text in texts:
                sample = text[:length]
                if len(sample) < length:
                    continue
                for name, codec in ENCODINGS.items():
                    data = sample.encode(codec, "replace")
                    open(path, "wb").write(data)
                    m = re.search(r"this looks like ([\w-]+)(?: or ([\w-]+))?[;,]", run(mktext, path))
                    said = [g for g in m.groups() if g] if m else []
                    kind = "right" if said == [name] else "both" if name in said else "wrong" if said else "none"
                    if kind == "wrong" and said[0] in ENCODINGS and \
                            data.decode(ENCODINGS[said[0]], "replace") == data.decode(codec, "replace"):
                        kind = "alike"
                    cells[name, kind] += 1
                    if kind != "wrong" or said[0] not in ENCODINGS:
                        continue
                    err = run(mktext, path, "--from", said[0])
                    if "problem" not in err and "looks like" not in err and "may be" not in err and \
                            data.decode(ENCODINGS[said[0]], "replace") != data.decode(codec, "replace"):
                        harmful += 1
            row = ["/".join(str(cells[n, k]) for k in ("right", "both", "alike", "wrong", "none")) for n in ENCODINGS]
            print(f"| {length} | " + " | ".join(row) + f" | {harmful} |")
        silent, tried = 0, 0
        for text in texts:
            for sample in (text.split("\n")[0], text[:400]):
                for name, codec in ENCODINGS.items():
                    data = sample.encode(codec, "replace")
                    open(path, "wb").write(data)
                    for wrong, other in ENCODINGS.items():
                        if wrong == name or data.decode(other, "replace") == data.decode(codec, "replace"):
                            continue
                        tried += 1
                        r = subprocess.run([mktext, "--check", "--from", wrong, path], capture_output=True)
                        silent += r.returncode == 0 and b"may be" not in r.stderr
        print(f"--from a wrong code page: {silent} of {tried} passed with no warning")


if __name__ == "__main__":
    main()
