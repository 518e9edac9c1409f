#!/usr/bin/env python3
"""Renders quillmere.svg into the five icon images and the icon group directory they form.

Run it after editing the SVG and commit what it writes; the build only reads the results, so it
needs no renderer. Needs rsvg-convert (Debian's librsvg2-bin); with --picture it also needs
ImageMagick (convert, montage) and writes the README picture docs/icons.png.

Outputs, next to this script:
  quillmere-<size>.png  for 256, 64, 48, 32 and 16 pixels: RGBA, 8 bits per channel, not
                        interlaced, holding only IHDR, one IDAT and IEND (rsvg-convert's other
                        chunks, such as gamma or text, are dropped so the icon loader sees nothing
                        it might treat differently).
  quillmere.icongroup   the RT_GROUP_ICON directory: header and five 14-byte entries naming
                        icon images 1 to 5 with their byte sizes.
"""

import argparse
import pathlib
import struct
import subprocess
import sys
import tempfile
import zlib

HERE = pathlib.Path(__file__).resolve().parent
SOURCE = HERE / "quillmere.svg"
GROUP = HERE / "quillmere.icongroup"
# Largest first: the order of the group's entries, and image ids 1 to 5.
SIZES = (256, 64, 48, 32, 16)
PNG_SIGNATURE = b"\x89PNG\r\n\x1a\n"


def image_path(size: int) -> pathlib.Path:
    return HERE / f"quillmere-{size}.png"


def chunks(data: bytes):
    """Yields (type, payload) for each chunk of a PNG stream, checking CRCs."""
    if not data.startswith(PNG_SIGNATURE):
        raise ValueError("not a PNG stream")
    pos = len(PNG_SIGNATURE)
    while pos < len(data):
        (length,) = struct.unpack(">I", data[pos : pos + 4])
        kind = data[pos + 4 : pos + 8]
        payload = data[pos + 8 : pos + 8 + length]
        (crc,) = struct.unpack(">I", data[pos + 8 + length : pos + 12 + length])
        if zlib.crc32(kind + payload) != crc or len(payload) != length:
            raise ValueError(f"damaged {kind!r} chunk")
        yield kind, payload
        pos += 12 + length


def chunk(kind: bytes, payload: bytes) -> bytes:
    return struct.pack(">I", len(payload)) + kind + payload + struct.pack(">I", zlib.crc32(kind + payload))


def strip(data: bytes, size: int) -> bytes:
    """Keeps IHDR, the image data joined into one IDAT, and IEND; checks the image's format."""
    header = None
    pixels = b""
    for kind, payload in chunks(data):
        if kind == b"IHDR":
            header = payload
        elif kind == b"IDAT":
            pixels += payload
    if header is None or not pixels:
        raise ValueError("PNG without IHDR or IDAT")
    width, height, depth, colour, _, _, interlace = struct.unpack(">IIBBBBB", header)
    if (width, height, depth, colour, interlace) != (size, size, 8, 6, 0):
        raise ValueError(
            f"rendered {width}x{height}, depth {depth}, colour type {colour}, interlace "
            f"{interlace}; wanted {size}x{size}, depth 8, colour type 6, not interlaced"
        )
    return PNG_SIGNATURE + chunk(b"IHDR", header) + chunk(b"IDAT", pixels) + chunk(b"IEND", b"")


def group_directory(image_sizes: list[tuple[int, int]]) -> bytes:
    """GRPICONDIR: reserved 0, type 1, count; then per image width and height (0 means 256),
    colour count 0, reserved 0, planes 1, 32 bits per pixel, byte size and resource id."""
    out = struct.pack("<HHH", 0, 1, len(image_sizes))
    for image_id, (size, length) in enumerate(image_sizes, start=1):
        side = 0 if size == 256 else size
        out += struct.pack("<BBBBHHIH", side, side, 0, 0, 1, 32, length, image_id)
    return out


def render(size: int) -> bytes:
    result = subprocess.run(
        ["rsvg-convert", "--width", str(size), "--height", str(size), "--format", "png", str(SOURCE)],
        check=True,
        capture_output=True,
    )
    return strip(result.stdout, size)


def picture(target: pathlib.Path) -> None:
    """The README picture: the icon at 16, 32 and 256 pixels, each at its true size."""
    target.parent.mkdir(parents=True, exist_ok=True)
    with tempfile.TemporaryDirectory() as tmp:
        tiles = []
        for size in (16, 32, 256):
            # Centred on a transparent tile as tall as the largest, so the small ones sit mid-row.
            tile = pathlib.Path(tmp) / f"tile-{size}.png"
            subprocess.run(["convert", str(image_path(size)), "-background", "none", "-gravity", "center",
                            "-extent", f"{max(size, 64)}x256", str(tile)], check=True)
            tiles += ["-label", f"{size} px", str(tile)]
        subprocess.run(
            ["montage", "-background", "#f2f2f2", "-fill", "#333333", "-font", "DejaVu-Sans",
             "-pointsize", "14", "-geometry", "+24+16", "-tile", "3x1"]
            + tiles + ["-strip", str(pathlib.Path(tmp) / "icons.png")],
            check=True,
        )
        target.write_bytes((pathlib.Path(tmp) / "icons.png").read_bytes())


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--picture", type=pathlib.Path, help="also write the README picture here")
    args = parser.parse_args()

    entries = []
    for size in SIZES:
        data = render(size)
        image_path(size).write_bytes(data)
        entries.append((size, len(data)))
    GROUP.write_bytes(group_directory(entries))
    if args.picture:
        picture(args.picture)
    return 0


if __name__ == "__main__":
    sys.exit(main())
