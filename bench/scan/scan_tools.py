"""What the scan benchmarks share: running a scanner with its time taken, reading the
listings of `vellox scan --json` and of binwalk's CSV log, and matching them against the
streams known to be in the file."""

import csv
import json
import os
import resource
import statistics
import subprocess
import time

# binwalk's signatures for the formats compared here. Its include filters are regular
# expressions over the lower-cased description, and it loads only the signatures that
# match, which is what keeps it fast on random bytes. The timed run is the zlib and gzip
# one; zip entries take a second run, as "zip" alone would also load bzip2's, 7-zip's
# and the other signatures that name it.
BINWALK_FILTERS = ["-y", "zlib", "-y", "gzip"]
BINWALK_ZIP_FILTERS = ["-y", "^zip archive data"]


def run_timed(command, stdout_path):
    """Runs the command with its standard output in a file; returns the seconds it took,
    start to exit, and its user and system CPU seconds."""
    with open(stdout_path, "wb") as out:
        before = resource.getrusage(resource.RUSAGE_CHILDREN)
        start = time.perf_counter()
        subprocess.run(command, stdout=out, check=True)
        seconds = time.perf_counter() - start
        after = resource.getrusage(resource.RUSAGE_CHILDREN)
    return seconds, after.ru_utime - before.ru_utime, after.ru_stime - before.ru_stime


def median_run(command, stdout_path, runs):
    """The medians of the times of several runs (as run_timed gives them), and whether
    every run printed the same."""
    times, outputs = [], set()
    for _ in range(runs):
        times.append(run_timed(command, stdout_path))
        with open(stdout_path, "rb") as out:
            outputs.add(hash(out.read()))
    medians = [statistics.median(column) for column in zip(*times)]
    return medians, len(outputs) == 1


def vellox_scan_options(vellox):
    """The options of this build's scan: the benchmark uses --raw where it exists."""
    help_text = subprocess.run([vellox, "scan", "--help"], capture_output=True, text=True,
                               check=True).stdout
    return {"raw": "--raw" in help_text}


def read_vellox_listing(path):
    """(offset, format) -> (compressed, decompressed, name), from JSON lines; format is zlib
    for a listing that has no format key (the scans before the other formats)."""
    listed = {}
    with open(path) as listing:
        for line in listing:
            stream = json.loads(line)
            if stream.get("damaged"):
                continue
            key = (int(stream["offset"], 16), stream.get("format", "zlib"))
            listed[key] = (stream["compressed"], stream["decompressed"], stream.get("name"))
    return listed


def binwalk_format(description):
    text = description.lower()
    if text.startswith("zlib"):
        return "zlib"
    if text.startswith("gzip"):
        return "gzip"
    if text.startswith("zip archive data"):
        return "zip"
    return None  # the end of a zip archive, which is not a stream


def run_binwalk(path, log_path, filters):
    """One binwalk run, quiet, its findings in a CSV log; returns the seconds and the set of
    (offset, format) found."""
    # binwalk adds to a log that exists.
    if os.path.exists(log_path):
        os.remove(log_path)
    seconds = run_timed(["binwalk", "-q", *filters, "-c", "-f", log_path, path],
                        "/dev/null")[0]
    found = set()
    with open(log_path, newline="") as log:
        for row in csv.DictReader(log):
            fmt = binwalk_format(row["DESCRIPTION"])
            if fmt:
                found.add((int(row["DECIMAL"]), fmt))
    return seconds, found


def run_binwalk_twice(path, work):
    """The zlib and gzip run, then the zip run: their seconds and all they found."""
    log_path = os.path.join(work, "binwalk.csv")
    seconds, found = run_binwalk(path, log_path, BINWALK_FILTERS)
    zip_seconds, zip_found = run_binwalk(path, log_path, BINWALK_ZIP_FILTERS)
    return seconds, zip_seconds, found | zip_found


def binwalk_version():
    text = subprocess.run(["binwalk", "--help"], capture_output=True, text=True).stdout
    for line in text.splitlines():
        if line.startswith("Binwalk v"):
            return line.split()[1]
    return "unknown"


def markdown_table(header, rows):
    lines = ["| " + " | ".join(header) + " |",
             "|" + "|".join("---" if column == 0 else "---:" for column in range(len(header))) +
             "|"]
    lines += ["| " + " | ".join(str(cell) for cell in row) + " |" for row in rows]
    return "\n".join(lines)


def share(found, total):
    return "%d / %d (%.1f%%)" % (found, total, 100.0 * found / total) if total else "0 / 0"
