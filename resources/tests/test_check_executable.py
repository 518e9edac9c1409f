#!/usr/bin/python3
"""Proves that check_executable.py accepts the committed resource files and rejects each kind of
fault it exists to catch, by feeding it the committed files with one thing broken at a time."""

import pathlib
import struct
import sys
import unittest
import zlib

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))
import check_executable as check  # noqa: E402

RESOURCES = pathlib.Path(__file__).resolve().parent.parent
MANIFEST = (RESOURCES / "quillmere.manifest").read_bytes()
GROUP = (RESOURCES / "icons" / "quillmere.icongroup").read_bytes()
IMAGES = {
    image_id: (RESOURCES / "icons" / f"quillmere-{side}.png").read_bytes()
    for side, image_id in check.EXPECTED_ENTRIES
}


def chunk(kind, payload):
    return struct.pack(">I", len(payload)) + kind + payload + struct.pack(">I", zlib.crc32(kind + payload))


def with_header(png, **changes):
    """The PNG with IHDR fields replaced (CRC recomputed, so only the field itself is wrong)."""
    fields = dict(zip(("width", "height", "depth", "colour", "compression", "filter", "interlace"),
                      struct.unpack(">IIBBBBB", png[16:29])))
    fields.update(changes)
    header = struct.pack(">IIBBBBB", *fields.values())
    return png[:8] + chunk(b"IHDR", header) + png[33:]


def with_chunk_before_iend(png, kind, payload):
    return png[:-12] + chunk(kind, payload) + png[-12:]


def replace(data, old, new):
    assert old in data, old
    return data.replace(old, new, 1)


class CommittedFiles(unittest.TestCase):
    def test_committed_resources_pass(self):
        self.assertEqual(check.check_manifest(MANIFEST), [])
        for side, image_id in check.EXPECTED_ENTRIES:
            self.assertEqual(check.check_png(IMAGES[image_id], side), [], f"image {image_id}")
        sizes = {image_id: len(data) for image_id, data in IMAGES.items()}
        self.assertEqual(check.check_group(GROUP, sizes), [])

    def test_layout_changes_that_keep_the_xml_pass(self):
        # Attribute order and indentation carry no meaning; the check must not compare text.
        reordered = replace(MANIFEST, b'level="asInvoker" uiAccess="false"',
                            b'uiAccess="false"   level="asInvoker"')
        self.assertEqual(check.check_manifest(reordered.replace(b"\n  ", b"\n\t")), [])


class ManifestFaults(unittest.TestCase):
    CASES = {
        "byte-order mark": lambda m: b"\xef\xbb\xbf" + m,
        "not standalone": lambda m: replace(m, b'standalone="yes"', b'standalone="no"'),
        "no declaration": lambda m: m[m.index(b"?>") + 2 :],
        "not well-formed": lambda m: replace(m, b"</assembly>", b"</assembly"),
        "earlier Windows listed": lambda m: replace(
            m, b"<supportedOS", b'<supportedOS Id="{1f676c76-80e1-4239-95bb-83d0f6d0da78}"/>\n<supportedOS'),
        "dpiAware in the 2016 namespace": lambda m: replace(
            m, b"SMI/2005/WindowsSettings", b"SMI/2016/WindowsSettings"),
        "trustInfo in asm.v1": lambda m: replace(
            m, b'<trustInfo xmlns="urn:schemas-microsoft-com:asm.v3">', b"<trustInfo>"),
        "long paths added": lambda m: replace(
            m, b"</windowsSettings>",
            b'<longPathAware xmlns="http://schemas.microsoft.com/SMI/2016/WindowsSettings">true'
            b"</longPathAware></windowsSettings>"),
        "uiAccess true": lambda m: replace(m, b'uiAccess="false"', b'uiAccess="true"'),
        "elevation requested": lambda m: replace(m, b"asInvoker", b"requireAdministrator"),
        "wrong public key token": lambda m: replace(m, b"6595b64144ccf1df", b"1fc8b3b9a1e18e3b"),
        "common controls version 5": lambda m: replace(m, b'"6.0.0.0"', b'"5.82.0.0"'),
        "language attribute missing": lambda m: replace(m, b' language="*"', b""),
        "description text changed": lambda m: replace(m, b">Quillmere<", b">Quillmere app<"),
        "comment inside": lambda m: replace(m, b"<dependency>", b"<!-- c --><dependency>"),
    }

    def test_each_fault_is_reported(self):
        for name, mutate in self.CASES.items():
            with self.subTest(name):
                self.assertNotEqual(check.check_manifest(mutate(MANIFEST)), [], name)


