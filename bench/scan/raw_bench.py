#!/usr/bin/env python3
"""How `vellox scan --raw` does on the two things its rule trades: chance listings in
random bytes, and the raw streams that python3's zlib makes, hidden in random bytes.
Also its speed against a plain scan, on one thread and on all.

    bench/scan/raw_bench.py [--gib N] [--minimums 256,1024,2048] [--folder DIR] [VELLOX]

Random bytes come from Python's seeded generator, one GiB a file (seed 1, 2, ...), so
every run scans the same bytes. VELLOX defaults to the release build's program.
"""
import argparse
import json
import os
import random
import subprocess
import sys
import tempfile
import time
import zlib

GIB = 1 << 30
CHUNK = 64 << 20
WORDS = ["stream", "offset", "block", "window", "header", "record", "castle", "potion"]
# Sizes of the data of the hidden streams: from 2 KiB, the least the rule promises to list.
STREAM_SIZES = [2048, 2049, 3000, 4096, 8192, 20000, 65536, 300000]


def write_random(path, size, seed):
    generator = random.Random(seed)
    with open(path, "wb") as out:
        for _ in range(size // CHUNK):
            out.write(generator.randbytes(CHUNK))
        out.write(generator.randbytes(size % CHUNK))


def text(size, generator):
    parts = []
    length = 0
    while length < size:
        word = "%s %d%s" % (generator.choice(WORDS), generator.randrange(10000),
                            "\n" if generator.randrange(4) == 0 else " ")
        parts.append(word)
        length += len(word)
    return "".join(parts).encode()[:size]


def raw_deflate(data, level):
    compressor = zlib.compressobj(level, zlib.DEFLATED, -15)
    return compressor.compress(data) + compressor.flush()


def scan(vellox, path, *options):
    result = subprocess.run([vellox, "scan", "--json", *options, path], capture_output=True,
                            check=True, text=True)
    return [json.loads(line) for line in result.stdout.splitlines()]


def false_listings(vellox, folder, gib, minimums):
    files = []
    for index in range(gib):
        path = os.path.join(folder, "random-%d.bin" % index)
        write_random(path, GIB, index + 1)
        files.append(path)
    print("| --raw-min | listed in %d GiB of random bytes | per GiB |" % gib)
    print("|---:|---:|---:|")
    for minimum in minimums:
        listed = sum(len(scan(vellox, path, "--raw", "--raw-min", str(minimum)))
                     for path in files)
        print("| %d | %d | %.1f |" % (minimum, listed, listed / gib))
        sys.stdout.flush()
    return files


def recall(vellox, folder):
    generator = random.Random(7)
    hidden = []  # (offset, level, data size, stream length)
    path = os.path.join(folder, "hidden.bin")
    with open(path, "wb") as out:
        offset = 0
        for level in range(1, 10):
            for size in STREAM_SIZES:
                gap = generator.randbytes(generator.randrange(1000, 20000))
                stream = raw_deflate(text(size, generator), level)
                out.write(gap)
                offset += len(gap)
                hidden.append((offset, level, size, len(stream)))
                out.write(stream)
                offset += len(stream)
        out.write(generator.randbytes(5000))
    listed = {int(line["offset"], 16): line for line in scan(vellox, path, "--raw")}
    print("| level | streams | listed at their offset, with their lengths |")
    print("|---:|---:|---:|")
    found_all = True
    for level in range(1, 10):
        streams = [h for h in hidden if h[1] == level]
        found = [h for h in streams
                 if h[0] in listed and listed[h[0]].get("format") == "deflate"
                 and listed[h[0]]["compressed"] == h[3] and listed[h[0]]["decompressed"] == h[2]]
        found_all = found_all and len(found) == len(streams)
        print("| %d | %d | %d |" % (level, len(streams), len(found)))
    others = len(listed) - sum(1 for h in hidden if h[0] in listed)
    print("other lines listed: %d" % others)
    return found_all


def speed(vellox, path):
    print("| scan of 1 GiB of random bytes | seconds | MB/s |")
    print("|---|---:|---:|")
    for options in (["-j", "1"], ["-j", str(os.cpu_count())], ["--raw", "-j", "1"],
                    ["--raw", "-j", str(os.cpu_count())]):
        start = time.monotonic()
        scan(vellox, path, *options)
        seconds = time.monotonic() - start
        print("| %s | %.2f | %.0f |" % (" ".join(options), seconds, GIB / seconds / 1e6))
        sys.stdout.flush()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--gib", type=int, default=4)
    parser.add_argument("--minimums", default="256,512,1024,1536,2048")
    parser.add_argument("--folder")
    parser.add_argument("vellox", nargs="?", default="build/linux-release/cli/vellox")
    args = parser.parse_args()
    with tempfile.TemporaryDirectory(dir=args.folder) as folder:
        files = false_listings(args.vellox, folder, args.gib,
                               [int(m) for m in args.minimums.split(",")])
        speed(args.vellox, files[0])
        complete = recall(args.vellox, folder)
    return 0 if complete else 1


if __name__ == "__main__":
    sys.exit(main())
