#!/usr/bin/python3
"""Reads a built executable with pefile and checks its image kind, its resources and manifest.

Usage: check_executable.py EXE...   Exit status 0 when every executable passes; each fault is
printed as one line naming the executable. The check_* functions take plain bytes and lists so
that test_check_executable.py can feed them broken inputs.
"""

import struct
import sys
import xml.etree.ElementTree as ElementTree
import xml.parsers.expat
import zlib

RT_ICON, RT_GROUP_ICON, RT_MANIFEST = 3, 14, 24
IMAGE_FILE_MACHINE_AMD64 = 0x8664
IMAGE_SUBSYSTEM_WINDOWS_GUI = 2

# (type, id, language): everything the resource directory may hold, in directory order.
EXPECTED_RESOURCES = [(RT_ICON, image_id, 0) for image_id in range(1, 6)] + [
    (RT_GROUP_ICON, 1, 0),
    (RT_MANIFEST, 1, 1033),
]
# Group entries in order: (side in pixels, image id). Side 256 is stored as 0.
EXPECTED_ENTRIES = [(256, 1), (64, 2), (48, 3), (32, 4), (16, 5)]

PNG_SIGNATURE = b"\x89PNG\r\n\x1a\n"

ASM_V1 = "urn:schemas-microsoft-com:asm.v1"
ASM_V3 = "urn:schemas-microsoft-com:asm.v3"
COMPAT = "urn:schemas-microsoft-com:compatibility.v1"
WS2005 = "http://schemas.microsoft.com/SMI/2005/WindowsSettings"
WS2016 = "http://schemas.microsoft.com/SMI/2016/WindowsSettings"
WINDOWS_10 = "{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}"
COMMON_CONTROLS_TOKEN = "6595b64144ccf1df"


def element(ns, tag, attributes=None, text=None, children=()):
    return (f"{{{ns}}}{tag}", dict(attributes or {}), text, list(children))


# The whole manifest as (qualified tag, attributes, text, children); nothing may be added.
EXPECTED_MANIFEST = element(ASM_V1, "assembly", {"manifestVersion": "1.0"}, None, [
    element(ASM_V1, "assemblyIdentity", {
        "type": "win32", "name": "Quillmere", "version": "1.0.0.0", "processorArchitecture": "*"}),
    element(ASM_V1, "description", {}, "Quillmere"),
    element(COMPAT, "compatibility", {}, None, [
        element(COMPAT, "application", {}, None, [
            element(COMPAT, "supportedOS", {"Id": WINDOWS_10}),
        ]),
    ]),
    element(ASM_V3, "application", {}, None, [
        element(ASM_V3, "windowsSettings", {}, None, [
            element(WS2005, "dpiAware", {}, "true"),
            element(WS2016, "dpiAwareness", {}, "permonitorv2,system"),
        ]),
    ]),
    element(ASM_V3, "trustInfo", {}, None, [
        element(ASM_V3, "security", {}, None, [
            element(ASM_V3, "requestedPrivileges", {}, None, [
                element(ASM_V3, "requestedExecutionLevel", {"level": "asInvoker", "uiAccess": "false"}),
            ]),
        ]),
    ]),
    element(ASM_V1, "dependency", {}, None, [
        element(ASM_V1, "dependentAssembly", {}, None, [
            element(ASM_V1, "assemblyIdentity", {
                "type": "win32", "name": "Microsoft.Windows.Common-Controls", "version": "6.0.0.0",
                "processorArchitecture": "*", "publicKeyToken": COMMON_CONTROLS_TOKEN,
                "language": "*"}),
        ]),
    ]),
])


def check_image_kind(machine, subsystem):
    faults = []
    if machine != IMAGE_FILE_MACHINE_AMD64:
        faults.append(f"machine is {machine:#x}, not x86-64 ({IMAGE_FILE_MACHINE_AMD64:#x})")
    if subsystem != IMAGE_SUBSYSTEM_WINDOWS_GUI:
        faults.append(f"subsystem is {subsystem}, not the Windows GUI ({IMAGE_SUBSYSTEM_WINDOWS_GUI})")
    return faults


