"""The real Linux shell on X11 (the Xvfb that xvfb-run gives) and on Wayland (a headless weston
that the test starts): the page function's cases through a recording default handler, the window
as the display server sees it, the profile folder, a polite stop and the fallback."""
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


# The title of shell_page.html, which the window carries while it shows it.
PAGE_TITLE = "shell page"


def x11(*args):
    return subprocess.run(args, check=True, capture_output=True, text=True).stdout


def shell_windows(title="Quillmere"):
    """The ids of every mapped top-level X window of a shell titled `title`: the main window's
    title is its page's, and "Quillmere" while the page has none."""
    return re.findall(r'^\s*(0x[0-9a-f]+) "' + re.escape(title) +
                      r'": \("quillmere" "Quillmere"\)',
                      x11("xwininfo", "-root", "-children"), re.M)


def shell_window(title="Quillmere"):
    """The id of the shell's top-level X window titled `title`, once it is mapped."""
    windows = shell_windows(title)
    return windows[0] if windows else None


class Window:
    """What the display server knows of the shell's window. `size` and `minimum` are the
    window's own (on Wayland they include the title bar that GTK draws); `position` and `icons`
    are None where the protocol gives a client none."""

    def __init__(self, title, app_id, size, minimum, position=None, icons=None):
        self.title, self.app_id, self.size, self.minimum = title, app_id, size, minimum
        self.position, self.icons = position, icons


class X11:
    """The X server that xvfb-run started (DISPLAY), without a window manager."""

    def env(self):
        return {"WAYLAND_DISPLAY": None, "GDK_BACKEND": "x11"}

    def window(self):
        window = wait_for(lambda: shell_window(PAGE_TITLE), "the shell's window")
        hints = x11("xprop", "-id", window, "WM_NORMAL_HINTS", "_NET_WM_NAME", "_NET_WM_ICON")
        geometry = x11("xwininfo", "-id", window)
        number = lambda key: int(re.search(key + r":\s+(-?\d+)", geometry).group(1))
        minimum = re.search(r"program specified minimum size: (\d+) by (\d+)", hints)
        # shell_window found it by its class, whose instance name is the app id.
        return Window(title=re.search(r'_NET_WM_NAME\(UTF8_STRING\) = "(.*)"', hints).group(1),
                      app_id="quillmere",
                      size=(number("Width"), number("Height")),
                      minimum=(int(minimum.group(1)), int(minimum.group(2))),
                      position=(number("Absolute upper-left X"), number("Absolute upper-left Y")),
                      icons=sorted(int(w) for w, h in re.findall(r"Icon \((\d+) x (\d+)\)", hints)
                                   if w == h))

    def close(self):
        pass


