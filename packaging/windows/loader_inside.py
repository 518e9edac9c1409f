#!/usr/bin/python3
"""Says which WebView2 loader a built quillmere.exe carries inside, read from the file itself.

    loader_inside.py <quillmere.exe> [<WebView2Loader.dll>]

The built-in loader is a whole DLL image placed in the executable's read-only data, so it is
found by scanning for a second PE image after the executable's own headers. Prints one line that
names the image by its version resource (company, file version) and SHA-256, or says that there
is none. With a DLL given, the line also says whether the image is byte for byte that DLL, and
the exit status is 0 only when it is; without one, 0 only when no loader is inside. So a release
script can both print the line and stop when the program is not what it meant to build.
"""
import hashlib
import sys

import pefile


def embedded_images(data):
    """Every complete PE image inside `data` after its own headers, as (offset, bytes)."""
    images = []
    start = 2
    while True:
        at = data.find(b"MZ", start)
        if at < 0 or at + 0x40 > len(data):
            return images
        start = at + 2
        header = int.from_bytes(data[at + 0x3C:at + 0x40], "little")
        if data[at + header:at + header + 4] != b"PE\0\0":
            continue
        try:
            pe = pefile.PE(data=data[at:], fast_load=True)
        except pefile.PEFormatError:
            continue
        # The image ends with its last section's raw data or, for a signed DLL, with its
        # certificate table, whose address is a file offset.
        end = max((s.PointerToRawData + s.SizeOfRawData for s in pe.sections), default=0)
        security = pe.OPTIONAL_HEADER.DATA_DIRECTORY[
            pefile.DIRECTORY_ENTRY["IMAGE_DIRECTORY_ENTRY_SECURITY"]]
        if security.VirtualAddress and security.Size:
            end = max(end, security.VirtualAddress + security.Size)
        if 0 < end <= len(data) - at:
            images.append((at, data[at:at + end]))
            start = at + end


def version_strings(image):
    pe = pefile.PE(data=image)
    strings = {}
    for info in getattr(pe, "FileInfo", []):
        for entry in info:
            for table in getattr(entry, "StringTable", []):
                for key, value in table.entries.items():
                    strings[key.decode(errors="replace")] = value.decode(errors="replace")
    return strings


def describe(image):
    strings = version_strings(image)
    name = strings.get("OriginalFilename", "a DLL without a name")
    return "%s %s from %s (SHA-256 %s)" % (
        name, strings.get("FileVersion", "(no version)"),
        strings.get("CompanyName", "(no company)"), hashlib.sha256(image).hexdigest())


def main(argv):
    if len(argv) not in (2, 3):
        print("usage: loader_inside.py <quillmere.exe> [<WebView2Loader.dll>]", file=sys.stderr)
        return 2
    with open(argv[1], "rb") as f:
        exe = f.read()
    expected = None
    if len(argv) == 3:
        with open(argv[2], "rb") as f:
            expected = f.read()
    images = [image for _, image in embedded_images(exe)]
    if not images:
        print("no WebView2 loader is built in")
        return 0 if expected is None else 1
    described = "; ".join(describe(image) for image in images)
    if expected is None:
        print("built in: %s, although none was asked for" % described)
        return 1
    if images == [expected]:
        print("built in: %s, byte for byte %s" % (described, argv[2]))
        return 0
    print("built in: %s, which is not %s" % (described, argv[2]))
    return 1


if __name__ == "__main__":
    sys.exit(main(sys.argv))
