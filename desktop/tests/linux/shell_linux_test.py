"""The real Linux shell under Xvfb: the page function's cases through a recording default
handler, the window as X11 sees it, the profile folder, a polite stop and the fallback."""
import json
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import unittest
import urllib.parse

SHELL = ""
ORIGIN = ""
HERE = os.path.dirname(os.path.abspath(__file__))

RECORDER = """#!/bin/sh
printf '%s\\n' "$1" >> "{log}"
"""
DESKTOP_ENTRY = """[Desktop Entry]
Type=Application
Name=Recorder
Exec={recorder} %u
NoDisplay=true
MimeType={types}
"""
# Everything the page could wrongly open goes to the recorder too, so a faulty filter shows.
# Where a test page's report goes: the page function hands it over in this address's fragment.
REPORT = "http://report.invalid/#"
HANDLED = ["x-scheme-handler/http", "x-scheme-handler/https", "x-scheme-handler/mailto",
           "x-scheme-handler/file", "text/plain"]


def wait_for(predicate, what, limit=180):
    """Polls until `predicate` holds; the limit is only a safety net for a hung shell."""
    end = time.monotonic() + limit
    while time.monotonic() < end:
        value = predicate()
        if value:
            return value
        time.sleep(0.2)
    raise AssertionError("gave up waiting for " + what)


class Desktop:
    """A private XDG home whose default handler for web, mail and file addresses records them."""

    def __init__(self):
        self.root = tempfile.mkdtemp(prefix="quillmere-linux-")
        self.log = os.path.join(self.root, "opened.txt")
        recorder = os.path.join(self.root, "recorder.sh")
        with open(recorder, "w") as f:
            f.write(RECORDER.format(log=self.log))
        os.chmod(recorder, 0o755)
        os.makedirs(os.path.join(self.root, "data", "applications"))
        with open(os.path.join(self.root, "data", "applications", "recorder.desktop"), "w") as f:
            f.write(DESKTOP_ENTRY.format(recorder=recorder, types=";".join(HANDLED) + ";"))
        os.makedirs(os.path.join(self.root, "config"))
        with open(os.path.join(self.root, "config", "mimeapps.list"), "w") as f:
            f.write("[Default Applications]\n")
            f.writelines(t + "=recorder.desktop\n" for t in HANDLED)
        self.page = os.path.join(self.root, "shell_page.html")
        shutil.copy(os.path.join(HERE, "shell_page.html"), self.page)
        with open(os.path.join(self.root, "note.txt"), "w") as f:
            f.write("a local file the page must not open\n")

    def env(self, **extra):
        env = {k: v for k, v in os.environ.items() if not k.startswith("XDG_")}
        env.update(HOME=os.path.join(self.root, "home"),
                   XDG_DATA_HOME=os.path.join(self.root, "data"),
                   XDG_CONFIG_HOME=os.path.join(self.root, "config"),
                   # The system folder still supplies the MIME database that file pages need.
                   XDG_DATA_DIRS=os.path.join(self.root, "data") + ":/usr/share",
                   XDG_CONFIG_DIRS=os.path.join(self.root, "config"),
                   NO_AT_BRIDGE="1")
        env.pop("QUILLMERE_URL", None)
        for key, value in extra.items():
            if value is None:
                env.pop(key, None)
            else:
                env[key] = value
        return env

    def opened(self):
        try:
            with open(self.log) as f:
                return f.read().splitlines()
        except FileNotFoundError:
            return []

    def page_report(self):
        """Waits for the report a test page hands over through the page function, as the
        fragment of an address to open, and decodes it."""
        report = wait_for(lambda: [a for a in self.opened() if a.startswith(REPORT)],
                          "the page's report")
        return json.loads(urllib.parse.unquote(report[0][len(REPORT):]))

    def close(self):
        shutil.rmtree(self.root, ignore_errors=True)


def x11(*args):
    return subprocess.run(args, check=True, capture_output=True, text=True).stdout


def shell_window():
    """The id of the shell's top-level X window, once it is mapped."""
    tree = x11("xwininfo", "-root", "-children")
    for line in tree.splitlines():
        m = re.match(r'\s*(0x[0-9a-f]+) "Quillmere": \("quillmere" "Quillmere"\)', line)
        if m:
            return m.group(1)
    return None


