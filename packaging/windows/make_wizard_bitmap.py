#!/usr/bin/python3
"""Draws the installer's welcome and finish page image from the product icon, so the installer
shows the product rather than NSIS's stock picture.

Usage: make_wizard_bitmap.py OUT.bmp ICON-256.png

The image is what the Modern UI takes for MUI_WELCOMEFINISHPAGE_BITMAP: a 164x314 24-bit BMP.
It is the icon's tile gradient (top to bottom, the colours of resources/icons/quillmere.svg) with
the 256-pixel icon drawn at half size, centred across and a third of the way down. Only the
Python standard library is used, so the build needs no image tools; the same PNG gives the same
bytes. An icon that is not a 256x256 RGBA PNG of 8 bits per channel, not interlaced, stops the
script with a message naming it.
"""

import struct
import sys
import zlib

WIDTH, HEIGHT = 164, 314
TOP, BOTTOM = (0x34, 0x75, 0xE6), (0x15, 0x34, 0x8A)
ICON_SIDE = 256
PNG_SIGNATURE = b"\x89PNG\r\n\x1a\n"


def rgba_rows(data, name):
    """The PNG's pixels as one bytes object per row, 4 bytes per pixel."""
    if not data.startswith(PNG_SIGNATURE):
        raise ValueError(f"{name} is not a PNG file")
    pos, header, compressed = len(PNG_SIGNATURE), None, b""
    while pos + 8 <= len(data):
        length, kind = struct.unpack(">I4s", data[pos : pos + 8])
        payload = data[pos + 8 : pos + 8 + length]
        if kind == b"IHDR":
            header = struct.unpack(">IIBBBBB", payload)
        elif kind == b"IDAT":
            compressed += payload
        pos += 12 + length
    if header != (ICON_SIDE, ICON_SIDE, 8, 6, 0, 0, 0):
        raise ValueError(f"{name} is not a {ICON_SIDE}x{ICON_SIDE} RGBA PNG of 8 bits per "
                         "channel, not interlaced")
    raw = zlib.decompress(compressed)
    stride, rows, previous = ICON_SIDE * 4, [], bytes(ICON_SIDE * 4)
    for y in range(ICON_SIDE):
        start = y * (stride + 1)
        kind, line = raw[start], bytearray(raw[start + 1 : start + 1 + stride])
        for x in range(stride):
            left = line[x - 4] if x >= 4 else 0
            up = previous[x]
            up_left = previous[x - 4] if x >= 4 else 0
            if kind == 1:
                line[x] = (line[x] + left) & 0xFF
            elif kind == 2:
                line[x] = (line[x] + up) & 0xFF
            elif kind == 3:
                line[x] = (line[x] + (left + up) // 2) & 0xFF
            elif kind == 4:
                p = left + up - up_left
                pa, pb, pc = abs(p - left), abs(p - up), abs(p - up_left)
                nearest = left if pa <= pb and pa <= pc else up if pb <= pc else up_left
                line[x] = (line[x] + nearest) & 0xFF
            elif kind != 0:
                raise ValueError(f"{name}: unknown PNG filter {kind}")
        rows.append(bytes(line))
        previous = line
    return rows


def background(y):
    """The tile gradient's colour on row y, as (r, g, b)."""
    return tuple((a * (HEIGHT - 1 - y) + b * y + (HEIGHT - 1) // 2) // (HEIGHT - 1)
                 for a, b in zip(TOP, BOTTOM))


def wizard_bitmap(rows):
    side = ICON_SIDE // 2
    left, top = (WIDTH - side) // 2, (HEIGHT - side) // 3
    pixels = [[background(y) for _ in range(WIDTH)] for y in range(HEIGHT)]
    for y in range(side):
        upper, lower = rows[2 * y], rows[2 * y + 1]
        bg = pixels[top + y][0]
        for x in range(side):
            # Each pixel is the mean of four, weighted by their opacity, laid over the gradient.
            quad = [row[(2 * x + dx) * 4 : (2 * x + dx) * 4 + 4] for row in (upper, lower)
                    for dx in (0, 1)]
            alpha = sum(p[3] for p in quad)
            pixels[top + y][left + x] = tuple(
                (sum(p[c] * p[3] for p in quad) + bg[c] * (4 * 255 - alpha) + 510) // 1020
                for c in range(3))
    stride = (WIDTH * 3 + 3) & ~3
    body = b"".join(
        b"".join(bytes((b, g, r)) for r, g, b in pixels[y]).ljust(stride, b"\0")
        for y in reversed(range(HEIGHT)))  # a BMP lists its rows bottom up
    info = struct.pack("<IiiHHIIiiII", 40, WIDTH, HEIGHT, 1, 24, 0, len(body), 2835, 2835, 0, 0)
    return struct.pack("<2sIHHI", b"BM", 14 + len(info) + len(body), 0, 0, 14 + len(info)) + \
        info + body


def main(arguments):
    if len(arguments) != 2:
        print(__doc__.strip(), file=sys.stderr)
        return 2
    out, icon = arguments
    try:
        with open(icon, "rb") as file:
            rows = rgba_rows(file.read(), icon)
    except (OSError, ValueError, zlib.error) as error:
        print(f"make_wizard_bitmap.py: {error}", file=sys.stderr)
        return 1
    with open(out, "wb") as file:
        file.write(wizard_bitmap(rows))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
