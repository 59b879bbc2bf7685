#!/usr/bin/env python3
"""Compress on several threads: `vellox compress --jobs N` against `pigz -z -p N` at the
same level, for 1, 2, 4, 8 and all CPUs. Run by bench/parallel.sh, which builds the
programs and hands over the build folder and an empty work folder."""
import argparse
import filecmp
import os
import statistics
import sys

import bench

MIB = bench.MIB


class Row:
    def __init__(self, task, jobs):
        self.task = task
        self.jobs = jobs
        self.vellox = []  # seconds
        self.pigz = []
        self.ratios = []  # pigz over the Vellox run beside it
        self.vellox_user = []
        self.vellox_rss_kib = []
        self.vellox_size = None
        self.pigz_size = None
        self.anon_kib = None


class ParallelBench:
    def __init__(self, args):
        self.harness = bench.Bench(argparse.Namespace(
            native=args.native, windows=None, work=args.work, runs=args.runs, scale=args.scale))
        self.vellox = self.harness.vellox
        self.level = args.level
        self.runs = args.runs
        self.scale = args.scale
        self.cpus = len(os.sched_getaffinity(0))
        self.jobs = sorted({1, 2, 4, 8, self.cpus})
        self.output = self.harness.path("output.z")

    def make_inputs(self):
        inputs = []
        for key, kind, size, seed in (("text", "text", 128 * MIB, 2),
                                      ("random", "random", 64 * MIB, 3)):
            path = self.harness.path(f"{key}.bin")
            size //= self.scale
            self.harness.check_call([self.harness.inputs, kind, str(size), str(seed), path])
            inputs.append((f"{size // MIB} MiB {key}", path, size))
        return inputs

    def vellox_argv(self, path, jobs):
        return [self.vellox, "compress", "--jobs", str(jobs), "--level", str(self.level), path,
                self.output]

    def pigz_argv(self, path, jobs):
        return ["pigz", "-z", f"-{self.level}", "-p", str(jobs), "-c", path]

    def run(self, argv, to_stdout):
        """Runs `argv` once under the probe, its output in self.output; returns the report."""
        if os.path.exists(self.output):
            os.remove(self.output)
        stdout = os.open(self.output if to_stdout else os.devnull,
                         os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o644)
        try:
            report = self.harness.probe_run(argv, stdout=stdout)
        finally:
            os.close(stdout)
        if report["status"] != 0:
            sys.exit(f"failed ({report['status']}): {' '.join(argv)}")
        return report

    def checked_size(self, path, reference=None):
        """The output's size, once it is known to inflate to `path` (and, when given, to be
        the same bytes as `reference`)."""
        if not bench.decodes_to(self.output, path):
            sys.exit(f"wrong output for {path}")
        if reference is not None and not filecmp.cmp(self.output, reference, shallow=False):
            sys.exit(f"the stream of {path} differs between thread counts")
        return os.path.getsize(self.output)

    def measure(self, task, path):
        rows = [Row(task, jobs) for jobs in self.jobs]
        # The dialog's Compress: one pass at level 6, the reference of every size.
        self.run([self.vellox, "compress", path, self.output], to_stdout=False)
        level6_size = self.checked_size(path)
        # The block stream is the same for every N >= 2: the first one made is the reference.
        reference = self.harness.path("reference.z")
        for row in rows:
            self.run(self.vellox_argv(path, row.jobs), to_stdout=False)
            row.vellox_size = self.checked_size(
                path, reference if row.jobs > 1 and os.path.exists(reference) else None)
            if row.jobs > 1 and not os.path.exists(reference):
                os.rename(self.output, reference)
            self.run(self.pigz_argv(path, row.jobs), to_stdout=True)
            row.pigz_size = self.checked_size(path)
        os.remove(reference)
        for round_ in range(self.runs):
            print(f"{task}: round {round_ + 1} of {self.runs}", file=sys.stderr)
            # Alternate which goes first, so the machine's slow spells fall on both alike.
            for row in rows if round_ % 2 == 0 else reversed(rows):
                pair = ("vellox", "pigz") if round_ % 2 == 0 else ("pigz", "vellox")
                seconds = {}
                for name in pair:
                    if name == "vellox":
                        report = self.run(self.vellox_argv(path, row.jobs), to_stdout=False)
                        row.vellox.append(report["seconds"])
                        row.vellox_user.append(report["user_seconds"])
                        row.vellox_rss_kib.append(report["rss_peak_kib"])
                    else:
                        report = self.run(self.pigz_argv(path, row.jobs), to_stdout=True)
                        row.pigz.append(report["seconds"])
                    seconds[name] = report["seconds"]
                row.ratios.append(seconds["pigz"] / seconds["vellox"])
        for row in rows:
            row.anon_kib = self.harness.sampled(self.vellox_argv(path, row.jobs))["anon_peak_kib"]
        return rows, level6_size


def print_table(results, level, runs, baseline_kib):
    print(f"Level {level}; {runs} rounds, in each every row runs Vellox and pigz once, one "
          "right after the other, first one then the other in turn. Medians of the rounds.")
    print()
    print("| Input | Threads | Vellox s | × 1 thread | pigz s | pigz × Vellox | "
          "Vellox bytes | × one-pass level 6 | pigz bytes | Vellox × pigz size | "
          "Vellox user s | Peak RSS MiB | Anon above baseline |")
    print("|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|")
    for rows, level6_size in results:
        single = statistics.median(rows[0].vellox)
        for row in rows:
            median = statistics.median(row.vellox)
            print(f"| {row.task} | {row.jobs} | {median:.3f} | {single / median:.2f} | "
                  f"{statistics.median(row.pigz):.3f} | {statistics.median(row.ratios):.3f} | "
                  f"{row.vellox_size} | {row.vellox_size / level6_size:.5f} | {row.pigz_size} | "
                  f"{row.vellox_size / row.pigz_size:.5f} | "
                  f"{statistics.median(row.vellox_user):.2f} | "
                  f"{max(row.vellox_rss_kib) / 1024:.1f} | {row.anon_kib - baseline_kib:+d} KiB |")
    print()
    print("× 1 thread: Vellox's one-thread median over this row's. pigz × Vellox: the median "
          "of pigz's time over the time of the Vellox run beside it (above 1: Vellox is "
          "faster). × one-pass level 6: the size over that of the dialog's Compress (one pass, "
          "level 6). One thread makes the one-pass stream at the level; 2 threads and more "
          "make the block stream, the same bytes for each (checked). Peak RSS counts the pages of the mapped "
          "input too.")


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--native", required=True, help="the linux-release build folder")
    parser.add_argument("--work", required=True, help="an empty folder for inputs and outputs")
    parser.add_argument("--runs", type=int, default=5, help="timed rounds")
    parser.add_argument("--level", type=int, default=6, help="zlib's level for both")
    parser.add_argument("--scale", type=int, default=1,
                        help="divide every input size by this (for a quick try)")
    args = parser.parse_args()
    runner = ParallelBench(args)
    load_before = os.getloadavg()
    results = [runner.measure(task, path) for task, path, _ in runner.make_inputs()]
    load_after = os.getloadavg()
    baseline = runner.harness.sampled([runner.vellox, "--version"])["anon_peak_kib"]
    print(bench.describe_machine())
    print(f"CPUs this process may use: {runner.cpus}. Load average (1, 5, 15 min) before: "
          f"{', '.join(f'{x:.1f}' for x in load_before)}; after: "
          f"{', '.join(f'{x:.1f}' for x in load_after)}.")
    print()
    print_table(results, args.level, args.runs, baseline)


if __name__ == "__main__":
    main()
