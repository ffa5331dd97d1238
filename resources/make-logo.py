#!/usr/bin/env python3
"""Draws Trevanta's logo mark, resources/OrvikLogo.png: a near-black rounded square holding
five amber level bars of one height. The dark body is what the Dark skin recolours;
the bars keep their colour. Run once; the PNG is committed."""

import struct
import sys
import zlib

SIZE = 128
SUPERSAMPLE = 4
BODY = (28, 25, 22)
BAR = (238, 140, 32)


def inside_rounded_square(x, y, left, top, size, radius):
    cx = min(max(x, left + radius), left + size - radius)
    cy = min(max(y, top + radius), top + size - radius)
    return (x - cx) ** 2 + (y - cy) ** 2 <= radius ** 2


def colour_at(x, y):
    """Colour (r, g, b) or None (transparent) of one sample point in 128-px units."""
    if not inside_rounded_square(x, y, 4.0, 4.0, 120.0, 26.0):
        return None
    for i in range(5):
        left = 25.0 + i * 16.5
        if left <= x < left + 11.0 and 40.0 <= y < 88.0:
            return BAR
    return BODY


def render():
    rows = []
    n = SUPERSAMPLE * SUPERSAMPLE
    for py in range(SIZE):
        row = bytearray([0])  # PNG filter type "none"
        for px in range(SIZE):
            r = g = b = a = 0
            for sy in range(SUPERSAMPLE):
                for sx in range(SUPERSAMPLE):
                    c = colour_at(px + (sx + 0.5) / SUPERSAMPLE, py + (sy + 0.5) / SUPERSAMPLE)
                    if c is not None:
                        r += c[0]; g += c[1]; b += c[2]; a += 1
            if a:
                row += bytes([round(r / a), round(g / a), round(b / a), round(255 * a / n)])
            else:
                row += bytes(4)
        rows.append(bytes(row))
    return b"".join(rows)


def chunk(kind, data):
    body = kind + data
    return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xffffffff)


def main(path):
    header = struct.pack(">IIBBBBB", SIZE, SIZE, 8, 6, 0, 0, 0)  # 8-bit RGBA
    png = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) \
        + chunk(b"IDAT", zlib.compress(render(), 9)) + chunk(b"IEND", b"")
    with open(path, "wb") as f:
        f.write(png)


if __name__ == "__main__":
    main(sys.argv[1] if len(sys.argv) > 1 else "OrvikLogo.png")
