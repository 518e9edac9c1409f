#!/usr/bin/python3
"""Reads a built installer with pefile: it must show the product icon (the very PNG images the
program carries, largest first, in one icon group that the installer uses) and say its version.

Usage: check_installer.py SETUP.EXE VERSION PNG...   Exit status 0 when it passes; each fault is
printed as one line.
"""

import struct
import sys

import pefile

RT_ICON, RT_GROUP_ICON = 3, 14


def faults_of(path, version, png_paths):
    pe = pefile.PE(path)
    images, groups = {}, []
    for kind in pe.DIRECTORY_ENTRY_RESOURCE.entries:
        for name in kind.directory.entries:
            for language in name.directory.entries:
                data = pe.get_data(language.data.struct.OffsetToData, language.data.struct.Size)
                if kind.id == RT_ICON:
                    images[name.id] = data
                elif kind.id == RT_GROUP_ICON:
                    groups.append(data)
    faults = []
    if len(groups) != 1:
        return [f"{len(groups)} icon groups, not 1"]
    group = groups[0]
    (count,) = struct.unpack("<H", group[4:6])
    shown = [images.get(struct.unpack("<H", group[6 + 14 * i + 12 : 6 + 14 * i + 14])[0])
             for i in range(count)]
    wanted = []
    for png in png_paths:
        with open(png, "rb") as file:
            wanted.append(file.read())
    if shown != wanted:
        faults.append(f"the icon group shows {len(shown)} images that are not the product's "
                      f"{len(wanted)} PNG images in order")
    strings = {}
    for info in getattr(pe, "FileInfo", []):
        for entry in info:
            for table in getattr(entry, "StringTable", []):
                strings.update({k.decode(): v.decode() for k, v in table.entries.items()})
    if strings.get("ProductVersion") != version or strings.get("ProductName") != "Quillmere":
        faults.append(f"version resource says {strings.get('ProductName')!r} "
                      f"{strings.get('ProductVersion')!r}, not 'Quillmere' {version!r}")
    return faults


if __name__ == "__main__":
    if len(sys.argv) < 4:
        print(__doc__, file=sys.stderr)
        sys.exit(2)
    found = faults_of(sys.argv[1], sys.argv[2], sys.argv[3:])
    for fault in found:
        print(f"{sys.argv[1]}: {fault}")
    print(f"{sys.argv[1]}: {'FAILED' if found else 'ok'}")
    sys.exit(1 if found else 0)
