#!/usr/bin/env python3
"""Times `vellox scan` on the image of make_image.py with one thread and with all CPUs,
and binwalk once, and counts what each lists against the image's manifest. Prints
Markdown (bench/scan/image_bench.sh runs it)."""

import argparse
import os
import re
import subprocess
import time

import scan_tools

FORMATS = ["zlib", "gzip", "zip", "deflate"]
PAST = 1 << 31


def read_manifest(path):
    hidden = {}
    with open(path) as manifest:
        next(manifest)
        for line in manifest:
            offset, fmt, compressed, decompressed, detail = line.rstrip("\n").split("\t")
            hidden[(int(offset), fmt)] = (int(compressed), int(decompressed), detail)
    return hidden


def detail_field(detail, name):
    for word in detail.split():
        if word.startswith(name + "="):
            return word[len(name) + 1:]
    return None


def listed_as(stream):
    """What the listing should say of a hidden stream: its lengths, and its name where it
    has one."""
    compressed, decompressed, detail = stream
    return compressed, decompressed, detail_field(detail, "name")


def group_of(fmt, detail):
    """The row of the breakdown a hidden stream is counted in."""
    if fmt == "zlib":
        header = detail_field(detail, "header")
        hint = int(header[2:], 16) >> 6
        if int(header[:2], 16) >> 4 != 7:
            return "zlib, window under 32 KiB"
        return "zlib, 32 KiB window, header %s %s (level hint %d)" % (header[:2], header[2:], hint)
    if fmt == "gzip":
        return "gzip, fields: " + detail_field(detail, "fields")
    if fmt == "zip":
        return "zip, " + detail.split(" data=")[0]
    return "deflate, level " + detail_field(detail, "level")


def unmapping_seconds(vellox, image, size, cpus, work):
    """How long the unmapping of the image takes at the end of a scan on all CPUs, from
    strace's time in the call: it is serial, however many threads scanned."""
    trace = os.path.join(work, "munmap.trace")
    subprocess.run(["strace", "-f", "-T", "-e", "trace=mmap,munmap", "-o", trace, vellox,
                    "scan", "-j", str(cpus), image], stdout=subprocess.DEVNULL, check=True)
    with open(trace) as lines:
        calls = lines.read().splitlines()
    mapping = re.compile(r"mmap\(NULL, %d, PROT_READ, MAP_SHARED, .* = (0x[0-9a-f]+)" % size)
    address = next(match.group(1) for match in map(mapping.search, calls) if match)
    for call in calls:
        if "munmap(%s, %d)" % (address, size) in call:
            return float(call.rsplit("<", 1)[1].rstrip(">"))
    return None


def machine():
    model = "unknown"
    with open("/proc/cpuinfo") as cpuinfo:
        for line in cpuinfo:
            if line.startswith("model name"):
                model = line.split(":", 1)[1].strip()
                break
    return "%d CPUs (nproc), %s; %s" % (os.cpu_count(), model, os.uname().release)


