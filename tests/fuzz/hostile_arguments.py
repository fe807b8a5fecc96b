#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Runs kcos with hostile argument lists, as a user who means harm would.

Each run gets an argument list drawn from a seeded generator (the commands
kcos --help lists, options known and unknown, values empty, huge, wrapped,
negative, with controls, bidi marks or bytes that are no UTF-8, names that
are options, directories, devices, missing directories or too long), a
standard input of its own, sometimes a closed standard stream or a signal
(one or two) during the run, and a directory of its own to work in.  It counts:
  - the exit statuses;
  - sanitizer reports (AddressSanitizer, UndefinedBehaviorSanitizer): none
    may appear;
  - files written outside the paths asked for (--csv, --plot): none;
  - temporary files (.kcos-*) left: none;
  - runs that hang past the time limit: none.

  tests/fuzz/hostile_arguments.py KCOS [--runs N] [--seed S] [--keep DIR]
Exit status 0 when every count that must be zero is.
"""
import argparse
import collections
import os
import random
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time

# Options and how their values are drawn.
COUNT_OPTIONS = ["--samples", "--budget", "--seed", "--threads", "--show"]
FILE_OPTIONS = ["--csv", "--plot"]
NAMED_OPTIONS = {"--rounding": ["nearest", "upward", "downward", "towardzero", "sideways", ""],
                 "--region": ["all", "tiny", "narrow", "wide", "wide-low", "wide-high", "fixed", "near-pi4",
                              "thresholds", "nowhere", ""],
                 "--branch": ["all", "tiny", "narrow", "wide-low", "wide-high", "fixed", "wide", ""],
                 "--format": ["text", "json", "xml", ""]}
FLAGS = ["--json", "--dry-run", "--bound", "--help", "--version", "-h"]
JUNK_OPTIONS = ["-x", "--frob", "-", "--", "---", "--json=yes", "--samples=", "--csv=", "-bits:3FE921FB54442D18",
                "--SAMPLES", "-samples", "--threads=", "--dry-run=1"]

COUNTS = ["0", "1", "7", "100", "1000", "1e3", "2e3", "10^3", "2^10", "1.5", "-5", "+5", "1e20", "2^64",
          "18446744073709551615", "18446744073709551616", "99999999999999999999999", "1.5e-18446744073709551615",
          "1.0e-18446744073709551615", "1e-18446744073709551615", "0x10", "1 000", "", "inf", "nan", "1e",
          "e9", "10^-1", "1^99999999999999999999999", "0e0", "1e12", "1025", "2000"]
NUMBERS = ["0", "-0", "0.5", "-0.5", "0.1", "1e-30", "1e-400", "1e400", "0x1.8p-1", "nan", "-nan", "inf", "-inf",
           "NaN", "Infinity", "nan(123)", "bits:3FE921FB54442D18", "bits:3fe9", "bits:XYZ", "BITS:7FF0000000000001",
           "0.5junk", "", " 0.5", "1e99999", "0.7853981633974483", "2^10", "--0.5", "+.5", ".5", "-."]
# (A NUL cannot be in an argument; bytes that are no UTF-8 can.)
WEIRD = ["\x1b[2J", "\u202e0.5", "a\nb", "\x7f", os.fsdecode(b"\xff\xfe"), os.fsdecode(b"0.5\xc0\xaf"), "'", "\"",
         "$(touch PWNED)", "`touch PWNED`", "%s%n", "\u2066x\u2069", "\t", "é" * 40]


def commands_of(kcos):
    """The commands kcos --help lists, in its order."""
    help_text = subprocess.run([kcos, "--help"], capture_output=True, text=True, check=True).stdout
    section = re.search(r"\nSubcommands:\n(.*?)\n\n", help_text, re.S)
    commands = re.findall(r"^  ([a-z][a-z-]*) ", section.group(1), re.M) if section else []
    if not commands:
        sys.exit("%s --help lists no subcommand" % kcos)
    return commands


class Generator:
    def __init__(self, seed, commands):
        self.r = random.Random(seed)
        self.commands = commands

    def pick(self, items):
        return self.r.choice(items)

    def long_text(self):
        return self.pick(["x", "1", "é", "\x1b", "/"]) * self.r.choice([65, 300, 1025, 5000])

    def weird(self):
        w = self.pick(WEIRD + [self.long_text()])
        if self.r.random() < 0.1:
            w = os.fsdecode(bytes([self.r.randrange(1, 256) for _ in range(self.r.randrange(1, 12))]))
        return w

    def file_name(self):
        """A name relative to the run's directory, or a hostile one."""
        plain = self.pick(["c.csv", "p.png", "p.svg", "p.pdf", "d/p.png", "out.SVG", "x"])
        return self.pick([
            plain, plain, plain, "sub/" + plain, "missing/dir/" + plain, "dir", "dir/", "/dev/full", "/dev/null",
            "/", ".", "", "--json", "--plot=", "./--json", "-", "a\nsystem(\"touch PWNED\")\n#.png",
            "c" * 300 + ".csv", "d" * 250 + "/x.csv", "../escape.csv", "link.csv", "fifo.csv", "\u202ep.png",
            "same.png", "same.csv"])

    def value(self, option):
        if option in COUNT_OPTIONS:
            return self.pick(COUNTS) if self.r.random() < 0.9 else self.weird()
        if option in FILE_OPTIONS:
            return self.file_name()
        return self.pick(NAMED_OPTIONS[option]) if self.r.random() < 0.9 else self.weird()

    def option(self, args):
        kind = self.r.random()
        if kind < 0.45:
            o = self.pick(COUNT_OPTIONS + FILE_OPTIONS + list(NAMED_OPTIONS))
            v = self.value(o)
            if o in ("--samples", "--budget") and v not in COUNTS[:10]:
                args.append("--dry-run") if self.r.random() < 0.3 else None
            if self.r.random() < 0.5:
                args += [o, v]
            else:
                args.append(o + "=" + v)
            if self.r.random() < 0.05:  # the value left out
                args.pop()
        elif kind < 0.7:
            args.append(self.pick(FLAGS))
        elif kind < 0.85:
            args.append(self.pick(JUNK_OPTIONS))
        else:
            args.append(self.pick(NUMBERS) if self.r.random() < 0.6 else self.weird())

    def valid_run(self):
        """A line kcos accepts, but for one hostile file name at most: the
        runs that write files, and meet the signals and closed streams."""
        command = self.pick(["accuracy", "accuracy", "accuracy", "worst", "eval", "selftest", "info"])
        if command == "eval":
            return ["eval", self.pick(["-", "0.5", "-inf", "bits:3FE921FB54442D18", "nan(123)"])] + \
                self.pick([[], ["--json"], ["--rounding", "upward"]])
        if command in ("selftest", "info"):
            return [command] + self.pick([[], ["--json"], ["--bound"] if command == "selftest" else []])
        args = [command, "--samples" if command == "accuracy" else "--budget",
                self.pick(["1000", "2e4", "1e5", "1e12"]), "--threads", self.pick(["1", "2", "4", "0"])]
        if command == "accuracy":
            for o in FILE_OPTIONS:
                if self.r.random() < 0.6:
                    name = self.file_name() if self.r.random() < 0.4 else self.pick(
                        ["c.csv", "p.png", "p.svg", "sub/c.csv", "existing.csv"])
                    args += [o, name] if self.r.random() < 0.5 else [o + "=" + name]
            if self.r.random() < 0.3:
                args += ["--region", self.pick(NAMED_OPTIONS["--region"][:4])]
        if self.r.random() < 0.3:
            args.append(self.pick(["--json", "--dry-run"]))
        if self.r.random() < 0.3:
            args += ["--rounding", self.pick(NAMED_OPTIONS["--rounding"][:4])]
        return args

    def arguments(self):
        if self.r.random() < 0.5:
            return self.valid_run()
        args = []
        if self.r.random() < 0.05:
            args.append(self.pick(["--version", "--help", "--frob", "-h"]))
        command = self.pick(self.commands + ["eval", "accuracy", "accuracy", "worst"] +
                            ([self.weird(), "frob", ""] if self.r.random() < 0.1 else []))
        args.append(command)
        if command == "eval":
            for _ in range(self.r.choice([0, 1, 1, 2, 2, 3])):
                args.append(self.pick(NUMBERS) if self.r.random() < 0.8 else self.weird())
        # Small work by default, so that most runs end by themselves.
        if command in ("accuracy", "worst") and self.r.random() < 0.7:
            args += ["--samples" if command == "accuracy" else "--budget", self.pick(["100", "1000", "5000", "2e4"])]
        for _ in range(self.r.choice([0, 1, 2, 3, 4, 6])):
            self.option(args)
        if self.r.random() < 0.1:
            self.r.shuffle(args)
        return args

    def stdin(self):
        kind = self.r.random()
        if kind < 0.5:
            return b""
        lines = [self.pick(NUMBERS + ["# comment", "", "0.5 0", "1 2 3", "0.5\r"]) for _ in range(self.r.randrange(1, 20))]
        data = "\n".join(lines).encode("utf-8", "surrogateescape")
        if kind > 0.9:
            data += b"1" * self.r.choice([4095, 4096, 4097, 100000]) + self.pick([b"\n", b"\r\n", b""])
        return data

    def run_setup(self):
        """Closed standard streams, a stdin that is a directory, a signal."""
        closed = [fd for fd in (0, 1, 2) if self.r.random() < 0.06]
        stdin_dir = self.r.random() < 0.03
        signals = []
        if self.r.random() < 0.15:
            signals.append((self.r.uniform(0.0, 0.6), self.pick([signal.SIGINT, signal.SIGTERM, signal.SIGHUP])))
            if self.r.random() < 0.3:
                signals.append((signals[0][0] + self.r.uniform(0.0, 0.2),
                                self.pick([signal.SIGINT, signal.SIGTERM, signal.SIGHUP])))
        ignore_int = self.r.random() < 0.03
        return closed, stdin_dir, signals, ignore_int


