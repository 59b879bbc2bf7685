#!/usr/bin/env python3
"""Recall of `vellox scan` and binwalk on real files from Debian packages: PDFs, jars,
PNGs, a git pack, .debs' gzip members, gzip files and an initrd when there is one. The
files of each kind are joined into one file; the streams in it are found by reading each
container's own structure (PDF stream objects, zip central directories, PNG chunks, the
pack's index, ar members, gzip members inflated one after the other), never by a scanner.
Prints Markdown (bench/scan/image_bench.sh runs it)."""

import argparse
import collections
import glob
import os
import re
import struct
import subprocess
import zipfile
import zlib

import scan_tools


def complete_stream(data, start, wbits):
    """The decompressed length when a whole stream starts at data[start], else None."""
    decoder = zlib.decompressobj(wbits)
    try:
        produced = len(decoder.decompress(data[start:]))
    except zlib.error:
        return None
    return produced if decoder.eof else None


def pdf_streams(data):
    """Every stream object whose data is a whole zlib stream (FlateDecode)."""
    found = []
    for match in re.finditer(rb"stream\r?\n", data):
        if data[match.start() - 3:match.start()] == b"end":
            continue
        produced = complete_stream(data, match.end(), 15)
        if produced:
            found.append((match.end(), "zlib", "PDF stream objects (FlateDecode)"))
    return found


def jar_streams(path):
    with zipfile.ZipFile(path) as archive:
        return [(entry.header_offset, "zip", "jar entries, deflated")
                for entry in archive.infolist()
                if entry.compress_type == zipfile.ZIP_DEFLATED and entry.file_size > 0]


def png_streams(data):
    found, idat, position = [], [], 8
    while position + 12 <= len(data):
        length, kind = struct.unpack(">I4s", data[position:position + 8])
        body = position + 8
        if kind == b"IDAT":
            idat.append(body)
        elif kind in (b"zTXt", b"iCCP"):
            start = data.index(b"\0", body) + 2
            if complete_stream(data, start, 15):
                found.append((start, "zlib", "PNG zTXt and iCCP chunks"))
        elif kind == b"iTXt":
            keyword_end = data.index(b"\0", body)
            if data[keyword_end + 1] == 1:
                start = data.index(b"\0", data.index(b"\0", keyword_end + 3) + 1) + 1
                if complete_stream(data, start, 15):
                    found.append((start, "zlib", "PNG iTXt chunks, compressed"))
        position = body + length + 4
    if len(idat) == 1:
        found.append((idat[0], "zlib", "PNG image data, one IDAT chunk"))
    elif idat:
        found.append((idat[0], "zlib", "PNG image data, split over several IDAT chunks"))
    return found


def pack_streams(pack, data):
    """The zlib stream of every object in the pack, after its type, size and delta base."""
    index = pack[:-len(".pack")] + ".idx"
    listing = subprocess.run(["git", "verify-pack", "-v", index], capture_output=True,
                             text=True, check=True).stdout
    found = []
    for line in listing.splitlines():
        fields = line.split()
        if len(fields) < 5 or fields[1] not in ("commit", "tree", "blob", "tag"):
            continue
        position = int(fields[4])
        byte = data[position]
        kind, size, shift = (byte >> 4) & 7, byte & 15, 4
        while byte & 0x80:
            position += 1
            byte = data[position]
            size |= (byte & 0x7F) << shift
            shift += 7
        position += 1
        if kind == 6:  # the base named by its distance back
            while data[position] & 0x80:
                position += 1
            position += 1
        elif kind == 7:  # the base named by its object id
            position += 20
        if size > 0:
            found.append((position, "zlib", "git pack objects"))
    return found


def ar_gzip_members(data):
    found, position = [], 8
    while position + 60 <= len(data):
        name = data[position:position + 16].decode().strip().rstrip("/")
        size = int(data[position + 48:position + 58])
        if name.endswith(".gz"):
            found.append((position + 60, "gzip", ".deb members %s" %
                          ("data.tar.gz" if name.startswith("data") else "control.tar.gz")))
        position += 60 + size + (size & 1)
    return found


def gzip_file_members(data):
    """The members of a gzip file, one after the other from its start."""
    found, position = [], 0
    while data[position:position + 3] == b"\x1f\x8b\x08":
        decoder = zlib.decompressobj(31)
        try:
            decoder.decompress(data[position:])
        except zlib.error:
            break
        if not decoder.eof:
            break
        found.append((position, "gzip", "gzip files, their members"))
        position = len(data) - len(decoder.unused_data)
    return found


def initrd_gzip_members(data):
    found = []
    for match in re.finditer(rb"\x1f\x8b\x08", data):
        if complete_stream(data, match.start(), 31):
            found.append((match.start(), "gzip", "initrd gzip members"))
    return found


def debs(work):
    cached = sorted(glob.glob("/var/cache/apt/archives/*.deb"))
    chosen = []
    for deb in cached:
        members = subprocess.run(["ar", "t", deb], capture_output=True, text=True).stdout
        if ".tar.gz" in members:
            chosen.append(deb)
    if chosen:
        return chosen[:40]
    # A fresh machine keeps no .debs: fetch two small ones whose control.tar is gzip.
    subprocess.run(["apt-get", "download", "-qq", "minisat", "libxcb-keysyms1"], cwd=work,
                   check=True)
    return sorted(glob.glob(os.path.join(work, "*.deb")))


