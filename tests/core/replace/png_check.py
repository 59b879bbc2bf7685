"""Checks a PNG image as a reader of the format would: every chunk's CRC up to IEND, and
the zlib stream at a hexadecimal offset decoding to the bytes of a file.

usage: png_check.py PNG OFFSET EXPECTED"""
import struct
import sys
import zlib

path, offset, expected = sys.argv[1], int(sys.argv[2], 16), sys.argv[3]
image = open(path, "rb").read()
if image[:8] != b"\x89PNG\r\n\x1a\n":
    sys.exit("no PNG signature")
at = 8
while True:
    (length,) = struct.unpack(">I", image[at:at + 4])
    kind = image[at + 4:at + 8]
    (crc,) = struct.unpack(">I", image[at + 8 + length:at + 12 + length])
    if zlib.crc32(image[at + 4:at + 8 + length]) != crc:
        sys.exit("the CRC of the %s chunk at %#x is wrong" % (kind.decode(), at))
    at += 12 + length
    if kind == b"IEND":
        break
inflater = zlib.decompressobj()
data = inflater.decompress(image[offset:])
if not inflater.eof:
    sys.exit("the stream at %#x does not end" % offset)
if data != open(expected, "rb").read():
    sys.exit("the stream at %#x holds other data" % offset)
