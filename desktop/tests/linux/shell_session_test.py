"""The real Linux shell keeps what a user has: a session cookie across a restart, every file in
the download folder, what sites store (the origin-private file system, IndexedDB) in the profile
and only there, a private profile and a cache apart from it; two instances started at once on
one profile do not lose each other's data; it fits its window into the screen,
and a browser it starts may come to the front. Without a session bus a page's notification is
refused with one line. Served by the test's own HTTP server.

Run with the shell, the product origin and the classes to run (the screen size is the caller's:
SmallScreen wants 1024 by 700, the rest 1920 by 1080)."""
import http.server
import json
import os
import re
import shutil
import signal
import stat
import subprocess
import sys
import threading
import time
import unittest
import urllib.parse

import shell_linux_test
from shell_linux_test import Desktop, shell_window, shell_windows, wait_for, x11

SHELL = ""

# Records the address and the startup id GIO hands over with a launch context.
RECORDER = """#!/bin/sh
printf '%s startup=%s\\n' "$1" "$DESKTOP_STARTUP_ID" >> "{log}"
"""


# Stores a file in the origin-private file system and a record in IndexedDB ("write"), or reads
# them back ("read"), after asking for the quota and for persistence; reports to /report.
STORAGE_PAGE = b"""<script>
function database() {
  return new Promise(function(resolve, reject) {
    var open = indexedDB.open('kept', 1);
    open.onupgradeneeded = function() { open.result.createObjectStore('records'); };
    open.onsuccess = function() { resolve(open.result); };
    open.onerror = function() { reject(open.error); };
  });
}
function request(r) {
  return new Promise(function(resolve, reject) {
    r.onsuccess = function() { resolve(r.result); };
    r.onerror = function() { reject(r.error); };
  });
}
(async function() {
  var report = {step: 'STEP'};
  try {
    var estimate = await navigator.storage.estimate();
    report.quota = estimate.quota;
    report.persist = await navigator.storage.persist();
    var folder = await navigator.storage.getDirectory();
    var db = await database();
    // A transaction ends once nothing waits on it: each is made right where it is used.
    var records = function() {
      return db.transaction('records', 'readwrite').objectStore('records');
    };
    if (report.step === 'write') {
      var file = await folder.getFileHandle('kept.txt', {create: true});
      var writer = await file.createWritable();
      await writer.write('written in the first run');
      await writer.close();
      await request(records().put('stored in the first run', 'record'));
    } else {
      try {
        report.file = await (await (await folder.getFileHandle('kept.txt')).getFile()).text();
      } catch (e) { report.file = e.name; }
      report.record = await request(records().get('record')) || null;
    }
  } catch (e) { report.error = e.name + ': ' + e.message; }
  fetch('/report?' + encodeURIComponent(JSON.stringify(report)));
})();
</script>"""

# Run by two instances at once on one profile: keeps a cookie under its name ("a" or "b") and
# hands an address of its name to the page function, or ("read") reports the cookies it finds.
SHARED_PAGE = b"""<script>
var name = 'NAME';
if (name === 'read') {
  fetch('/report?' + encodeURIComponent(JSON.stringify(
    document.cookie.split('; ').sort().join('; '))));
} else {
  document.cookie = 'kept_' + name + '=1; Max-Age=86400; Path=/';
  quillmereOpenExternal('https://front.example/' + name).then(function(result) {
    fetch('/report?' + encodeURIComponent(JSON.stringify(name + ' ' + result)));
  });
}
</script>"""

# Shows a notification as soon as it loads (its site is allowed to) and reports what became of it.
NOTIFY_PAGE = b"""<script>
var shown = new Notification('Title', {body: 'Body'});
shown.onshow = function() { fetch('/report?' + encodeURIComponent('"shown"')); };
shown.onclose = function() { fetch('/report?' + encodeURIComponent('"closed"')); };
shown.onerror = function() { fetch('/report?' + encodeURIComponent('"error"')); };
</script>"""