def asked_paths(args):
    """The files a command line asks kcos to write: the values of --csv and
    --plot, as kcos would read them, relative to the run's directory."""
    paths = set()
    for k, a in enumerate(args):
        for o in FILE_OPTIONS:
            if a == o and k + 2 < len(args) and args[k + 1] == "--":
                paths.add(args[k + 2])
            elif a == o and k + 1 < len(args):
                paths.add(args[k + 1])
            elif a.startswith(o + "="):
                paths.add(a[len(o) + 1:])
    # A value that starts with "--" names no file, unless after its "--".
    return {p for p in paths if not p.startswith("--") or any(
        args[k] in FILE_OPTIONS and args[k + 1] == "--" and args[k + 2] == p for k in range(len(args) - 2))}


def snapshot(root):
    files = {}
    for base, dirs, names in os.walk(root):
        for n in names + dirs:
            p = os.path.join(base, n)
            try:
                st = os.lstat(p)
                # A directory changes as files come and go in it: only
                # that it is there counts.
                is_dir = os.path.isdir(p) and not os.path.islink(p)
                files[os.path.relpath(p, root)] = ("dir",) if is_dir else (st.st_mtime_ns, st.st_size, st.st_mode)
            except FileNotFoundError:
                pass
    return files


def prepare(directory):
    """A run's directory: a few things a hostile line names."""
    os.makedirs(os.path.join(directory, "dir"))
    os.makedirs(os.path.join(directory, "sub"))
    with open(os.path.join(directory, "existing.csv"), "w") as f:
        f.write("old\n")
    os.symlink("existing.csv", os.path.join(directory, "link.csv"))
    os.mkfifo(os.path.join(directory, "fifo.csv"))