def git_pack(repo, work):
    clone = os.path.join(work, "clone")
    subprocess.run(["git", "clone", "--quiet", "--no-local", repo, clone], check=True)
    subprocess.run(["git", "-C", clone, "gc", "--quiet"], check=True)
    return sorted(glob.glob(os.path.join(clone, ".git/objects/pack/*.pack")))


def regular_files(pattern_paths):
    return sorted(path for path in pattern_paths
                  if os.path.isfile(path) and not os.path.islink(path))


def material_sets(repo, work):
    """(name, files, function giving the streams of one file's bytes and path)."""
    pdfs = regular_files(glob.glob("/usr/share/doc/**/*.pdf", recursive=True))
    jars = regular_files(glob.glob("/usr/share/java/*.jar"))
    pngs = regular_files(glob.glob("/usr/share/icons/**/*.png", recursive=True) +
                         glob.glob("/usr/share/pixmaps/**/*.png", recursive=True))
    # Debian compresses changelogs and the like with gzip -9n: a name-less member each.
    gzips = regular_files(glob.glob("/usr/share/doc/**/*.gz", recursive=True))[:2000]
    initrds = regular_files(glob.glob("/boot/initrd*"))
    return [
        ("PDFs from /usr/share/doc", pdfs, lambda data, path: pdf_streams(data)),
        ("jars from /usr/share/java", jars, lambda data, path: jar_streams(path)),
        ("PNGs from /usr/share/icons and /usr/share/pixmaps", pngs,
         lambda data, path: png_streams(data)),
        ("git pack of this repository (git gc)", git_pack(repo, work), pack_streams_of),
        (".debs holding a .tar.gz member", debs(work), lambda data, path: ar_gzip_members(data)),
        ("gzip files from /usr/share/doc (the first 2000)", gzips,
         lambda data, path: gzip_file_members(data)),
        ("initrd from /boot", initrds, lambda data, path: initrd_gzip_members(data)),
    ]


def pack_streams_of(data, path):
    return pack_streams(path, data)


def join(files, joined_path, streams_of):
    """Writes the files one after the other; returns the streams with offsets in the whole."""
    streams, base = [], 0
    with open(joined_path, "wb") as joined:
        for path in files:
            with open(path, "rb") as one:
                data = one.read()
            streams += [(base + offset, fmt, kind) for offset, fmt, kind in streams_of(data, path)]
            joined.write(data)
            base += len(data)
    return streams, base


def missed_headers(data, keys):
    """The commonest first two bytes of the streams missed, which tell why for zlib."""
    counts = collections.Counter(data[offset:offset + 2].hex(" ").upper() for offset, _ in keys)
    return ", ".join("%s ×%d" % item for item in counts.most_common(3))


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--vellox", required=True)
    parser.add_argument("--repo", required=True, help="the repository whose pack is scanned")
    parser.add_argument("--work", required=True)
    parser.add_argument("--runs", type=int, default=3, help="runs of each vellox scan")
    args = parser.parse_args()

    cpus = len(os.sched_getaffinity(0))
    listing_path = os.path.join(args.work, "listing.json")
    recall_rows, time_rows, missing = [], [], []
    for name, files, streams_of in material_sets(args.repo, args.work):
        if not files:
            missing.append(name)
            continue
        joined_path = os.path.join(args.work, "joined")
        streams, size = join(files, joined_path, streams_of)
        (seconds, _, _), _ = scan_tools.median_run(
            [args.vellox, "scan", "--json", "-j", str(cpus), joined_path], listing_path,
            args.runs)
        listed = set(scan_tools.read_vellox_listing(listing_path))
        binwalk_seconds, binwalk_zip_seconds, binwalk_found = scan_tools.run_binwalk_twice(
            joined_path, args.work)
        known = {(offset, fmt) for offset, fmt, _ in streams}
        kinds = sorted({kind for _, _, kind in streams})
        with open(joined_path, "rb") as joined:
            data = joined.read()
        for kind in kinds:
            keys = [(offset, fmt) for offset, fmt, of_kind in streams if of_kind == kind]
            row = [name, kind, len(keys)]
            for found in (listed, binwalk_found):
                row += [scan_tools.share(sum(1 for key in keys if key in found), len(keys)),
                        missed_headers(data, [key for key in keys if key not in found])]
            recall_rows.append(row)
        time_rows.append([name, len(files), "%.1f" % (size / 2**20), "%.3f" % seconds,
                          "%.3f" % binwalk_seconds, "%.3f" % binwalk_zip_seconds,
                          "%.1f" % (binwalk_seconds / seconds),
                          len(listed - known), len(binwalk_found - known)])
        os.remove(joined_path)

    print(scan_tools.markdown_table(
        ["Material", "Streams in it", "Count", "vellox scan", "its misses begin", "binwalk",
         "its misses begin"], recall_rows))
    print()
    print(scan_tools.markdown_table(
        ["Material", "Files", "MiB", "vellox -j %d s (median of %d)" % (cpus, args.runs),
         "binwalk zlib, gzip s", "binwalk zip s", "binwalk zlib, gzip s / vellox s",
         "other listings, vellox", "other listings, binwalk"], time_rows))
    for name in missing:
        print()
        print("- %s: none on this machine." % name)


if __name__ == "__main__":
    main()