def load_average():
    return ", ".join("%.1f" % load for load in os.getloadavg())


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--vellox", required=True)
    parser.add_argument("--image", required=True)
    parser.add_argument("--manifest", required=True)
    parser.add_argument("--work", required=True)
    parser.add_argument("--runs", type=int, default=5, help="runs of each vellox scan")
    args = parser.parse_args()

    hidden = read_manifest(args.manifest)
    size = os.path.getsize(args.image)
    cpus = len(os.sched_getaffinity(0))
    raw = scan_tools.vellox_scan_options(args.vellox)["raw"]
    version = subprocess.run([args.vellox, "--version"], capture_output=True, text=True,
                             check=True).stdout.splitlines()[0]
    load_before = load_average()

    # The plain scan on 1, 2, 4, 8 threads and all CPUs: the speed-up's curve.
    thread_counts = sorted({1, cpus} | {n for n in (2, 4, 8) if n < cpus})
    scans = [("vellox scan", ["-j", str(n)], str(n), args.runs) for n in thread_counts]
    # Raw mode tries every offset: slow enough on one thread to be run once.
    if raw:
        scans += [("vellox scan --raw", ["--raw", "-j", "1"], "1", 1),
                  ("vellox scan --raw", ["--raw", "-j", str(cpus)], str(cpus), min(args.runs, 3))]
    listing_path = os.path.join(args.work, "listing.json")
    # One run first, so that every timed run finds the image in the page cache.
    scan_tools.run_timed([args.vellox, "scan", "--json", "-j", str(cpus), args.image],
                         "/dev/null")
    timed, listings, differs = [], {}, {}
    for name, options, threads, runs in scans:
        (seconds, user, system), same = scan_tools.median_run(
            [args.vellox, "scan", "--json", *options, args.image], listing_path, runs)
        timed.append((name, threads, runs, seconds, user, system, same))
        listing = scan_tools.read_vellox_listing(listing_path)
        differs[name] = differs.get(name, False) or listings.get(name, listing) != listing
        listings[name] = listing
    unmapping = unmapping_seconds(args.vellox, args.image, size, cpus, args.work)
    binwalk_seconds, binwalk_zip_seconds, binwalk_found = scan_tools.run_binwalk_twice(
        args.image, args.work)
    load_after = load_average()

    counts = {fmt: sum(1 for key in hidden if key[1] == fmt) for fmt in FORMATS}
    print("Machine: %s; %s; binwalk %s; %s UTC" %
          (machine(), version, scan_tools.binwalk_version(),
           time.strftime("%Y-%m-%d %H:%M", time.gmtime())))
    print("Load average (1, 5, 15 min) before: %s; after: %s." % (load_before, load_after))
    print()
    print("Image: %d bytes (%.0f MiB) of random bytes holding %s; %d of them start past 2^31."
          % (size, size / 2**20,
             ", ".join("%d %s" % (counts[fmt], fmt) for fmt in FORMATS),
             sum(1 for offset, _ in hidden if offset >= PAST)))
    print()

    serial = timed[0][3]
    parallel = timed[len(thread_counts) - 1][3]
    rows = []
    for name, threads, runs, seconds, user, system, same in timed:
        base = next(t[3] for t in timed if t[0] == name and t[1] == "1")
        rows.append(["`%s -j %s`" % (name, threads), threads, runs, "%.3f" % seconds,
                     "%.2f" % user, "%.2f" % system, "%.0f" % (size / 2**20 / seconds),
                     "%.2f" % (base / seconds), "%.1f" % (binwalk_seconds / seconds),
                     "yes" if same else "NO"])
    for filters, seconds in ((scan_tools.BINWALK_FILTERS, binwalk_seconds),
                             (scan_tools.BINWALK_ZIP_FILTERS, binwalk_zip_seconds)):
        rows.append(["`binwalk -q %s`" % " ".join(filters), 1, 1, "%.3f" % seconds, "", "",
                     "%.0f" % (size / 2**20 / seconds), "", "%.2f" % (binwalk_seconds / seconds),
                     ""])
    print(scan_tools.markdown_table(
        ["Scanner", "Threads", "Runs", "Median s", "User s", "Sys s", "MiB/s", "× its -j 1",
         "binwalk s / this", "Same listing each run"], rows))
    print()
    print("- All CPUs against `-j 1`: %.2f × faster (target: at least 10 ×): %s." %
          (serial / parallel, "met" if serial / parallel >= 10 else "missed"))
    if unmapping is not None:
        print("- Of the time on all CPUs, the unmapping of the image at the end takes %.3f s "
              "(strace), in one thread; without it, %.2f × `-j 1`." %
              (unmapping, serial / (parallel - unmapping)))
    print("- vellox on all CPUs against binwalk (its zlib and gzip run): %.1f × faster "
          "(target: at least 50 ×): %s; on one thread %.1f ×." %
          (binwalk_seconds / parallel, "met" if binwalk_seconds / parallel >= 50 else "missed",
           binwalk_seconds / serial))
    for name, differ in differs.items():
        print("- `%s`: the listing is %s for every thread count." %
              (name, "NOT the same" if differ else "the same"))
    print()

    found_by = {"vellox scan": set(listings["vellox scan"])}
    if raw:
        found_by["vellox scan --raw"] = set(listings["vellox scan --raw"])
    found_by["binwalk"] = binwalk_found
    header = ["Format", "Hidden", "Past 2^31"]
    for name in found_by:
        header += [name, "of them past 2^31"]
    header += ["vellox lengths and name right"]
    rows = []
    for fmt in FORMATS:
        keys = [key for key in hidden if key[1] == fmt]
        past = [key for key in keys if key[0] >= PAST]
        row = [fmt, len(keys), len(past)]
        for found in found_by.values():
            row += [scan_tools.share(sum(1 for key in keys if key in found), len(keys)),
                    sum(1 for key in past if key in found)]
        listed = listings["vellox scan --raw" if raw else "vellox scan"]
        row.append(sum(1 for key in keys if listed.get(key) == listed_as(hidden[key])))
        rows.append(row)
    print(scan_tools.markdown_table(header, rows))
    print()
    for name, found in found_by.items():
        extra = sorted(key for key in found if key not in hidden)
        by_format = {fmt: sum(1 for key in extra if key[1] == fmt) for fmt in FORMATS}
        print("- Listed by %s but not hidden: %d (%s)." %
              (name, len(extra), ", ".join("%s %d" % item for item in by_format.items())))
    print()

    groups = {}
    for key, (_, _, detail) in hidden.items():
        groups.setdefault(group_of(key[1], detail), []).append(key)
    rows = []
    for group in sorted(groups, key=lambda g: (FORMATS.index(g.split(",")[0]), g)):
        keys = groups[group]
        rows.append([group, len(keys)] +
                    [sum(1 for key in keys if key in found) for found in found_by.values()])
    print(scan_tools.markdown_table(["Hidden streams", "Count", *found_by], rows))


if __name__ == "__main__":
    main()
