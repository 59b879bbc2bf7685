#!/usr/bin/env python3
"""Makes the scan benchmark's image: random bytes holding zlib streams, gzip members, zip
archives and raw deflate streams, and a manifest of every stream hidden in it.

    make_image.py IMAGE MANIFEST [--seed N] [--mib N]

The same seed and size give the same bytes (with the same zlib). The default size is
2 GiB and 64 MiB, so that the streams spread over the image include some past 2^31.
The manifest is tab-separated, one line a stream that a scanner should list, with the
offset of its first byte and its lengths as `vellox scan` counts them:

    offset  format  compressed  decompressed  detail

format is zlib, gzip, zip (one line per deflated entry, at its local header) or deflate.
"""

import argparse
import math
import random
import struct
import sys
import zlib

FULL_MIB = 2048 + 64
# Streams for the full size; a smaller image gets its share.
FULL_COUNTS = {"zlib": 1000, "gzip": 500, "zip": 150, "deflate": 600}
CORPUS_BYTES = 4 << 20

SYLLABLES = ["ka", "lo", "mi", "ren", "dus", "te", "va", "qu", "or", "sil", "en", "tha",
             "po", "ri", "ne", "gal", "ux", "be", "do", "fi"]
COLUMNS = ["hero", "slime", "castle", "potion", "sword", "map", "inn", "gate"]


def make_prose(rng, size):
    words = ["".join(rng.choices(SYLLABLES, k=rng.randint(1, 4))) for _ in range(3000)]
    weights = [1.0 / (rank + 1) for rank in range(len(words))]
    out, length = [], 0
    while length < size:
        sentence = " ".join(rng.choices(words, weights, k=rng.randint(4, 18)))
        sentence = sentence.capitalize() + rng.choice([". ", ". ", "? ", "! ", ".\n\n"])
        out.append(sentence)
        length += len(sentence)
    return "".join(out).encode()[:size]


def make_records(rng, size):
    out, length, record = [], 0, 0
    while length < size:
        line = "%u\t%s\t%u\t%08x\n" % (record, rng.choice(COLUMNS), rng.randrange(10000),
                                       rng.getrandbits(32))
        out.append(line)
        length += len(line)
        record += 1
    return "".join(out).encode()[:size]


class Payloads:
    """Slices of two text corpora, each with its own first line, so no two are alike."""

    def __init__(self, rng):
        self.rng = rng
        self.corpora = [make_prose(rng, CORPUS_BYTES), make_records(rng, CORPUS_BYTES)]
        self.serial = 0

    def take(self, smallest, largest):
        size = int(math.exp(self.rng.uniform(math.log(smallest), math.log(largest))))
        corpus = self.rng.choice(self.corpora)
        start = self.rng.randrange(len(corpus) - size)
        self.serial += 1
        return (b"item %d\n" % self.serial + corpus[start:start + size])[:size]


def deflate(data, level, wbits, mem_level=8, strategy=zlib.Z_DEFAULT_STRATEGY):
    encoder = zlib.compressobj(level, zlib.DEFLATED, wbits, mem_level, strategy)
    return encoder.compress(data) + encoder.flush()


class Piece:
    """Bytes to place, with the manifest lines of the streams in them (offsets relative)."""

    def __init__(self):
        self.data = bytearray()
        self.streams = []

    def add(self, data, fmt=None, decompressed=0, detail=""):
        if fmt:
            self.streams.append((len(self.data), fmt, len(data), decompressed, detail))
        self.data += data


STRATEGIES = [("default", zlib.Z_DEFAULT_STRATEGY), ("filtered", zlib.Z_FILTERED),
              ("huffman", zlib.Z_HUFFMAN_ONLY), ("rle", zlib.Z_RLE), ("fixed", zlib.Z_FIXED)]


def zlib_piece(rng, payloads):
    data = payloads.take(256, 256 << 10)
    level = rng.randrange(10)
    wbits = 15 if rng.random() < 0.6 else rng.randint(9, 14)
    name, strategy = STRATEGIES[0] if rng.random() < 0.8 else rng.choice(STRATEGIES[1:])
    stream = deflate(data, level, wbits, rng.randint(1, 9), strategy)
    piece = Piece()
    piece.add(stream, "zlib", len(data),
              "level=%d windowbits=%d strategy=%s header=%02X%02X" %
              (level, wbits, name, stream[0], stream[1]))
    return piece


# Which optional gzip header fields each member has, in turn: most have a name.
GZIP_FIELDS = [("name",), ("name",), ("name", "comment"), ("extra", "name"), ("hcrc", "name"),
               (), ("extra", "name", "comment", "hcrc")]


def gzip_member(rng, payloads, serial):
    data = payloads.take(256, 256 << 10)
    level = rng.randint(1, 9)
    fields = GZIP_FIELDS[serial % len(GZIP_FIELDS)]
    flags = (("extra" in fields) << 2 | ("name" in fields) << 3 | ("comment" in fields) << 4 |
             ("hcrc" in fields) << 1)
    mtime = 0 if serial % 5 == 0 else 1700000000 + rng.randrange(10**8)
    extra_flags = 2 if level == 9 else 4 if level == 1 else 0
    header = bytearray(struct.pack("<BBBBIBB", 0x1F, 0x8B, 8, flags, mtime, extra_flags, 3))
    name = "member-%05d.txt" % serial
    if "extra" in fields:
        subfield = b"Vx" + struct.pack("<H", 6) + bytes(rng.getrandbits(8) for _ in range(6))
        header += struct.pack("<H", len(subfield)) + subfield
    if "name" in fields:
        header += name.encode() + b"\0"
    if "comment" in fields:
        header += b"made by the scan benchmark\0"
    if "hcrc" in fields:
        header += struct.pack("<H", zlib.crc32(header) & 0xFFFF)
    body = deflate(data, level, -15)
    trailer = struct.pack("<II", zlib.crc32(data), len(data) & 0xFFFFFFFF)
    detail = "level=%d fields=%s" % (level, ",".join(fields) or "none")
    if "name" in fields:
        detail += " name=" + name
    return bytes(header) + body + trailer, len(data), detail


