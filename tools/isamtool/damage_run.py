#!/usr/bin/env python3
"""Long damaged-file run of isamtool, by hand (the committed test runs a small fixed set).

    tools/isamtool/damage_run.py ISAMTOOL VARIANTS SEED [WORKDIR]

Makes and fills a file pair with ISAMTOOL, then for each variant damages a copy (flipped bits,
a cut, a long field set past the end or negative, a page's item count overwritten) and runs
check, info, dump, find, add and del on it. Any exit other than 0, 1 or 2, a sanitizer report,
or a run longer than 20 seconds is printed as BAD or HANG and the pair is kept in WORKDIR.
Use a sanitizer build of isamtool for the best yield.
"""
import os
import random
import shutil
import struct
import subprocess
import sys
import tempfile


def main():
    tool, n, seed = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
    work = sys.argv[4] if len(sys.argv) > 4 else tempfile.mkdtemp(prefix="isamdamage")
    os.makedirs(work, exist_ok=True)
    base = os.path.join(work, "BASE")
    subprocess.run([tool, "make", base, "40", "8:0,3:1,30:1"], check=True, stdout=subprocess.DEVNULL)
    rng = random.Random(seed)
    for i in range(700):
        subprocess.run([tool, "add", base, f"rec{i}", f"1=k{i:06d}", f"2={rng.choice('abc')}",
                        f"3=long{rng.randrange(50)}"], check=True, stdout=subprocess.DEVNULL)
    for i in range(0, 700, 7):
        subprocess.run([tool, "del", base, str(i + 1)], stdout=subprocess.DEVNULL)
    orig = {e: open(base + "." + e, "rb").read() for e in ("DAT", "IX")}
    commands = [["check", base], ["info", base], ["dump", base], ["find", base, "1", "k000005"],
                ["add", base, "new", "1=zz", "2=b", "3=long7"], ["del", base, "5"]]
    bad = 0
    codes = {}
    for it in range(n):
        files = {e: bytearray(v) for e, v in orig.items()}
        kind = rng.randrange(6)
        ext = rng.choice(["DAT", "IX"])
        b = files[ext]
        if kind <= 2:
            for _ in range(rng.randrange(1, 6)):
                b[rng.randrange(len(b))] ^= 1 << rng.randrange(8)
        elif kind == 3:
            del b[rng.randrange(len(b)):]
        elif kind == 4:
            off = rng.choice([0, 4, 8, 16, 22, 2, 6, 10])
            if rng.random() < .5:
                off += rng.randrange(3) * (len(b) // 7)
            if off + 4 <= len(b):
                b[off:off + 4] = struct.pack("<i", rng.choice(
                    [len(b), 10**6, -5, 2**31 - 1, -2**31, 0, 1]))
        else:
            off = rng.randrange(len(b) - 6)
            b[off:off + 2] = struct.pack("<H", rng.choice([0, 63, 1000, 65535, 31, 62]))
        for cmd in commands:
            for e in ("DAT", "IX"):
                open(base + "." + e, "wb").write(files[e])
            if os.path.exists(base + ".DIA"):
                os.remove(base + ".DIA")
            try:
                r = subprocess.run([tool] + cmd, capture_output=True, timeout=20)
            except subprocess.TimeoutExpired:
                bad += 1
                print("HANG", it, kind, ext, cmd[0], flush=True)
                continue
            codes[(cmd[0], r.returncode)] = codes.get((cmd[0], r.returncode), 0) + 1
            if r.returncode not in (0, 1, 2) or b"Sanitizer" in r.stderr or b"runtime error" in r.stderr:
                bad += 1
                for e in ("DAT", "IX"):
                    open(f"{work}/bad{bad}.{e}", "wb").write(files[e])
                print("BAD", it, kind, ext, cmd[0], r.returncode, r.stderr[-300:], flush=True)
    print(f"{n} variants, {bad} bad; exit codes: {sorted(codes.items())}")
    if len(sys.argv) <= 4 and bad == 0:
        shutil.rmtree(work, ignore_errors=True)
    return 1 if bad else 0


if __name__ == "__main__":
    sys.exit(main())