def check_directory(entries):
    """entries: (type, id, language) in directory order; names are given as strings."""
    if entries != EXPECTED_RESOURCES:
        return [f"resource directory holds {entries}, not {EXPECTED_RESOURCES}"]
    return []


def check_png(data, side):
    """A complete PNG stream of side x side pixels, RGBA 8 bits, not interlaced, only IHDR/IDAT/IEND."""
    if not data.startswith(PNG_SIGNATURE):
        return ["not a PNG stream"]
    kinds, header, pixels, pos = [], None, b"", len(PNG_SIGNATURE)
    while pos < len(data):
        if pos + 12 > len(data):
            return ["PNG stream cut inside a chunk header"]
        (length,) = struct.unpack(">I", data[pos : pos + 4])
        kind = data[pos + 4 : pos + 8]
        payload = data[pos + 8 : pos + 8 + length]
        crc = data[pos + 8 + length : pos + 12 + length]
        if len(payload) != length or len(crc) != 4 or zlib.crc32(kind + payload) != struct.unpack(">I", crc)[0]:
            return [f"PNG chunk {kind!r} is damaged"]
        kinds.append(kind.decode("latin-1"))
        if kind == b"IHDR":
            header = payload
        elif kind == b"IDAT":
            pixels += payload
        pos += 12 + length
    faults = []
    middle = set(kinds[1:-1])
    if len(kinds) < 3 or kinds[0] != "IHDR" or kinds[-1] != "IEND" or middle != {"IDAT"}:
        faults.append(f"PNG chunks are {kinds}, not IHDR, IDAT..., IEND")
    if header is None or len(header) != 13:
        return faults + ["PNG has no valid IHDR"]
    width, height, depth, colour, _, _, interlace = struct.unpack(">IIBBBBB", header)
    if (width, height) != (side, side):
        faults.append(f"PNG is {width}x{height}, not {side}x{side}")
    if (depth, colour, interlace) != (8, 6, 0):
        faults.append(f"PNG has depth {depth}, colour type {colour}, interlace {interlace}; "
                      "wanted 8, 6 (RGBA), 0")
    if not faults:
        try:
            raw = zlib.decompress(pixels)
        except zlib.error as error:
            return [f"PNG image data does not inflate: {error}"]
        if len(raw) != side * (1 + 4 * side):
            faults.append(f"PNG image data is {len(raw)} bytes, not {side * (1 + 4 * side)}")
    return faults


def check_group(data, image_sizes):
    """data: the RT_GROUP_ICON bytes; image_sizes: {image id: byte size of that RT_ICON}."""
    if len(data) < 6:
        return [f"icon group is only {len(data)} bytes"]
    faults = []
    reserved, kind, count = struct.unpack("<HHH", data[:6])
    if (reserved, kind, count) != (0, 1, len(EXPECTED_ENTRIES)):
        faults.append(f"icon group header is ({reserved}, {kind}, {count}), not (0, 1, 5)")
    if len(data) != 6 + 14 * len(EXPECTED_ENTRIES):
        return faults + [f"icon group is {len(data)} bytes, not {6 + 14 * len(EXPECTED_ENTRIES)}"]
    for index, (side, image_id) in enumerate(EXPECTED_ENTRIES):
        got = struct.unpack("<BBBBHHIH", data[6 + 14 * index : 20 + 14 * index])
        stored = 0 if side == 256 else side
        wanted = (stored, stored, 0, 0, 1, 32, image_sizes.get(image_id), image_id)
        if got != wanted:
            faults.append(f"icon group entry {index + 1} is {got}, not {wanted}")
    return faults


def manifest_tree(text):
    """The manifest as nested (tag, attributes, text, children), comments and PIs included."""
    builder = ElementTree.TreeBuilder(insert_comments=True, insert_pis=True)
    parser = ElementTree.XMLParser(target=builder)
    parser.feed(text)
    root = parser.close()

    def convert(node):
        tag = node.tag if isinstance(node.tag, str) else f"<{node.tag.__name__}>"
        text_value = (node.text or "").strip() or None
        tail_text = [child.tail.strip() for child in node if child.tail and child.tail.strip()]
        if tail_text:
            text_value = (text_value or "") + "".join(tail_text)
        return (tag, dict(node.attrib), text_value, [convert(child) for child in node])

    return convert(root)