class RunningShell(unittest.TestCase):
    """One shell run with the test page: everything it reports, then a polite stop."""

    @classmethod
    def setUpClass(cls):
        cls.desktop = Desktop()
        cls.process = subprocess.Popen(
            [SHELL], env=cls.desktop.env(QUILLMERE_URL="file://" + cls.desktop.page),
            stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        try:
            cls.report = cls.desktop.page_report()
            cls.window = wait_for(shell_window, "the shell's window")
            cls.hints = x11("xprop", "-id", cls.window, "WM_NORMAL_HINTS", "_NET_WM_NAME",
                            "_NET_WM_ICON")
            cls.geometry = x11("xwininfo", "-id", cls.window)
        finally:
            cls.process.send_signal(signal.SIGTERM)
            cls.out, cls.err = cls.process.communicate(timeout=120)

    @classmethod
    def tearDownClass(cls):
        cls.desktop.close()

    def test_stops_with_status_zero_on_a_polite_stop(self):
        self.assertEqual(self.process.returncode, 0, self.err)

    def test_only_web_addresses_are_opened_and_capitals_stay(self):
        opened = [a for a in self.desktop.opened() if not a.startswith(REPORT)]
        self.assertCountEqual(opened, ["HTTPS://Example.COM/Capital?Q=1",
                                       "http://plain.example/path"])

    def test_every_call_settles_as_the_bridge_says(self):
        resolved = ["capital scheme", "mailto", "file", "empty", "leading space", "nul", "null",
                    "undefined", "plain"]
        for case in resolved:
            with self.subTest(case=case):
                self.assertEqual(self.report[case], {"value": None})
        rejected = {"no argument": "function arguments mismatch",
                    "two arguments": "function arguments mismatch",
                    "number": "type must be string, but is number"}
        for case, reason in rejected.items():
            with self.subTest(case=case):
                self.assertEqual(self.report[case], {"reason": reason, "reasonType": "string"})

    def test_page_interface_is_there_before_page_scripts(self):
        self.assertEqual(self.report["early"], {"marker": "linux", "pageFunction": "function",
                                                "invoke": "function"})
        self.assertEqual(self.report["echoes"], 12)  # one echo for each posted call

    def test_window_title_size_position_and_minimum(self):
        self.assertIn('_NET_WM_NAME(UTF8_STRING) = "Quillmere"', self.hints)
        self.assertIn("program specified minimum size: 900 by 600", self.hints)
        self.assertIn("Width: 1280", self.geometry)
        self.assertIn("Height: 820", self.geometry)
        # Centred on the 1920 by 1080 test screen.
        self.assertIn("Absolute upper-left X:  320", self.geometry)
        self.assertIn("Absolute upper-left Y:  130", self.geometry)

    def test_window_carries_every_product_icon(self):
        sizes = re.findall(r"Icon \((\d+) x (\d+)\)", self.hints)
        # The 256-pixel image is larger than one X11 request may carry, so GTK leaves it out of
        # the window property; the window manager scales from 64.
        self.assertEqual(sorted(int(w) for w, h in sizes if w == h), [16, 32, 48, 64])

    def test_profile_lives_in_the_user_data_folder(self):
        profile = os.path.join(self.desktop.root, "data", "Quillmere", "WebView")
        self.assertTrue(os.path.isdir(profile))
        self.assertTrue(os.listdir(profile), "the engine stored nothing in the profile")


class Fallback(unittest.TestCase):
    def test_no_display_logs_one_line_opens_nothing_and_exits_one(self):
        desktop = Desktop()
        try:
            result = subprocess.run(
                [SHELL], env=desktop.env(DISPLAY=None, WAYLAND_DISPLAY=None,
                                         QUILLMERE_URL="https://elsewhere.example/"),
                capture_output=True, text=True, timeout=120)
            self.assertEqual(result.returncode, 1, result.stderr)
            lines = [l for l in result.stderr.splitlines() if re.match(r"\d{4}/\d\d/\d\d ", l)]
            self.assertEqual(len(lines), 1, result.stderr)
            self.assertRegex(lines[0], r"^\d{4}/\d\d/\d\d \d\d:\d\d:\d\d Quillmere needs a "
                                       r"graphical session")
            self.assertNotIn("WebView2", result.stderr)
            # A browser would have been started before the shell ended; give its recorder a
            # moment to write, though nothing is expected.
            time.sleep(2)
            self.assertEqual(desktop.opened(), [])
        finally:
            desktop.close()


if __name__ == "__main__":
    SHELL, ORIGIN = sys.argv[1], sys.argv[2]
    unittest.main(argv=[sys.argv[0], "-v"] + sys.argv[3:])