class Server:
    """A local HTTP server: it sets and records cookies, serves downloads and pages."""

    PAYLOAD = b"downloaded bytes\n"

    def __init__(self):
        self.requests = []  # (path, Cookie header)
        self.reports = []  # what pages sent to /report, decoded
        owner = self

        class Handler(http.server.BaseHTTPRequestHandler):
            def log_message(self, *args):
                pass

            def reply(self, body, kind="text/html; charset=utf-8", headers=()):
                self.send_response(200)
                self.send_header("Content-Type", kind)
                self.send_header("Content-Length", str(len(body)))
                self.send_header("Cache-Control", "no-store")
                for name, value in headers:
                    self.send_header(name, value)
                self.end_headers()
                self.wfile.write(body)

            def do_GET(self):
                path = urllib.parse.urlsplit(self.path).path
                owner.requests.append((path, self.headers.get("Cookie", "")))
                if path == "/set":
                    self.reply(b"<script>fetch('/seen')</script>",
                               headers=[("Set-Cookie", "session=kept; Max-Age=86400; Path=/")])
                elif path == "/downloads":
                    # One download for each click, as a page that downloads on its own is
                    # stopped after its first.
                    self.reply(b"<body style='margin:0;height:100vh'><script>var n = 0;"
                               b"document.body.onclick = function() { if (n < 3) {"
                               b"var f = document.createElement('iframe');"
                               b"f.src = '/get/' + n++; document.body.appendChild(f); } };"
                               b"</script></body>")
                elif path.startswith("/get/"):
                    index = int(path.rsplit("/", 1)[1])
                    name = ['filename="report.txt"', 'filename="report.txt"',
                            "filename*=UTF-8''..%2F..%2F.bashrc"][index]
                    self.reply(Server.PAYLOAD, "application/octet-stream",
                               [("Content-Disposition", "attachment; " + name)])
                elif path == "/report":
                    owner.reports.append(json.loads(urllib.parse.unquote(
                        urllib.parse.urlsplit(self.path).query)))
                    self.reply(b"")
                elif path.startswith("/storage/"):
                    self.reply(STORAGE_PAGE.replace(b"STEP", path.rsplit("/", 1)[1].encode()))
                elif path.startswith("/shared/"):
                    self.reply(SHARED_PAGE.replace(b"NAME", path.rsplit("/", 1)[1].encode()))
                elif path == "/notify":
                    self.reply(NOTIFY_PAGE)
                elif path == "/open":
                    self.reply(b"<script>quillmereOpenExternal('https://front.example/')"
                               b"</script>")
                else:
                    self.reply(b"<p>page</p>")

        self.httpd = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        self.origin = "http://127.0.0.1:%d" % self.httpd.server_address[1]
        threading.Thread(target=self.httpd.serve_forever, daemon=True).start()

    def seen(self, path):
        return [cookie for p, cookie in self.requests if p == path]

    def close(self):
        self.httpd.shutdown()
        self.httpd.server_close()


