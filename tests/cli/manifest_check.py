"""Checks an extract folder's manifest.json against the input, on its own terms.

Usage: manifest_check.py INPUT-AS-GIVEN INPUT-PATH DIR

Every field that the input or the folder decides is checked here: the input's name, size
and SHA-256; each stream's file, its size and SHA-256, and that the slot's bytes decode,
with Python's zlib, to exactly the file's bytes (a partial stream: to them and then fail).
Prints one line per stream, "OFFSET FORMAT NAME PARTIAL", NAME as the hex of its UTF-8
(or "null"), for the caller to compare with what it built. Exit status 1 on a mismatch.
"""
import hashlib
import json
import os
import sys
import zlib

# zlib's window bits for each framing: the zlib header, gzip's, none (zip, raw deflate).
WBITS = {"zlib": 15, "gzip": 31, "zip": -15, "deflate": -15}


def fail(message):
    print(message)
    sys.exit(1)


def deflate_start(data, begin, fmt):
    if fmt == "zip":
        name_length = int.from_bytes(data[begin + 26:begin + 28], "little")
        extra_length = int.from_bytes(data[begin + 28:begin + 30], "little")
        return begin + 30 + name_length + extra_length
    return begin


def decoded(slot, wbits, partial):
    """What zlib decodes from `slot`: all of it for a whole stream, which must end there
    (a zip entry may keep its data descriptor after the data)."""
    inflater = zlib.decompressobj(wbits)
    if not partial:
        out = inflater.decompress(slot) + inflater.flush()
        if not inflater.eof:
            fail("the slot does not hold a whole stream")
        return out, inflater.unused_data
    # Byte by byte, so that the bytes decoded before the failure are kept.
    out = b""
    for at in range(len(slot)):
        try:
            out += inflater.decompress(slot[at:at + 1])
        except zlib.error:
            return out, b""
        if inflater.eof:
            fail("a partial stream's slot decodes whole")
    return out, b""


def main():
    given, input_path, folder = sys.argv[1:4]
    with open(input_path, "rb") as f:
        data = f.read()
    with open(os.path.join(folder, "manifest.json"), "rb") as f:
        manifest = json.loads(f.read().decode("utf-8"))
    if set(manifest) != {"version", "input", "streams"} or manifest["version"] != 1:
        fail("keys or version: %r" % sorted(manifest))
    expected_input = {"name": given, "size": len(data),
                      "sha256": hashlib.sha256(data).hexdigest()}
    if manifest["input"] != expected_input:
        fail("input: %r, not %r" % (manifest["input"], expected_input))
    files = set()
    for stream in manifest["streams"]:
        offset = int(stream["offset"], 16)
        begin, end = int(stream["slot"]["begin"], 16), int(stream["slot"]["end"], 16)
        if begin != offset or not begin < end <= len(data):
            fail("slot %r at %X" % (stream["slot"], offset))
        fmt, partial = stream["format"], stream["partial"]
        suffix = ".partial" if partial else ".bin"
        if stream["file"] != stream["offset"] + suffix or stream["file"] in files:
            fail("file name %r" % stream["file"])
        files.add(stream["file"])
        with open(os.path.join(folder, stream["file"]), "rb") as f:
            written = f.read()
        if stream["size"] != len(written) or \
                stream["sha256"] != hashlib.sha256(written).hexdigest():
            fail("size or digest of %s" % stream["file"])
        start = deflate_start(data, begin, fmt)
        out, rest = decoded(data[start:end], WBITS[fmt], partial)
        if out != written:
            fail("%s holds other bytes than its slot decodes to" % stream["file"])
        if fmt != "zip" and rest:
            fail("the slot of %s goes on past its stream" % stream["file"])
        name = "null" if stream["name"] is None else stream["name"].encode("utf-8").hex()
        print(stream["offset"], fmt, name, "partial" if partial else "whole")


main()
