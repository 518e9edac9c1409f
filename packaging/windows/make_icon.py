#!/usr/bin/python3
"""Writes the product icon as an .ico file for the installer, from the PNG images the executable
carries (resources/icons), so the installer and the program show the same pictures.

Usage: make_icon.py OUT.ico PNG...   Each image is stored as its PNG stream, largest first, as in
the executable's icon group. An image that is not a square 32-bit RGBA PNG of at most 256 pixels
stops the script with a message naming it.
"""

import struct
import sys

PNG_SIGNATURE = b"\x89PNG\r\n\x1a\n"


def png_side(data, name):
    if not data.startswith(PNG_SIGNATURE) or data[12:16] != b"IHDR":
        raise ValueError(f"{name} is not a PNG file")
    width, height, depth, colour = struct.unpack(">IIBB", data[16:26])
    if width != height or not 1 <= width <= 256 or (depth, colour) != (8, 6):
        raise ValueError(f"{name} is {width}x{height}, depth {depth}, colour type {colour}; "
                         "wanted a square RGBA image of 8 bits per channel, at most 256 pixels")
    return width


def icon_file(images):
    """images: [(side, png bytes)] in the order to store them."""
    header = struct.pack("<HHH", 0, 1, len(images))
    offset = len(header) + 16 * len(images)
    entries, payload = b"", b""
    for side, data in images:
        stored = 0 if side == 256 else side
        entries += struct.pack("<BBBBHHII", stored, stored, 0, 0, 1, 32, len(data), offset)
        offset += len(data)
        payload += data
    return header + entries + payload


def main(arguments):
    if len(arguments) < 2:
        print(__doc__, file=sys.stderr)
        return 2
    images = []
    try:
        for name in arguments[1:]:
            with open(name, "rb") as file:
                data = file.read()
            images.append((png_side(data, name), data))
    except (OSError, ValueError) as error:
        print(f"make_icon.py: {error}", file=sys.stderr)
        return 1
    images.sort(key=lambda image: -image[0])
    with open(arguments[0], "wb") as file:
        file.write(icon_file(images))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