def run_shell(desktop, address, until, what, log=None, **extra):
    """Runs the shell at `address` until `until()` holds, then stops it politely; its error
    output goes on the end of `log` when that is a list."""
    process = subprocess.Popen([SHELL], env=desktop.env(QUILLMERE_URL=address, **extra),
                               stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    try:
        return wait_for(until, what)
    finally:
        process.send_signal(signal.SIGTERM)
        _, err = process.communicate(timeout=120)
        if log is not None:
            log.append(err)
        if process.returncode != 0:
            raise AssertionError("the shell stopped with %d: %s" % (process.returncode, err))


class Session(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.desktop = Desktop()
        cls.server = Server()
        cls.downloads = os.path.join(cls.desktop.root, "home", "Downloads")

    @classmethod
    def tearDownClass(cls):
        cls.server.close()
        cls.desktop.close()

    def profile(self):
        return os.path.join(self.desktop.root, "data", "Quillmere", "WebView")

    def test_a_cookie_survives_a_restart(self):
        run_shell(self.desktop, self.server.origin + "/set", lambda: self.server.seen("/seen"),
                  "the page to see its cookie")
        self.assertIn("session=kept", self.server.seen("/seen")[0])
        run_shell(self.desktop, self.server.origin + "/again",
                  lambda: self.server.seen("/again"), "the second run's page")
        self.assertIn("session=kept", self.server.seen("/again")[0])
        self.assertTrue(os.path.isfile(os.path.join(self.profile(), "cookies.sqlite")))

    def test_profile_is_private_and_the_cache_lives_apart(self):
        run_shell(self.desktop, self.server.origin + "/page", lambda: self.server.seen("/page"),
                  "the page", XDG_CACHE_HOME=os.path.join(self.desktop.root, "cache"))
        for folder in [self.profile(), os.path.dirname(self.profile())]:
            with self.subTest(folder=folder):
                self.assertEqual(stat.S_IMODE(os.stat(folder).st_mode), 0o700)
        cache = os.path.join(self.desktop.root, "cache", "Quillmere")
        self.assertTrue(os.path.isdir(cache), "no cache under XDG_CACHE_HOME")
        self.assertEqual(stat.S_IMODE(os.stat(cache).st_mode), 0o700)
        self.assertFalse(os.path.exists(os.path.join(self.profile(), "Cache")))

    def test_a_profile_left_open_by_an_earlier_version_is_narrowed(self):
        desktop = Desktop()
        try:
            profile = os.path.join(desktop.root, "data", "Quillmere", "WebView")
            os.makedirs(profile)
            os.chmod(profile, 0o755)
            run_shell(desktop, self.server.origin + "/earlier",
                      lambda: self.server.seen("/earlier"), "the page")
            self.assertEqual(stat.S_IMODE(os.stat(profile).st_mode), 0o700)
        finally:
            desktop.close()

    def test_a_linked_profile_is_narrowed_and_one_others_can_write_is_not_used(self):
        desktop = Desktop()
        try:
            # A link to a folder of the user's that others may read: its target is narrowed.
            target = os.path.join(desktop.root, "elsewhere")
            os.makedirs(target)
            os.chmod(target, 0o755)
            profile = os.path.join(desktop.root, "data", "Quillmere", "WebView")
            os.makedirs(os.path.dirname(profile))
            os.symlink(target, profile)
            run_shell(desktop, self.server.origin + "/linked",
                      lambda: self.server.seen("/linked"), "the page")
            self.assertEqual(stat.S_IMODE(os.stat(target).st_mode), 0o700)
            self.assertTrue(os.path.islink(profile))
            self.assertTrue(os.listdir(target), "the linked profile was not used")

            # A folder everyone can write: one line, a private temporary profile of the shell's
            # own for the run, and nothing written into the folder.
            os.remove(profile)
            os.makedirs(profile)
            os.chmod(profile, 0o777)
            temporary = os.path.join(desktop.root, "tmp")
            os.makedirs(temporary)

            def in_use():
                made = [os.path.join(temporary, n) for n in os.listdir(temporary)
                        if n.startswith("quillmere-profile-")]
                return self.server.seen("/shared") and len(made) == 1 and os.listdir(made[0]) \
                    and stat.S_IMODE(os.stat(made[0]).st_mode) == 0o700
            log = []
            run_shell(desktop, self.server.origin + "/shared", in_use,
                      "the page in a temporary profile", log=log, TMPDIR=temporary)
            lines = [line for line in log[0].splitlines() if "profile" in line]
            self.assertEqual(len(lines), 1, log[0])
            self.assertRegex(lines[0], r'^\d{4}/\d\d/\d\d \d\d:\d\d:\d\d The profile folder "' +
                             re.escape(profile) + r'" can be written by other accounts; using a '
                             r'private temporary profile for this run$')
            self.assertEqual(os.listdir(profile), [])
            self.assertEqual(stat.S_IMODE(os.stat(profile).st_mode), 0o777)
        finally:
            desktop.close()

    def test_downloads_never_replace_a_file_and_stay_in_the_folder(self):
        os.makedirs(self.downloads, exist_ok=True)
        existing = os.path.join(self.downloads, "report.txt")
        with open(existing, "w") as f:
            f.write("the user's own report\n")
        bashrc = os.path.join(self.desktop.root, "home", ".bashrc")
        with open(bashrc, "w") as f:
            f.write("# the user's shell settings\n")

        clicked = [0.0]

        def complete():
            names = sorted(os.listdir(self.downloads))
            if len(names) == 4 and not any(n.endswith(".wkdownload") for n in names):
                return names
            # A user's clicks, over the X server, until each download has arrived: a click
            # before the page is ready is lost, and the next one stands in for it.
            window = shell_window()
            if window and time.monotonic() - clicked[0] > 1.5:
                clicked[0] = time.monotonic()
                x11("xdotool", "mousemove", "--window", window, "200", "200", "click", "1")
            return None
        names = run_shell(self.desktop, self.server.origin + "/downloads", complete,
                          "three downloads")
        with open(existing) as f:
            self.assertEqual(f.read(), "the user's own report\n")
        with open(bashrc) as f:
            self.assertEqual(f.read(), "# the user's shell settings\n")
        self.assertIn("report (1).txt", names)
        self.assertIn("report (2).txt", names)
        # The hostile name: inside the folder, not hidden.
        hostile = [n for n in names if not n.startswith("report")]
        self.assertEqual(len(hostile), 1, names)
        self.assertFalse(hostile[0].startswith("."), hostile)
        self.assertNotIn("/", hostile[0])
        for name in names:
            if name != "report.txt":
                with self.subTest(name=name), open(os.path.join(self.downloads, name), "rb") as f:
                    self.assertEqual(f.read(), Server.PAYLOAD)


class ServedDesktop(unittest.TestCase):
    """A private desktop and a page server of each test's own."""

    def setUp(self):
        self.desktop = Desktop()
        self.server = Server()

    def tearDown(self):
        self.server.close()
        self.desktop.close()

    def report_of(self, path, what):
        """Runs the shell at `path` until its page reports, and gives the report."""
        before = len(self.server.reports)
        run_shell(self.desktop, self.server.origin + path,
                  lambda: len(self.server.reports) > before, what)
        return self.server.reports[before]


class Storage(ServedDesktop):
    """What sites store stays in the profile: there across a restart, gone with the profile."""

    def run_step(self, step):
        return self.report_of("/storage/" + step, "the storage page's report")

    def test_storage_is_kept_in_the_profile_across_a_restart(self):
        written = self.run_step("write")
        self.assertNotIn("error", written)
        # A quota, and persist() settles (the engine decides whether it grants it).
        self.assertGreater(written["quota"], 0)
        self.assertIn(written["persist"], (True, False))

        read = self.run_step("read")
        self.assertEqual((read.get("error"), read["file"], read["record"]),
                         (None, "written in the first run", "stored in the first run"))

        # The file's bytes are inside the profile, and the engine kept nothing of the site's
        # anywhere else in the user's folders.
        profile = os.path.join(self.desktop.root, "data", "Quillmere", "WebView")

        def holding(text):
            found = []
            for folder, _, names in os.walk(self.desktop.root):
                for name in names:
                    path = os.path.join(folder, name)
                    try:
                        with open(path, "rb") as f:
                            if text in f.read():
                                found.append(path)
                    except OSError:
                        pass
            return found
        places = holding(b"written in the first run")
        self.assertTrue(places, "the file is nowhere on disk")
        for path in places + holding(b"stored in the first run"):
            self.assertTrue(path.startswith(profile + os.sep), path)
        self.assertFalse(os.path.exists(os.path.join(self.desktop.root, "data", "webkitgtk")))

        # Gone with the profile.
        shutil.rmtree(profile)
        again = self.run_step("read")
        self.assertEqual((again.get("error"), again["file"], again["record"]),
                         (None, "NotFoundError", None))


class SessionBus:
    """A session bus of the test's own."""

    def __init__(self):
        self.daemon = subprocess.Popen(["dbus-daemon", "--session", "--nofork", "--nopidfile",
                                        "--print-address=1"], stdout=subprocess.PIPE, text=True)
        self.address = self.daemon.stdout.readline().strip()

    def close(self):
        self.daemon.terminate()
        self.daemon.wait(timeout=30)


class TwoInstances(ServedDesktop):
    """The engine writes a profile's cookies and site storage from one process only: two shells
    on one profile lost each other's cookies and IndexedDB records. A later launch on a profile
    that a shell has goes to that shell's window; where no bus reaches it, the later launch runs
    on a temporary profile and says so."""

    def start(self, name, **extra):
        return subprocess.Popen([SHELL], stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                text=True, env=self.desktop.env(
                                    QUILLMERE_URL=self.server.origin + "/shared/" + name,
                                    **extra))

    def stop(self, shells):
        for shell in shells:
            if shell.poll() is None:
                shell.send_signal(signal.SIGTERM)
        return [(shell.communicate(timeout=120)[1], shell.returncode) for shell in shells]

    def cookies_kept(self):
        return self.report_of("/shared/read", "the reading page's report")

    def test_with_a_session_bus_a_later_launch_brings_the_first_window_to_the_front(self):
        bus = SessionBus()
        try:
            both = [self.start(name, DBUS_SESSION_BUS_ADDRESS=bus.address) for name in "ab"]
            try:
                # Started at once, one of them has the profile; the other hands over and ends.
                wait_for(lambda: any(shell.poll() is not None for shell in both),
                         "one of the two to hand over")
                ended = next(shell for shell in both if shell.poll() is not None)
                first = next(shell for shell in both if shell is not ended)
                self.assertEqual(ended.returncode, 0, ended.communicate()[1])
                name = "ab"[both.index(first)]
                wait_for(lambda: self.server.reports, "the first window's page")
                self.assertEqual(self.server.reports, [name + " null"])
                self.assertEqual(len(shell_windows()), 1)

                # A later launch, with the focus elsewhere, brings the window back to it.
                window = shell_windows()[0]

                def focus_elsewhere():
                    x11("xdotool", "windowfocus", x11("xdotool", "search", "--maxdepth", "0",
                                                      "--name", "").split()[0])
                    self.assertNotEqual(int(x11("xdotool", "getwindowfocus")), int(window, 16))

                def focus_comes_back(what):
                    wait_for(lambda: int(x11("xdotool", "getwindowfocus")) == int(window, 16),
                             "the window to have the focus again after " + what)
                    self.assertEqual(len(shell_windows()), 1)

                focus_elsewhere()
                later = self.start("c", DBUS_SESSION_BUS_ADDRESS=bus.address,
                                   DESKTOP_STARTUP_ID="test_TIME0")
                self.assertEqual(later.wait(timeout=120), 0, later.communicate()[1])
                focus_comes_back("a later launch")

                # The same profile spelt otherwise, through "./" and through a linked folder,
                # reaches the same window: the profile is named by what it is, not how it is
                # written.
                data = os.path.join(self.desktop.root, "data")
                linked = os.path.join(self.desktop.root, "linked-data")
                os.symlink(data, linked)
                for spelling in (os.path.join(self.desktop.root, ".", "data"), linked):
                    focus_elsewhere()
                    later = self.start("d", DBUS_SESSION_BUS_ADDRESS=bus.address,
                                       XDG_DATA_HOME=spelling, DESKTOP_STARTUP_ID="test_TIME0")
                    self.assertEqual(later.wait(timeout=120), 0, later.communicate()[1])
                    focus_comes_back(spelling)

                # The desktop's own request for the window (a dock's, `gapplication launch`'s)
                # brings it forward too.
                names = subprocess.run(
                    ["gdbus", "call", "--address", bus.address, "--dest", "org.freedesktop.DBus",
                     "--object-path", "/org/freedesktop/DBus", "--method",
                     "org.freedesktop.DBus.ListNames"],
                    check=True, capture_output=True, text=True).stdout
                shells = re.findall(r"'(app\.quillmere\.Shell\.p[0-9a-f]{32})'", names)
                self.assertEqual(len(shells), 1, names)
                focus_elsewhere()
                subprocess.run(["gdbus", "call", "--address", bus.address, "--dest", shells[0],
                                "--object-path", "/" + shells[0].replace(".", "/"), "--method",
                                "org.gtk.Application.Activate", "{}"],
                               check=True, capture_output=True, text=True)
                focus_comes_back("Activate")
                self.assertEqual(sorted(self.desktop.opened()), ["https://front.example/" + name])
            finally:
                logs = self.stop(both)
            self.assertEqual([code for _, code in logs], [0, 0], logs)
            # Every line the window's shell wrote is its own: no GLib warning for Activate.
            for line in logs[both.index(first)][0].splitlines():
                self.assertRegex(line, r"^\d{4}/\d\d/\d\d \d\d:\d\d:\d\d ")
            self.assertEqual(self.cookies_kept(), "kept_" + name + "=1")
        finally:
            bus.close()

    def test_without_a_bus_the_later_launch_runs_on_a_temporary_profile(self):
        nobus = "unix:path=" + os.path.join(self.desktop.root, "nobus")
        both = [self.start(name, DBUS_SESSION_BUS_ADDRESS=nobus) for name in "ab"]
        try:
            wait_for(lambda: len(self.server.reports) == 2, "both windows' pages")
        finally:
            logs = self.stop(both)
        self.assertEqual([code for _, code in logs], [0, 0], logs)
        self.assertEqual(sorted(self.server.reports), ["a null", "b null"])
        # One of them had the profile; the other said so in one line and kept nothing there.
        lines = [(index, line) for index, (log, _) in enumerate(logs)
                 for line in log.splitlines() if "profile folder" in line]
        self.assertEqual(len(lines), 1, logs)
        index, line = lines[0]
        self.assertRegex(line, r'^\d{4}/\d\d/\d\d \d\d:\d\d:\d\d The profile folder ".+/WebView" is '
                         r"in use by another Quillmere that this one cannot reach; using a "
                         r"private temporary profile for this run$")
        self.assertEqual(self.cookies_kept(), "kept_" + "ab"[1 - index] + "=1")


class NoSessionBus(unittest.TestCase):
    def test_a_notification_is_refused_with_one_line(self):
        desktop = Desktop()
        server = Server()
        try:
            profile = os.path.join(desktop.root, "data", "Quillmere", "WebView")
            os.makedirs(profile, mode=0o700)
            with open(os.path.join(profile, "site-settings.txt"), "w") as f:
                f.write(server.origin + " permission:notifications allow\n")
            log = []
            run_shell(desktop, server.origin + "/notify", lambda: "closed" in server.reports,
                      "the notification's outcome", log=log,
                      DBUS_SESSION_BUS_ADDRESS="unix:path=" + os.path.join(desktop.root, "nobus"))
            # The engine tells the page it was shown as soon as the shell takes it; then it
            # closes.
            self.assertEqual(server.reports, ["shown", "closed"])
            lines = [line for line in log[0].splitlines() if "otification" in line]
            self.assertEqual(len(lines), 1, log[0])
            self.assertRegex(lines[0], r"^\d{4}/\d\d/\d\d \d\d:\d\d:\d\d Notifications cannot "
                             r"reach the desktop \(.+\); the notification was refused$")
        finally:
            server.close()
            desktop.close()


class LaunchContext(unittest.TestCase):
    def test_an_address_is_handed_over_with_a_startup_id(self):
        desktop = Desktop()
        server = Server()
        try:
            with open(os.path.join(desktop.root, "recorder.sh"), "w") as f:
                f.write(RECORDER.format(log=desktop.log))
            entry = os.path.join(desktop.root, "data", "applications", "recorder.desktop")
            with open(entry, "a") as f:
                f.write("StartupNotify=true\n")
            lines = run_shell(desktop, server.origin + "/open", desktop.opened,
                              "the address to be opened")
            self.assertRegex(lines[0], r"^https://front\.example/ startup=\S+")
        finally:
            server.close()
            desktop.close()


def placement(**extra):
    """The shell's window as X11 sees it: size, place and minimum size, in device pixels."""
    desktop = Desktop()
    server = Server()
    def mapped():
        window = server.seen("/page") and shell_window()
        return window and (x11("xwininfo", "-id", window),
                           x11("xprop", "-id", window, "WM_NORMAL_HINTS"))
    try:
        info, hints = run_shell(desktop, server.origin + "/page", mapped, "the window", **extra)
        numbers = {key: int(re.search(key + r":\s+(-?\d+)", info).group(1))
                   for key in ["Absolute upper-left X", "Absolute upper-left Y", "Width",
                               "Height"]}
        minimum = re.search(r"program specified minimum size: (\d+) by (\d+)", hints)
        return ((numbers["Absolute upper-left X"], numbers["Absolute upper-left Y"],
                 numbers["Width"], numbers["Height"]),
                (int(minimum.group(1)), int(minimum.group(2))))
    finally:
        server.close()
        desktop.close()


class SmallScreen(unittest.TestCase):
    """On a 1024 by 700 screen: 1280 by 820 scaled to the width, centred."""

    def test_window_fits_the_screen(self):
        bounds, minimum = placement()
        self.assertEqual(bounds, (0, 22, 1024, 656))
        self.assertEqual(minimum, (900, 600))


class HighDensityScreen(unittest.TestCase):
    """At scale 2 on 1920 by 1080 (960 by 540 logical pixels): the floor's width, the full
    height, and a minimum no larger than the screen."""

    def test_window_fits_the_screen(self):
        bounds, minimum = placement(GDK_SCALE="2")
        self.assertEqual(bounds, (60, 0, 1800, 1080))
        self.assertEqual(minimum, (1800, 1080))


if __name__ == "__main__":
    SHELL = shell_linux_test.SHELL = sys.argv[1]
    shell_linux_test.ORIGIN = sys.argv[2]
    unittest.main(argv=[sys.argv[0], "-v"] + sys.argv[3:])
