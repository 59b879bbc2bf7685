#!/usr/bin/env python3
"""The Python contestant: what a user writes with the zlib module instead of a tool.

    zlib_python.py expand INPUT OUTPUT OFFSET   (OFFSET as hex digits)
    zlib_python.py compress INPUT OUTPUT
"""
import sys
import zlib

READ_SIZE = 1 << 20


def expand(source, target, offset):
    inflater = zlib.decompressobj()
    source.seek(offset)
    while not inflater.eof:
        chunk = source.read(READ_SIZE)
        if not chunk:
            sys.exit("truncated stream")
        target.write(inflater.decompress(chunk))


def compress(source, target):
    deflater = zlib.compressobj(6)
    while chunk := source.read(READ_SIZE):
        target.write(deflater.compress(chunk))
    target.write(deflater.flush())


def main(args):
    if len(args) == 4 and args[0] == "expand":
        with open(args[1], "rb") as source, open(args[2], "wb") as target:
            expand(source, target, int(args[3], 16))
    elif len(args) == 3 and args[0] == "compress":
        with open(args[1], "rb") as source, open(args[2], "wb") as target:
            compress(source, target)
    else:
        sys.exit(__doc__)


if __name__ == "__main__":
    main(sys.argv[1:])
