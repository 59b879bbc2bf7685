#!/usr/bin/env python3
"""Vellox against zlib's own floor and the tools people use instead. Run by bench/run.sh,
which builds the programs and hands over their folders and an empty work folder."""
import argparse
import collections
import datetime
import filecmp
import os
import platform
import re
import shutil
import statistics
import subprocess
import sys
import time
import zlib

MIB = 1 << 20
CHUNK = 16384
# Odd, so the stream starts off every alignment; 0x107EDB bytes of other data before it.
EXPAND_OFFSET = 0x107EDB
TRAILER_BYTES = 99991


class Task:
    def __init__(self, key, name, kind, input_path, data_bytes, offset=0, expected=None,
                 reference=None):
        self.key = key  # as --tasks names it
        self.name = name
        self.kind = kind  # "expand" or "compress"
        self.input_path = input_path
        self.data_bytes = data_bytes  # the uncompressed bytes: throughput is counted on them
        self.offset = offset
        self.expected = expected  # expand: the bytes the stream holds
        self.reference = reference  # compress: zlib's compress2 output of the input

    @property
    def offset_text(self):
        return f"{self.offset:08X}"


class Contestant:
    """One way of doing a task. `argv` may name {input}, {output} and {offset}; with
    `pipe` the input arrives on stdin from the offset and the output leaves on stdout."""

    def __init__(self, name, argv, threads, role="rival", pipe=False, check="decodes",
                 ok_status=(0,), self_timed=False):
        self.name = name
        self.argv = argv
        self.threads = threads
        self.role = role  # floor, vellox, rival or diagnostic
        self.pipe = pipe
        self.check = check  # identical, decodes, expected or None
        self.ok_status = ok_status
        self.self_timed = self_timed  # reports its codec's seconds on stdout
        self.times = []
        self.ratios = []  # each over the Vellox run beside it
        self.user = []
        self.sys = []
        self.rss_kib = []
        self.anon_kib = None