class ImageFaults(unittest.TestCase):
    def test_each_fault_is_reported(self):
        png = IMAGES[5]
        cases = {
            "not a PNG": (b"BM" + png[2:], 16),
            "wrong size for its entry": (png, 32),
            "colour type 2": (with_header(png, colour=2), 16),
            "16 bits per channel": (with_header(png, depth=16), 16),
            "interlaced": (with_header(png, interlace=1), 16),
            "text chunk kept": (with_chunk_before_iend(png, b"tEXt", b"Software\0rsvg"), 16),
            "gamma chunk kept": (with_chunk_before_iend(png, b"gAMA", struct.pack(">I", 45455)), 16),
            "cut short": (png[:-20], 16),
            "damaged CRC": (png[:-1] + bytes([png[-1] ^ 1]), 16),
            "image data too short": (png[:33] + chunk(b"IDAT", zlib.compress(b"\0" * 65)) + png[-12:], 16),
        }
        for name, (data, side) in cases.items():
            with self.subTest(name):
                self.assertNotEqual(check.check_png(data, side), [], name)


class GroupFaults(unittest.TestCase):
    SIZES = {image_id: len(data) for image_id, data in IMAGES.items()}

    def entry(self, index):
        return GROUP[6 + 14 * index : 20 + 14 * index]

    def test_each_fault_is_reported(self):
        swapped = GROUP[:6] + self.entry(1) + self.entry(0) + GROUP[34:]
        cases = {
            "entries out of order": (swapped, self.SIZES),
            "byte size one short": (GROUP, {**self.SIZES, 3: self.SIZES[3] + 1}),
            "count 4": (GROUP[:4] + struct.pack("<H", 4) + GROUP[6:-14], self.SIZES),
            "type 2 (cursor)": (GROUP[:2] + struct.pack("<H", 2) + GROUP[4:], self.SIZES),
            "8 bits per pixel": (GROUP[:12] + struct.pack("<H", 8) + GROUP[14:], self.SIZES),
            "image missing": (GROUP, {i: s for i, s in self.SIZES.items() if i != 2}),
            "truncated": (GROUP[:-1], self.SIZES),
        }
        for name, (data, sizes) in cases.items():
            with self.subTest(name):
                self.assertNotEqual(check.check_group(data, sizes), [], name)


class DirectoryAndImageKindFaults(unittest.TestCase):
    def test_directory_faults_are_reported(self):
        good = list(check.EXPECTED_RESOURCES)
        cases = {
            "version resource": good + [(16, 1, 1033)],
            "manifest language neutral": good[:-1] + [(24, 1, 0)],
            "icons in English": [(3, i, 1033) for i in range(1, 6)] + good[5:],
            "sixth image": good[:5] + [(3, 6, 0)] + good[5:],
            "named group": good[:5] + [(14, "QUILLMERE", 0)] + good[6:],
            "manifest id 2": good[:-1] + [(24, 2, 1033)],
        }
        self.assertEqual(check.check_directory(good), [])
        for name, entries in cases.items():
            with self.subTest(name):
                self.assertNotEqual(check.check_directory(entries), [], name)

    def test_image_kind_faults_are_reported(self):
        self.assertEqual(check.check_image_kind(0x8664, 2), [])
        self.assertNotEqual(check.check_image_kind(0x14C, 2), [])  # 32-bit x86
        self.assertNotEqual(check.check_image_kind(0x8664, 3), [])  # console


if __name__ == "__main__":
    unittest.main()
