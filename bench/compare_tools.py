#!/usr/bin/env python3
"""Times quirefold against a qpdf rewrite and a plain copy, file by file.

For every PDF given (by default the test fixtures and every PDF under /usr/share/doc), runs in
turn, round after round:
    quirefold IN OUT                (compact, the default)
    quirefold --no-compress IN OUT
    qpdf IN OUT
    cp IN OUT
and prints per file the median wall time of each, quirefold's peak memory, and the ratios
quirefold/qpdf, quirefold/cp and compact/--no-compress; then the median and the worst of each
ratio. A benchmark, run by hand; it passes or fails nothing.

    python3 bench/compare_tools.py [--tool build/quirefold] [--rounds 5] [--install] [PDF|DIR ...]

--install first installs a few Debian documentation packages that ship large PDFs.
"""

import argparse
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
DOC_PACKAGES = ["lilypond-doc-pdf", "gnuplot-doc", "asymptote-doc"]
LARGE = 2 * 1024 * 1024


def run_timed(argv):
    """Wall seconds of one run, or None when it failed."""
    start = time.perf_counter()
    done = subprocess.run(argv, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    wall = time.perf_counter() - start
    return wall if done.returncode == 0 else None


def peak_kib(argv, scratch):
    """Peak resident KiB of one run, measured by GNU time: a child keeps the peak of the process
    it was forked from, so it is forked from that small program rather than from Python."""
    gnu_time = "/usr/bin/time"
    if not os.path.exists(gnu_time):
        return 0
    report = os.path.join(scratch, "peak.txt")
    subprocess.run([gnu_time, "-f", "%M", "-o", report] + argv,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        with open(report) as f:
            return int(f.read().split()[-1])
    except (OSError, ValueError, IndexError):
        return 0


def pdfs_under(path):
    if os.path.isfile(path):
        return [path]
    found = []
    for folder, _, names in os.walk(path, followlinks=True):
        found += [os.path.join(folder, n) for n in names if n.lower().endswith(".pdf")]
    return sorted(found)


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--tool", default=os.path.join(ROOT, "build", "quirefold"))
    ap.add_argument("--rounds", type=int, default=7)
    ap.add_argument("--install", action="store_true",
                    help="apt-get install " + " ".join(DOC_PACKAGES) + " first")
    ap.add_argument("inputs", nargs="*")
    args = ap.parse_args()

    if args.install:
        subprocess.run(["apt-get", "install", "-y", "--no-install-recommends"] + DOC_PACKAGES,
                       check=False)
    for needed in (args.tool, shutil.which("qpdf"), shutil.which("cp")):
        if not needed or not os.path.exists(needed):
            sys.exit("missing: %s (build the tool; apt-get install qpdf)" % needed)
    qpdf, cp = shutil.which("qpdf"), shutil.which("cp")

    inputs = args.inputs or [os.path.join(ROOT, "tests", "fixtures"), "/usr/share/doc"]
    files = []
    for path in inputs:
        files += pdfs_under(path)

    rows = []
    with tempfile.TemporaryDirectory() as tmp:
        # Each command replaces its own earlier output, as a user remaking a file would.
        def out(name):
            return os.path.join(tmp, name + ".pdf")
        commands = {
            "tool": lambda f: [args.tool, f, out("tool")],
            "plain": lambda f: [args.tool, "--no-compress", f, out("plain")],
            "qpdf": lambda f: [qpdf, f, out("qpdf")],
            "cp": lambda f: [cp, f, out("cp")],
        }
        print("%-44s %9s %8s %8s %8s %8s %8s %8s %7s %7s" %
              ("file", "size", "tool s", "plain s", "qpdf s", "cp s", "tool MiB",
               "qpdf MiB", "/qpdf", "/cp"))
        for f in files:
            times = {k: [] for k in commands}
            peaks = {k: 0 for k in commands}
            failed = None
            names = list(commands)
            for round_no in range(args.rounds):
                # The order turns round by round: no command always follows the same one.
                turn = round_no % len(names)
                for name in names[turn:] + names[:turn]:
                    argv = commands[name]
                    got = run_timed(argv(f))
                    if got is None:
                        failed = name
                        break
                    times[name].append(got)
                if failed:
                    break
            if not failed:
                for name in ("tool", "qpdf"):
                    peaks[name] = peak_kib(commands[name](f), tmp)
            label = os.path.relpath(f, ROOT) if f.startswith(ROOT) else f
            label = label if len(label) <= 44 else "..." + label[-41:]
            if failed:
                print("%-44s skipped: %s failed on it" % (label, failed))
                continue
            med = {k: statistics.median(v) for k, v in times.items()}
            size = os.path.getsize(f)
            row = {
                "file": label, "size": size, "med": med, "peaks": peaks,
                "vs_qpdf": med["tool"] / med["qpdf"],
                "vs_cp": med["tool"] / med["cp"],
                "vs_plain": med["tool"] / med["plain"],
            }
            rows.append(row)
            print("%-44s %9d %8.4f %8.4f %8.4f %8.4f %8.1f %8.1f %7.3f %7.1f" %
                  (label, size, med["tool"], med["plain"], med["qpdf"], med["cp"],
                   peaks["tool"] / 1024, peaks["qpdf"] / 1024, row["vs_qpdf"], row["vs_cp"]))

    if not rows:
        sys.exit("no PDF measured")

    def summary(name, values, fmt="%.3f"):
        worst = max(values)
        print(("%-34s median " + fmt + "  worst " + fmt) % (name, statistics.median(values), worst))

    print()
    print("%d files, %d rounds each (median wall times)" % (len(rows), args.rounds))
    summary("quirefold / qpdf", [r["vs_qpdf"] for r in rows])
    summary("compact / --no-compress", [r["vs_plain"] for r in rows])
    large = [r for r in rows if r["size"] > LARGE]
    if large:
        summary("quirefold / cp, files > 2 MB", [r["vs_cp"] for r in large], "%.1f")
    # Peak memory beyond input + output, the output taken as large as the input.
    extra = [r["peaks"]["tool"] / 1024 - 2 * r["size"] / 2**20 for r in rows]
    summary("peak MiB beyond input + output", extra, "%.1f")


if __name__ == "__main__":
    main()