def check_manifest(data):
    if data.startswith(b"\xef\xbb\xbf"):
        return ["manifest starts with a byte-order mark"]
    try:
        text = data.decode("utf-8")
    except UnicodeDecodeError as error:
        return [f"manifest is not UTF-8: {error}"]

    declaration = []
    expat = xml.parsers.expat.ParserCreate()
    expat.XmlDeclHandler = lambda version, encoding, standalone: declaration.append(
        (version, encoding, standalone))
    try:
        expat.Parse(data, True)
        tree = manifest_tree(text)
    except (xml.parsers.expat.ExpatError, ElementTree.ParseError) as error:
        return [f"manifest is not well-formed XML: {error}"]
    faults = []
    if declaration != [("1.0", "UTF-8", 1)]:
        faults.append(f"XML declaration is {declaration}, not version 1.0, UTF-8, standalone yes")
    faults += tree_differences(tree, EXPECTED_MANIFEST, "")
    return faults


def tree_differences(got, wanted, path):
    """Each place where two manifest trees differ, named by its element path."""
    tag, attributes, text, children = got
    path = f"{path}/{tag}"
    if tag != wanted[0]:
        return [f"manifest has {path} where {wanted[0]} belongs"]
    faults = []
    if attributes != wanted[1]:
        faults.append(f"manifest {path} has attributes {attributes}, not {wanted[1]}")
    if text != wanted[2]:
        faults.append(f"manifest {path} has text {text!r}, not {wanted[2]!r}")
    if [child[0] for child in children] != [child[0] for child in wanted[3]]:
        faults.append(f"manifest {path} holds {[c[0] for c in children]}, not {[c[0] for c in wanted[3]]}")
    else:
        for got_child, wanted_child in zip(children, wanted[3]):
            faults += tree_differences(got_child, wanted_child, path)
    return faults


def check_executable(path):
    import pefile  # Debian's python3-pefile; imported here so the unit tests run without it.

    pe = pefile.PE(path)
    faults = check_image_kind(pe.FILE_HEADER.Machine, pe.OPTIONAL_HEADER.Subsystem)
    if not hasattr(pe, "DIRECTORY_ENTRY_RESOURCE"):
        return faults + ["no resource directory"]

    entries, blobs = [], {}
    for kind in pe.DIRECTORY_ENTRY_RESOURCE.entries:
        for name in kind.directory.entries:
            for language in name.directory.entries:
                key = (kind.id if kind.name is None else str(kind.name),
                       name.id if name.name is None else str(name.name),
                       language.id if language.name is None else str(language.name))
                entries.append(key)
                blobs[key] = pe.get_data(language.data.struct.OffsetToData, language.data.struct.Size)
    faults += check_directory(entries)

    images = {key[1]: data for key, data in blobs.items() if key[0] == RT_ICON}
    sides = dict((image_id, side) for side, image_id in EXPECTED_ENTRIES)
    for image_id, data in sorted(images.items()):
        faults += [f"icon image {image_id}: {fault}" for fault in check_png(data, sides.get(image_id, 0))]
    group = blobs.get((RT_GROUP_ICON, 1, 0))
    if group is not None:
        faults += check_group(group, {image_id: len(data) for image_id, data in images.items()})
    manifest = blobs.get((RT_MANIFEST, 1, 1033))
    if manifest is not None:
        faults += check_manifest(manifest)
    return faults


def main(paths):
    if not paths:
        print(__doc__, file=sys.stderr)
        return 2
    failed = 0
    for path in paths:
        faults = check_executable(path)
        for fault in faults:
            print(f"{path}: {fault}")
        print(f"{path}: {'FAILED' if faults else 'ok'}")
        failed += bool(faults)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
