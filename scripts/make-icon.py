#!/usr/bin/env python3
"""Draws the program icon, an open box with an arrow rising out of it ("unpack"), and
writes res/vellox.ico: a 32x32 and a 16x16 image, 4 bits per pixel (16 colours) each.

    scripts/make-icon.py [OUTPUT.ico] [--png PREVIEW.png]

The .ico is committed, so building needs no Python; run this after changing the picture.
"""
import struct
import sys
import zlib

# The 16-colour palette of the platform, in its usual order.
PALETTE = [
    (0x00, 0x00, 0x00), (0x80, 0x00, 0x00), (0x00, 0x80, 0x00), (0x80, 0x80, 0x00),
    (0x00, 0x00, 0x80), (0x80, 0x00, 0x80), (0x00, 0x80, 0x80), (0xC0, 0xC0, 0xC0),
    (0x80, 0x80, 0x80), (0xFF, 0x00, 0x00), (0x00, 0xFF, 0x00), (0xFF, 0xFF, 0x00),
    (0x00, 0x00, 0xFF), (0xFF, 0x00, 0xFF), (0x00, 0xFF, 0xFF), (0xFF, 0xFF, 0xFF),
]
BLACK, GREEN, OLIVE, LIME, YELLOW = 0, 2, 3, 10, 11


def polygon(points):
    """A shape test: is the pixel centre (x + 0.5, y + 0.5) inside the polygon?"""

    def inside(x, y):
        px, py = x + 0.5, y + 0.5
        result = False
        for (x1, y1), (x2, y2) in zip(points, points[1:] + points[:1]):
            if (y1 > py) != (y2 > py) and px < x1 + (py - y1) * (x2 - x1) / (y2 - y1):
                result = not result
        return result

    return inside


def shapes():
    """The large picture, back to front, on the 32-pixel grid: (colour, polygon)."""
    left_flap = [(7, 18), (1, 12), (9, 12), (12, 18)]
    right_flap = [(20, 18), (23, 12), (31, 12), (25, 18)]
    arrow = [(16, 1), (26, 11), (20, 11), (20, 22), (12, 22), (12, 11), (6, 11)]
    box_front = [(5, 18), (27, 18), (27, 31), (5, 31)]
    box_band = [(5, 18), (27, 18), (27, 21), (5, 21)]
    return [
        (OLIVE, polygon(left_flap)),
        (OLIVE, polygon(right_flap)),
        (LIME, polygon(arrow)),
        (YELLOW, polygon(box_front)),
        (OLIVE, polygon(box_band)),
    ]


# The small image is drawn by hand: at 16 pixels the outlines of the large one are too heavy.
# k black, g green, l lime, o olive, y yellow, . transparent.
SMALL = [
    "................",
    ".......kk.......",
    "......kllk......",
    ".....kllllk.....",
    "....kllllllk....",
    "...kllllllllk...",
    "...kkklllgkkk...",
    "kkkk.klllgk.kkkk",
    ".kook" + "k" + "lllg" + "k" + "kook" + ".",
    "..koo" + "k" + "lllg" + "k" + "ook..",
    ".k" + "oooo" + "lllg" + "oooo" + "k.",
    ".kkkkkkkkkkkkkk.",
    ".kyyyyyyyyyyyyk.",
    ".kyyyyyyyyyyyyk.",
    ".kyyyyyyyyyyyyk.",
    ".kkkkkkkkkkkkkk.",
]
SMALL_COLOURS = {"k": BLACK, "g": GREEN, "l": LIME, "o": OLIVE, "y": YELLOW, ".": None}


def draw_small():
    """Rows of palette indices (None where transparent), top row first."""
    assert len(SMALL) == 16 and all(len(row) == 16 for row in SMALL)
    return [[SMALL_COLOURS[c] for c in row] for row in SMALL]


def draw_large():
    """Rows of palette indices (None where transparent), top row first."""
    size = 32
    layers = shapes()
    owner = [[None] * size for _ in range(size)]
    for y in range(size):
        for x in range(size):
            for index, (_, inside) in enumerate(layers):
                if inside(x, y):
                    owner[y][x] = index
    pixels = [[None if o is None else layers[o][0] for o in row] for row in owner]
    # Outline: a pixel whose neighbour lies behind it (or is empty) is drawn black.
    # The band is part of the box front, so no line is drawn between the two.
    same_part = {3: 3, 4: 3}
    for y in range(size):
        for x in range(size):
            me = owner[y][x]
            if me is None:
                continue
            for dx, dy in ((1, 0), (-1, 0), (0, 1), (0, -1)):
                nx, ny = x + dx, y + dy
                other = owner[ny][nx] if 0 <= nx < size and 0 <= ny < size else None
                if other is None or same_part.get(other, other) < same_part.get(me, me):
                    pixels[y][x] = BLACK
                    break
    # The arrow's shaft gets a darker right side, so it reads as solid.
    for y in range(11, size):
        for x in (18, 19):
            if owner[y][x] == 2 and pixels[y][x] == LIME:
                pixels[y][x] = GREEN
    return pixels


def bitmap(pixels):
    """The icon directory's image data: header, palette, colour bits, mask bits."""
    size = len(pixels)
    header = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, 4, 0, 0, 0, 0, 16, 0)
    palette = b"".join(struct.pack("<BBBB", b, g, r, 0) for r, g, b in PALETTE)
    colour_stride = ((size * 4 + 31) // 32) * 4
    mask_stride = ((size + 31) // 32) * 4
    colour, mask = b"", b""
    for row in reversed(pixels):  # bottom-up
        nibbles = [0 if p is None else p for p in row]
        line = bytes((nibbles[i] << 4) | nibbles[i + 1] for i in range(0, size, 2))
        colour += line.ljust(colour_stride, b"\0")
        bits = 0
        for p in row:
            bits = (bits << 1) | (1 if p is None else 0)
        mask += bits.to_bytes(size // 8, "big").ljust(mask_stride, b"\0")
    return header + palette + colour + mask


def ico(images):
    directory = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    data = b""
    for pixels in images:
        size = len(pixels)
        body = bitmap(pixels)
        directory += struct.pack("<BBBBHHII", size, size, 16, 0, 1, 4, len(body), offset + len(data))
        data += body
    return directory + data


def png(pixels, scale):
    """A magnified preview on a light background."""
    size = len(pixels) * scale
    raw = b""
    for row in pixels:
        line = b"\0" + b"".join(
            bytes(PALETTE[p] if p is not None else (0xE8, 0xE8, 0xE8)) * scale for p in row
        )
        raw += line * scale

    def chunk(kind, body):
        return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body))

    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", size, size, 8, 2, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(raw)) + chunk(b"IEND", b""))


def main(args):
    output = "res/vellox.ico"
    preview = None
    if "--png" in args:
        preview = args[args.index("--png") + 1]
        args = args[: args.index("--png")] + args[args.index("--png") + 2:]
    if args:
        output = args[0]
    images = [draw_large(), draw_small()]
    with open(output, "wb") as out:
        out.write(ico(images))
    if preview:
        with open(preview, "wb") as out:
            out.write(png(images[0], 8))
        with open(preview.replace(".png", "-16.png"), "wb") as out:
            out.write(png(images[1], 16))


if __name__ == "__main__":
    main(sys.argv[1:])