class Bench:
    def __init__(self, args):
        self.native = args.native
        self.windows = args.windows
        self.work = args.work
        self.runs = args.runs
        self.scale = args.scale
        self.python = sys.executable
        self.here = os.path.dirname(os.path.abspath(__file__))
        self.vellox = os.path.join(self.native, "cli", "vellox")
        self.floor = os.path.join(self.native, "bench", "vellox_bench_floor")
        self.inputs = os.path.join(self.native, "bench", "vellox_bench_inputs")
        self.probe = os.path.join(self.native, "bench", "vellox_bench_probe")
        self.output = self.path("output.bin")

    def path(self, name):
        return os.path.join(self.work, name)

    # ---- inputs

    def make_inputs(self):
        mixed = self.path("mixed.bin")
        text = self.path("text.txt")
        random_ = self.path("random.bin")
        sizes = {"mixed": 256 * MIB // self.scale, "text": 128 * MIB // self.scale,
                 "random": 64 * MIB // self.scale}
        started = time.perf_counter()
        for kind, path, seed in (("mixed", mixed, 1), ("text", text, 2), ("random", random_, 3)):
            self.check_call([self.inputs, kind, str(sizes[kind]), str(seed), path])
        for path in (mixed, text, random_):
            self.check_call([self.inputs, "compress2", path, path + ".z"])
        prefix, trailer = self.path("prefix.bin"), self.path("trailer.txt")
        self.check_call([self.inputs, "random", str(EXPAND_OFFSET), "4", prefix])
        self.check_call([self.inputs, "text", str(TRAILER_BYTES), "5", trailer])
        container = self.path("container.bin")
        with open(container, "wb") as out:
            for part in (prefix, mixed + ".z", trailer):
                with open(part, "rb") as source:
                    shutil.copyfileobj(source, out, MIB)
                os.remove(part)
        print(f"inputs made in {time.perf_counter() - started:.0f} s", file=sys.stderr)
        return [
            Task("expand", f"Expand {sizes['mixed'] // MIB} MiB mixed", "expand", container,
                 sizes["mixed"], offset=EXPAND_OFFSET, expected=mixed),
            Task("text", f"Compress {sizes['text'] // MIB} MiB text", "compress", text,
                 sizes["text"], reference=text + ".z"),
            Task("random", f"Compress {sizes['random'] // MIB} MiB random", "compress", random_,
                 sizes["random"], reference=random_ + ".z"),
        ]

    # ---- contestants

    def contestants(self, task):
        expand = task.kind == "expand"
        mode = task.kind
        vellox_args = ["{input}", "{output}"] + (["{offset}"] if expand else [])
        floor_args = ["{input}"] + (["{offset}"] if expand else [])
        own_check = "expected" if expand else "identical"
        rival_check = "expected" if expand else "decodes"
        roster = [
            Contestant("floor: zlib alone, in memory", [self.floor, mode] + floor_args, "1",
                       role="floor", check=None, self_timed=True),
            Contestant("vellox", [self.vellox, mode] + vellox_args, "1", role="vellox",
                       check=own_check),
        ]
        if self.windows:
            roster.append(Contestant(
                "vellox-cli.exe (Wine)",
                ["wine", os.path.join(self.windows, "cli", "vellox-cli.exe"), mode] + vellox_args,
                "1", check=own_check))
        roster += [
            Contestant(f"zlib-flate -{'uncompress' if expand else 'compress'}",
                       ["zlib-flate", "-uncompress" if expand else "-compress"], "1", pipe=True,
                       check=rival_check),
            Contestant(f"python3 zlib ({'decompressobj' if expand else 'level 6'})",
                       [self.python, os.path.join(self.here, "zlib_python.py"), mode]
                       + vellox_args, "1", check=rival_check),
        ]
        if expand:
            # pigz inflates on one thread but reads, writes and checks on three others; it
            # says "trailing junk was ignored" and exits with 1 for the bytes after the stream.
            roster.append(Contestant("pigz -dz", ["pigz", "-dz", "-c"], "1 + 3 helpers",
                                     pipe=True, check=rival_check, ok_status=(0, 1)))
            roster.append(Contestant("pigz -dz confined to one CPU",
                                     ["taskset", "-c", str(max(os.sched_getaffinity(0))), "pigz",
                                      "-dz", "-c"], "1 CPU", role="diagnostic", pipe=True,
                                     check=rival_check, ok_status=(0, 1)))
            roster.append(Contestant("vellox, output to /dev/null",
                                     [self.vellox, mode, "{input}", "/dev/null", "{offset}"],
                                     "1", role="diagnostic", check=None))
        else:
            roster.append(Contestant("pigz -z -p 1", ["pigz", "-z", "-p", "1", "-c"], "1",
                                     pipe=True, check=rival_check))
            roster.append(Contestant(f"pigz -z (parallel, {os.cpu_count()} cores)",
                                     ["pigz", "-z", "-c"], str(os.cpu_count()), pipe=True,
                                     check=rival_check))
        roster.append(Contestant("floor + the same 16384-byte writes to the output",
                                 [self.floor, mode] + floor_args + ["{output}"], "1",
                                 role="diagnostic", check=own_check, self_timed=True))
        if self.windows:
            roster.append(Contestant(
                "floor, i686 build under Wine",
                ["wine", os.path.join(self.windows, "bench", "vellox_bench_floor.exe"), mode]
                + floor_args, "1", role="diagnostic", check=None, self_timed=True))
        return roster

    # ---- running

    def argv_for(self, contestant, task):
        return [a.format(input=task.input_path, output=self.output, offset=task.offset_text)
                for a in contestant.argv]

    def run_once(self, contestant, task):
        """Runs the contestant once under the probe; returns the probe's report."""
        if os.path.exists(self.output):
            os.remove(self.output)
        argv = self.argv_for(contestant, task)
        reported = self.path("reported.txt")
        stdin = os.open(task.input_path if contestant.pipe else os.devnull, os.O_RDONLY)
        if contestant.pipe:
            os.lseek(stdin, task.offset, os.SEEK_SET)
            stdout = os.open(self.output, os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o644)
        else:
            stdout = os.open(reported, os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o644)
        stderr = os.open(self.path("stderr.txt"), os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o644)
        try:
            report = self.probe_run(argv, stdin=stdin, stdout=stdout, stderr=stderr)
        finally:
            for fd in (stdin, stdout, stderr):
                os.close(fd)
        if report["status"] not in contestant.ok_status:
            with open(self.path("stderr.txt"), errors="replace") as err:
                sys.exit(f"{contestant.name} failed ({report['status']}): {' '.join(argv)}\n"
                         f"{err.read()}")
        if contestant.self_timed:
            with open(reported) as text:
                report["seconds"] = float(re.search(r"seconds=([\d.]+)", text.read()).group(1))
        return report

    def check_output(self, contestant, task):
        if contestant.check == "expected":
            same = filecmp.cmp(self.output, task.expected, shallow=False)
        elif contestant.check == "identical":
            same = filecmp.cmp(self.output, task.reference, shallow=False)
        elif contestant.check == "decodes":
            same = decodes_to(self.output, task.input_path)
        else:
            return
        if not same:
            sys.exit(f"{contestant.name}: wrong output for {task.name}")

    def measure_anon(self, contestant, task):
        return self.sampled(self.argv_for(contestant, task))["anon_peak_kib"]

    def sampled(self, argv):
        """Runs `argv` once with its anonymous memory sampled; it must succeed."""
        report = self.probe_run(argv, sample=True)
        if report["status"] != 0:
            sys.exit(f"failed under the probe: {' '.join(argv)}")
        return report

    def probe_run(self, argv, sample=False, stdin=None, stdout=subprocess.DEVNULL,
                  stderr=subprocess.DEVNULL):
        """Runs `argv` under the probe; returns its report (status, seconds, peaks)."""
        report_path = self.path("probe.txt")
        subprocess.run([self.probe] + (["--sample"] if sample else []) + [report_path] + argv,
                       stdin=stdin, stdout=stdout, stderr=stderr)
        if not os.path.exists(report_path):
            sys.exit(f"could not run {' '.join(argv)}")
        with open(report_path) as report:
            fields = re.findall(r"(\w+)=(-?[\d.]+)", report.read())
        os.remove(report_path)
        return {key: float(value) if "." in value else int(value) for key, value in fields}

    def run_task(self, task):
        roster = self.contestants(task)
        vellox = next(c for c in roster if c.role == "vellox")
        others = [c for c in roster if c is not vellox]
        print(f"{task.name}: warm-up and output checks", file=sys.stderr)
        for contestant in roster:
            self.run_once(contestant, task)
            self.check_output(contestant, task)
        for round_ in range(self.runs):
            print(f"{task.name}: round {round_ + 1} of {self.runs}", file=sys.stderr)
            # Each contestant runs right beside a run of Vellox, first in one round and
            # second in the next, and the order of contestants turns round by round: the
            # machine's slow spells then fall on both sides of a ratio alike.
            shift = round_ % len(others)
            for contestant in others[shift:] + others[:shift]:
                pair = (contestant, vellox) if round_ % 2 == 0 else (vellox, contestant)
                reports = {id(runner): self.record(runner, task) for runner in pair}
                contestant.ratios.append(
                    reports[id(contestant)]["seconds"] / reports[id(vellox)]["seconds"])
        vellox.ratios = [1.0]
        vellox.anon_kib = self.measure_anon(vellox, task)
        if os.path.exists(self.output):
            os.remove(self.output)
        return roster

    def record(self, contestant, task):
        report = self.run_once(contestant, task)
        contestant.times.append(report["seconds"])
        contestant.user.append(report["user_seconds"])
        contestant.sys.append(report["sys_seconds"])
        contestant.rss_kib.append(report["rss_peak_kib"])
        return report

    # ---- memory against input size, and the write pattern

    def memory_scaling(self):
        """Vellox's anonymous memory at 64 MiB and at 3 GiB of input: all-zero sparse files
        for Compress, and for Expand the resulting stream near the end of a sparse file of the
        same size, inflated to /dev/null."""
        rows = []
        for size in (64 * MIB // self.scale, 3 * 1024 * MIB // self.scale):
            zeros, stream, container = self.path("zeros.bin"), self.path("zeros.z"), self.path(
                "zeros-container.bin")
            with open(zeros, "wb") as file:
                file.truncate(size)
            rows.append(("compress", size, self.sampled([self.vellox, "compress", zeros, stream])))
            os.remove(zeros)
            stream_bytes = os.path.getsize(stream)
            offset = (size - stream_bytes - TRAILER_BYTES) | 1
            with open(container, "wb") as file, open(stream, "rb") as source:
                file.truncate(offset)
                file.seek(offset)
                shutil.copyfileobj(source, file, MIB)
                file.truncate(size)
            rows.append(("expand", size, self.sampled(
                [self.vellox, "expand", container, "/dev/null", f"{offset:08X}"])))
            os.remove(container)
            os.remove(stream)
        return rows

    def write_pattern(self, task):
        """The sizes of the writes that reach the output file, from strace."""
        log = self.path("strace.txt")
        argv = [self.vellox, task.kind, task.input_path, self.output] + (
            [task.offset_text] if task.kind == "expand" else [])
        subprocess.run(["strace", "-qq", "-s", "0", "-e", "trace=write", "-o", log] + argv,
                       check=True, stderr=subprocess.DEVNULL)
        sizes = collections.Counter()
        with open(log) as lines:
            for line in lines:
                match = re.match(r"write\((\d+), .*\) += (\d+)", line)
                if match and match.group(1) != "2":
                    sizes[int(match.group(2))] += 1
        os.remove(log)
        os.remove(self.output)
        return sizes

    def check_call(self, argv):
        subprocess.run(argv, check=True)


def decodes_to(stream_path, original_path):
    inflater = zlib.decompressobj()
    with open(stream_path, "rb") as stream, open(original_path, "rb") as original:
        while chunk := stream.read(MIB):
            produced = inflater.decompress(chunk)
            if original.read(len(produced)) != produced:
                return False
        return inflater.eof and not inflater.unused_data and original.read(1) == b""


# ---- report

def mib(kib):
    return kib / 1024


def describe_machine():
    model = "unknown"
    with open("/proc/cpuinfo") as info:
        for line in info:
            if line.startswith("model name"):
                model = line.split(":", 1)[1].strip()
                break
    return (f"Machine: {os.cpu_count()} CPUs (nproc), {model}; Linux {platform.release()}; "
            f"zlib {zlib.ZLIB_RUNTIME_VERSION}; "
            f"{datetime.datetime.now().astimezone().strftime('%Y-%m-%d %H:%M %Z')}")


def print_table(results, baseline_kib, runs):
    print(f"{runs} rounds; in each, every contestant runs once right beside a run of Vellox. "
          "Median s: the median of its runs. × Vellox: the median of its time over the time "
          "of the Vellox run beside it (below 1: faster than Vellox).")
    print()
    print("| Task | Contestant | Threads | Median s | × Vellox | MiB/s | User s | Sys s | "
          "Spread | Peak RSS MiB | Anon above baseline |")
    print("|---|---|---|---:|---:|---:|---:|---:|---:|---:|---:|")
    for task, roster in results:
        for c in roster:
            median = statistics.median(c.times)
            spread = (max(c.times) - min(c.times)) / median * 100
            name = c.name if c.role != "diagnostic" else f"*{c.name}*"
            anon = f"{c.anon_kib - baseline_kib:+d} KiB" if c.anon_kib is not None else ""
            print(f"| {task.name} | {name} | {c.threads} | {median:.3f} | "
                  f"{statistics.median(c.ratios):.3f} | {task.data_bytes / MIB / median:.1f} | "
                  f"{statistics.median(c.user):.2f} | {statistics.median(c.sys):.3f} | "
                  f"{spread:.0f}% | "
                  f"{mib(max(c.rss_kib)):.1f} | {anon} |")
    print()
    print("The floor's time is the codec's own, measured inside it from init to end (its user "
          "and sys times are the whole process's, reading the input included); every other "
          "time is the whole process, start to exit. *Italic* rows are diagnostics, not "
          "contestants. Spread: (slowest - fastest) / median. Peak RSS counts the pages of a "
          "mapped input file too.")


def print_headlines(results):
    print()
    for task, roster in results:
        floor = next(c for c in roster if c.role == "floor")
        over_floor = 1 / statistics.median(floor.ratios)
        single = [c for c in roster if c.role == "rival" and c.threads == "1"]
        best = min(single, key=lambda c: statistics.median(c.ratios))
        best_ratio = statistics.median(best.ratios)
        print(f"- {task.name}: Vellox takes {over_floor:.3f} × the floor "
              f"({(over_floor - 1) * 100:+.1f}%; target within +3%: "
              f"{'met' if over_floor <= 1.03 else 'missed'}); the fastest single-threaded "
              f"rival, {best.name}, takes {best_ratio:.3f} × Vellox "
              f"({'slower' if best_ratio > 1 else 'FASTER'}).")


def print_memory(baseline, scaling):
    print()
    print(f"Vellox's anonymous memory (RssAnon, sampled every 100 µs and at the exit stop): "
          f"baseline {baseline['anon_peak_kib']} KiB (`vellox --version`).")
    print()
    print("| Run | Input | Anon peak KiB | Above baseline | Page tables KiB | Peak RSS MiB |")
    print("|---|---:|---:|---:|---:|---:|")
    for mode, size, probe in scaling:
        print(f"| {mode}, all zeros{', to /dev/null' if mode == 'expand' else ''} | "
              f"{size / MIB:.0f} MiB | {probe['anon_peak_kib']} | "
              f"{probe['anon_peak_kib'] - baseline['anon_peak_kib']:+d} KiB | "
              f"{probe['pte_peak_kib']} | {mib(probe['rss_peak_kib']):.1f} |")


def print_writes(patterns):
    print()
    for task, sizes in patterns:
        total = sum(size * count for size, count in sizes.items())
        shapes = ", ".join(f"{count} × {size}" for size, count in
                           sorted(sizes.items(), key=lambda item: -item[1]))
        full = sizes.get(CHUNK, 0)
        shorter = sum(count for size, count in sizes.items() if size != CHUNK)
        verdict = "only 16384-byte writes, and one shorter at the end" if shorter <= 1 else \
            "NOT the 16384-byte pattern"
        print(f"- {task.name}: {sum(sizes.values())} writes of {total} bytes to the output "
              f"({shapes}; {full} full): {verdict}.")


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--native", required=True, help="the linux-release build folder")
    parser.add_argument("--windows", help="the windows-i686 build folder (run under Wine)")
    parser.add_argument("--work", required=True, help="an empty folder for inputs and outputs")
    parser.add_argument("--runs", type=int, default=5, help="timed runs per contestant")
    parser.add_argument("--tasks", default="expand,text,random",
                        help="which tasks to run, of expand, text and random")
    parser.add_argument("--scale", type=int, default=1,
                        help="divide every input size by this (for a quick try)")
    args = parser.parse_args()
    bench = Bench(args)

    tasks = [task for task in bench.make_inputs() if task.key in args.tasks.split(",")]
    results = [(task, bench.run_task(task)) for task in tasks]
    patterns = [(task, bench.write_pattern(task)) for task in tasks if task.key != "random"]
    baseline = bench.sampled([bench.vellox, "--version"])
    scaling = bench.memory_scaling()

    print(describe_machine())
    print()
    print_table(results, baseline["anon_peak_kib"], bench.runs)
    print_headlines(results)
    print_memory(baseline, scaling)
    print_writes(patterns)


if __name__ == "__main__":
    main()