class Wayland:
    """A headless weston of the test's own: a private runtime folder, a socket name of its own, no
    X display. What the shell asks of the compositor is read from weston's protocol log (its
    `proto` scope), on the compositor's side of the socket.

    weston's headless back end has no seat, so GTK (in the shell and in the engine's web
    process) logs `gdk_seat_get_keyboard: assertion 'GDK_IS_SEAT (seat)' failed` a few times at
    start: GDK asks the display's default seat for its keyboard, and without any wl_seat that is
    null. Every desktop compositor announces a seat (a seat without a keyboard answers null
    without a complaint), and under weston's X11 back end, which has one, the shell logs none of
    these; nothing here depends on a keyboard."""

    SOCKET = "quillmere-test"

    def __init__(self):
        self.runtime = tempfile.mkdtemp(prefix="quillmere-wayland-")  # mode 0700
        self.log = os.path.join(self.runtime, "weston.log")
        env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY")}
        env["XDG_RUNTIME_DIR"] = self.runtime
        self.process = subprocess.Popen(
            ["weston", "--backend=headless-backend.so", "--use-pixman", "--width=1920",
             "--height=1080", "--socket=" + self.SOCKET, "--no-config", "--idle-time=0",
             "--logger-scopes=log,proto", "--log=" + self.log],
            env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        try:
            wait_for(lambda: os.path.exists(os.path.join(self.runtime, self.SOCKET))
                     or self.process.poll() is not None, "weston's socket", limit=30)
            if self.process.poll() is not None:
                raise AssertionError("weston did not start:\n" + self.weston_log())
        except BaseException:
            self.close()
            raise

    def weston_log(self):
        try:
            with open(self.log, errors="replace") as f:
                return f.read()
        except FileNotFoundError:
            return ""

    def env(self):
        return {"DISPLAY": None, "WAYLAND_DISPLAY": self.SOCKET, "XDG_RUNTIME_DIR": self.runtime,
                "GDK_BACKEND": "wayland"}

    def requests(self, client=None):
        """The protocol requests in weston's log, as (client, object, request, arguments)."""
        found = re.findall(r"\]\[proto\] client (\S+) rq (\w+)@\d+\.(\w+)\((.*)\)$",
                           self.weston_log(), re.M)
        return [r for r in found if client is None or r[0] == client]

    def window(self):
        # The shell is the client whose toplevel names the app id; its last word on each holds.
        client = wait_for(lambda: next((r[0] for r in self.requests() if r[1:3] == (
            "xdg_toplevel", "set_app_id")), None), "the shell's toplevel")
        def last(interface, request):
            calls = wait_for(lambda: [r[3] for r in self.requests(client)
                                      if r[1:3] == (interface, request)],
                             interface + "." + request)
            return calls[-1]
        numbers = lambda text: tuple(int(n) for n in text.split(", "))
        return Window(title=json.loads(last("xdg_toplevel", "set_title")),
                      app_id=json.loads(last("xdg_toplevel", "set_app_id")),
                      size=numbers(last("xdg_surface", "set_window_geometry"))[2:],
                      minimum=numbers(last("xdg_toplevel", "set_min_size")))

    def close(self):
        if self.process.poll() is None:
            self.process.terminate()
            try:
                self.process.wait(timeout=30)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()
        shutil.rmtree(self.runtime, ignore_errors=True)


class RunningShell:
    """One shell run with the test page on one display server: everything it reports, then a
    polite stop. Made a test case for each entry of SESSIONS below."""

    session = None

    @classmethod
    def setUpClass(cls):
        cls.server = cls.session()
        cls.desktop = Desktop()
        try:
            cls.process = subprocess.Popen(
                [SHELL], env=cls.desktop.env(QUILLMERE_URL="file://" + cls.desktop.page,
                                             **cls.server.env()),
                stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
            try:
                cls.report = cls.desktop.page_report()
                cls.window = cls.server.window()
            finally:
                cls.process.send_signal(signal.SIGTERM)
                cls.out, cls.err = cls.process.communicate(timeout=120)
        except BaseException:
            cls.tearDownClass()
            raise

    @classmethod
    def tearDownClass(cls):
        cls.server.close()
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

    def test_window_title_app_id_size_and_minimum(self):
        # The page's title: the window follows it, as Chromium's app windows do.
        self.assertEqual(self.window.title, PAGE_TITLE)
        # The desktop entry's name: how a Wayland compositor finds the window's icon.
        self.assertEqual(self.window.app_id, "quillmere")
        # The page gets 1280 by 820 and can never be made smaller than 900 by 600; what GTK
        # draws around it (its title bar, on Wayland) comes on top of both.
        self.assertEqual(self.report["viewport"], [1280, 820])
        width, height = self.window.size
        self.assertEqual(width, 1280)
        self.assertEqual(self.window.minimum, (900, 600 + height - 820))

    def test_window_is_centred(self):
        if self.window.position is None:
            self.skipTest("a Wayland client has no say in where its window goes")
        # On the 1920 by 1080 test screen.
        self.assertEqual(self.window.position, (320, 130))

    def test_window_carries_every_product_icon(self):
        if self.window.icons is None:
            self.skipTest("a Wayland window has no icon of its own; the compositor takes the "
                          "desktop entry's (the app id)")
        # The 256-pixel image is larger than one X11 request may carry, so GTK leaves it out of
        # the window property; the window manager scales from 64.
        self.assertEqual(self.window.icons, [16, 32, 48, 64])

    def test_profile_lives_in_the_user_data_folder(self):
        profile = os.path.join(self.desktop.root, "data", "Quillmere", "WebView")
        self.assertTrue(os.path.isdir(profile))
        self.assertTrue(os.listdir(profile), "the engine stored nothing in the profile")


# The same run on each display server GTK draws on.
SESSIONS = {"X11": X11, "Wayland": Wayland}
for _name, _session in SESSIONS.items():
    globals()["RunningShellOn" + _name] = type("RunningShellOn" + _name,
                                               (RunningShell, unittest.TestCase),
                                               {"session": _session})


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