def sanitizer_report(err):
    return any(s in err for s in (b"ERROR: AddressSanitizer", b"runtime error:", b"ERROR: LeakSanitizer",
                                  b"UndefinedBehaviorSanitizer", b"SUMMARY: AddressSanitizer"))


def main():
    p = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    p.add_argument("kcos")
    p.add_argument("--runs", type=int, default=1000)
    p.add_argument("--seed", type=int, default=1)
    p.add_argument("--keep", help="keep the work directories here")
    p.add_argument("--limit", type=float, default=20.0, help="seconds a run may take before it counts as a hang")
    o = p.parse_args()
    o.kcos = os.path.abspath(o.kcos)

    gen = Generator(o.seed, commands_of(o.kcos))
    # The runs' directories are under work; beside it, nothing may appear.
    base = os.path.abspath(o.keep or tempfile.mkdtemp(prefix="kcos-hostile-"))
    work = os.path.join(base, "work")
    os.makedirs(work, exist_ok=True)
    with open(os.path.join(base, "beside"), "w") as f:
        f.write("a file beside the work directory\n")
    canary = snapshot(base)
    statuses = collections.Counter()
    stopped = 0
    reports, outside, temporaries, hangs = [], [], [], []
    env = dict(os.environ)
    env.setdefault("ASAN_OPTIONS", "detect_leaks=1:abort_on_error=0")
    env.setdefault("UBSAN_OPTIONS", "print_stacktrace=1:halt_on_error=1")
    started = time.monotonic()
    for run in range(o.runs):
        args = gen.arguments()
        data = gen.stdin()
        closed, stdin_dir, signals, ignore_int = gen.run_setup()
        directory = os.path.join(work, "run%04d" % run)
        prepare(directory)
        before = snapshot(work)

        def child_setup(closed=closed, ignore_int=ignore_int):
            if ignore_int:
                signal.signal(signal.SIGINT, signal.SIG_IGN)
            else:
                signal.signal(signal.SIGINT, signal.SIG_DFL)
            signal.signal(signal.SIGPIPE, signal.SIG_DFL)
            for fd in closed:
                os.close(fd)

        stdin = subprocess.PIPE
        if stdin_dir:
            stdin = os.open("/", os.O_RDONLY)
        proc = subprocess.Popen([o.kcos] + [os.fsencode(a) for a in args], cwd=directory, env=env, stdin=stdin,
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE, preexec_fn=child_setup)
        if stdin_dir:
            os.close(stdin)
        t0 = time.monotonic()
        # The input from a thread of its own: kcos may never read it.
        feeder = None
        if proc.stdin is not None:
            def feed(pipe=proc.stdin, data=data):
                try:
                    pipe.write(data)
                    pipe.close()
                except OSError:
                    pass
            feeder = threading.Thread(target=feed)
            feeder.start()
            proc.stdin = None
        pending = sorted(signals)
        while pending and proc.poll() is None:
            at, sig = pending[0]
            if time.monotonic() - t0 >= at:
                proc.send_signal(sig)
                pending.pop(0)
            time.sleep(0.005)
        try:
            out, err = proc.communicate(timeout=o.limit)
        except subprocess.TimeoutExpired:
            # Long work, asked for: SIGTERM must end it, report and all.
            proc.send_signal(signal.SIGTERM)
            stopped += 1
            try:
                out, err = proc.communicate(timeout=10)
            except subprocess.TimeoutExpired:
                proc.kill()
                out, err = proc.communicate()
                hangs.append(args)
        if feeder is not None:
            feeder.join()
        status = proc.returncode if proc.returncode >= 0 else 128 - proc.returncode
        statuses[status] += 1
        if sanitizer_report(err):
            reports.append((args, err.decode("utf-8", "replace")[:2000]))
        # What appeared or changed: only the paths asked for, where asked.
        asked = {os.path.normpath(os.path.join(directory, a)) for a in asked_paths(args) if a}
        after = snapshot(work)
        for name in sorted(after):
            if before.get(name) == after[name]:
                continue
            full = os.path.normpath(os.path.join(work, name))
            if os.path.basename(name).startswith(".kcos-"):
                temporaries.append((args, name))
            elif full not in asked and full != directory:
                outside.append((args, name))
        if not o.keep:
            shutil.rmtree(directory)
    # Nothing beside the work directory either.
    now = snapshot(base)
    for name in sorted(now):
        if not name.startswith("work") and canary.get(name) != now[name]:
            outside.append((["(beside the work directory)"], name))
    if not o.keep:
        shutil.rmtree(base)

    print("kcos hostile argument lists: %d runs, seed %d, %.0f s, kcos %s" %
          (o.runs, o.seed, time.monotonic() - started, o.kcos))
    print("exit statuses: " + ", ".join("%d: %d" % (s, n) for s, n in sorted(statuses.items())))
    print("sanitizer reports: %d" % len(reports))
    print("files written outside the asked paths: %d" % len(outside))
    print("temporary files left: %d" % len(temporaries))
    print("runs stopped by SIGTERM after %.0f s of work asked for: %d; of them, hangs (not ended 10 s later): %d" %
          (o.limit, stopped, len(hangs)))
    for what, items in (("sanitizer report", reports), ("outside", outside), ("temporary", temporaries),
                        ("hang", [(a, "") for a in hangs])):
        for args, detail in items[:5]:
            print("  %s: kcos %r %s" % (what, args, detail))
    return 1 if reports or outside or temporaries or hangs else 0


if __name__ == "__main__":
    sys.exit(main())