def gzip_piece(rng, payloads, serial):
    # One piece in eight is a file of several members, listed one by one.
    piece = Piece()
    for member in range(3 if serial % 8 == 7 else 1):
        stream, size, detail = gzip_member(rng, payloads, serial * 4 + member)
        piece.add(stream, "gzip", size, detail)
    return piece


def zip_piece(rng, payloads, serial):
    # Archives in turn: no data descriptor, descriptors with their signature, without it.
    kind = ["sizes in header", "descriptor with signature", "descriptor without signature"][
        serial % 3]
    piece, central = Piece(), bytearray()
    entries = rng.randint(2, 6)
    for entry in range(entries):
        data = payloads.take(256, 128 << 10)
        body = deflate(data, rng.randint(1, 9), -15)
        crc = zlib.crc32(data)
        name = ("archive-%04d/entry-%d.txt" % (serial, entry)).encode()
        flags = 0 if kind == "sizes in header" else 0x08
        sizes = (crc, len(body), len(data)) if flags == 0 else (0, 0, 0)
        local_offset = len(piece.data)
        local = struct.pack("<IHHHHHIIIHH", 0x04034B50, 20, flags, 8, 0x6000, 0x5A21, *sizes,
                            len(name), 0) + name
        descriptor = b""
        if kind == "descriptor with signature":
            descriptor = struct.pack("<IIII", 0x08074B50, crc, len(body), len(data))
        elif kind == "descriptor without signature":
            descriptor = struct.pack("<III", crc, len(body), len(data))
        piece.add(local + body + descriptor, "zip", len(data),
                  "%s data=+%d name=%s" % (kind, len(local), name.decode()))
        central += struct.pack("<IHHHHHHIIIHHHHHII", 0x02014B50, 20, 20, flags, 8, 0x6000,
                               0x5A21, crc, len(body), len(data), len(name), 0, 0, 0, 0, 0,
                               local_offset) + name
    end = struct.pack("<IHHHHIIH", 0x06054B50, 0, 0, entries, entries, len(central),
                      len(piece.data), 0)
    piece.add(bytes(central) + end)
    return piece


def deflate_piece(rng, payloads):
    data = payloads.take(4 << 10, 256 << 10)
    level = rng.randint(1, 9)
    piece = Piece()
    piece.add(deflate(data, level, -15), "deflate", len(data), "level=%d" % level)
    return piece


def make_pieces(rng, share):
    payloads = Payloads(rng)
    pieces = []
    for serial in range(max(1, round(FULL_COUNTS["zlib"] * share))):
        pieces.append(zlib_piece(rng, payloads))
    for serial in range(max(1, round(FULL_COUNTS["gzip"] * share))):
        pieces.append(gzip_piece(rng, payloads, serial))
    for serial in range(max(1, round(FULL_COUNTS["zip"] * share))):
        pieces.append(zip_piece(rng, payloads, serial))
    for serial in range(max(1, round(FULL_COUNTS["deflate"] * share))):
        pieces.append(deflate_piece(rng, payloads))
    rng.shuffle(pieces)
    return pieces


def write_random(image, rng, count):
    while count > 0:
        chunk = min(count, 1 << 20)
        image.write(rng.randbytes(chunk))
        count -= chunk


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("image")
    parser.add_argument("manifest")
    parser.add_argument("--seed", type=int, default=2026)
    parser.add_argument("--mib", type=int, default=FULL_MIB, help="size of the image in MiB")
    args = parser.parse_args()

    size = args.mib << 20
    rng = random.Random(args.seed)
    filler = random.Random(args.seed + 1)
    pieces = make_pieces(rng, args.mib / FULL_MIB)
    hidden = sum(len(piece.data) for piece in pieces)
    if hidden >= size:
        sys.exit("the streams do not fit in %d MiB" % args.mib)
    # Gaps of random length around the mean spread the pieces over the whole image.
    weights = [rng.uniform(0.5, 1.5) for _ in range(len(pieces) + 1)]
    gaps = [int((size - hidden) * weight / sum(weights)) for weight in weights]
    gaps[-1] = size - hidden - sum(gaps[:-1])

    with open(args.image, "wb") as image, open(args.manifest, "w") as manifest:
        manifest.write("offset\tformat\tcompressed\tdecompressed\tdetail\n")
        position = 0
        for gap, piece in zip(gaps, pieces):
            write_random(image, filler, gap)
            position += gap
            image.write(piece.data)
            for start, fmt, compressed, decompressed, detail in piece.streams:
                manifest.write("%d\t%s\t%d\t%d\t%s\n" %
                               (position + start, fmt, compressed, decompressed, detail))
            position += len(piece.data)
        write_random(image, filler, gaps[-1])
        position += gaps[-1]
    assert position == size


if __name__ == "__main__":
    main()
