"""What the scan benchmarks share: running a scanner with its time taken, reading the
listings of `vellox scan --json` and of binwalk's CSV log, and matching them against the
streams known to be in the file."""

import csv
import json
import os
import statistics
import subprocess
import time

# binwalk's signatures for the formats compared here. Its include filters are regular
# expressions over the lower-cased description, and it loads only the signatures that
# match, which is what keeps it fast on random bytes; "zip" also matches gzip's.
BINWALK_FILTERS = ["-y", "zlib", "-y", "gzip", "-y", "zip"]


def run_timed(command, stdout_path):
    """Runs the command with its standard output in a file; returns the seconds it took."""
    with open(stdout_path, "wb") as out:
        start = time.perf_counter()
        subprocess.run(command, stdout=out, check=True)
        return time.perf_counter() - start


def median_run(command, stdout_path, runs):
    """The median time of several runs, and whether every run printed the same."""
    times, outputs = [], set()
    for _ in range(runs):
        times.append(run_timed(command, stdout_path))
        with open(stdout_path, "rb") as out:
            outputs.add(hash(out.read()))
    return statistics.median(times), len(outputs) == 1


def vellox_scan_options(vellox):
    """The options of this build's scan: the benchmark uses --raw where it exists."""
    help_text = subprocess.run([vellox, "scan", "--help"], capture_output=True, text=True,
                               check=True).stdout
    return {"raw": "--raw" in help_text}


def read_vellox_listing(path):
    """(offset, format) -> (compressed, decompressed), from JSON lines; format is zlib for a
    listing that has no format key (the scans before the other formats)."""
    listed = {}
    with open(path) as listing:
        for line in listing:
            stream = json.loads(line)
            if stream.get("damaged"):
                continue
            key = (int(stream["offset"], 16), stream.get("format", "zlib"))
            listed[key] = (stream["compressed"], stream["decompressed"])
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


def run_binwalk(path, log_path):
    """One binwalk run, quiet, its findings in a CSV log; returns the seconds and the set of
    (offset, format) found."""
    # binwalk adds to a log that exists.
    if os.path.exists(log_path):
        os.remove(log_path)
    seconds = run_timed(["binwalk", "-q", *BINWALK_FILTERS, "-c", "-f", log_path, path],
                        "/dev/null")
    found = set()
    with open(log_path, newline="") as log:
        for row in csv.DictReader(log):
            fmt = binwalk_format(row["DESCRIPTION"])
            if fmt:
                found.add((int(row["DECIMAL"]), fmt))
    return seconds, found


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
