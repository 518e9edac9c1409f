"""The Linux package as a user meets it: what `cmake --install` lays down and whether the
desktop tools accept it, then the .deb that cpack makes, held against Debian's rules by lintian,
installed with dpkg, started from the launcher's point of view under Xvfb and removed again."""
import configparser
import glob
import os
import re
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import time
import unittest
import xml.etree.ElementTree as ET

CMAKE = CPACK = BUILD = VERSION = ORIGIN = ""
HERE = os.path.dirname(os.path.abspath(__file__))
DEMO = os.path.join(HERE, "..", "..", "..", "desktop", "demo", "index.html")
ICON_SIZES = [16, 32, 48, 64, 256]
METAINFO = "share/metainfo/app.quillmere.quillmere.metainfo.xml"
INSTALLED = "/usr/bin/quillmere"
with open(os.path.join(HERE, "..", "..", "..", "po", "LINGUAS")) as f:
    LANGUAGES = [line.strip() for line in f if line.strip() and not line.startswith("#")]


def run(*args, **kwargs):
    return subprocess.run(args, capture_output=True, text=True, **kwargs)


def checked(*args):
    result = run(*args)
    if result.returncode != 0:
        raise AssertionError("%s failed (%d):\n%s%s" % (" ".join(args), result.returncode,
                                                       result.stdout, result.stderr))
    return result.stdout


def desktop_entry(path):
    parser = configparser.ConfigParser(interpolation=None)
    parser.optionxform = str  # keys are case-sensitive
    parser.read(path)
    return parser["Desktop Entry"]


def png_size(path):
    with open(path, "rb") as f:
        head = f.read(24)
    assert head[:8] == b"\x89PNG\r\n\x1a\n", path + " is not a PNG"
    return struct.unpack(">II", head[16:24])


class StagedInstall(unittest.TestCase):
    """`cmake --install` of the build into a scratch prefix, as a packager would stage it."""

    @classmethod
    def setUpClass(cls):
        cls.root = tempfile.mkdtemp(prefix="quillmere-staged-")
        checked(CMAKE, "--install", BUILD, "--prefix", cls.root)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.root, ignore_errors=True)

    def path(self, relative):
        return os.path.join(self.root, relative)

    def test_every_file_lands_in_its_place(self):
        self.assertTrue(os.access(self.path("bin/quillmere"), os.X_OK))
        for relative in ["share/applications/quillmere.desktop", METAINFO,
                         "share/icons/hicolor/scalable/apps/quillmere.svg"] + [
                             "share/locale/%s/LC_MESSAGES/quillmere.mo" % language
                             for language in LANGUAGES]:
            with self.subTest(file=relative):
                self.assertTrue(os.path.isfile(self.path(relative)))
        for size in ICON_SIZES:
            with self.subTest(icon=size):
                icon = self.path("share/icons/hicolor/%dx%d/apps/quillmere.png" % (size, size))
                self.assertEqual(png_size(icon), (size, size))

    def test_desktop_tools_accept_the_entry_and_the_metainfo(self):
        # validate-tree reads the metainfo together with the entry and icons it names. --no-net:
        # it would otherwise fetch the homepage, which a build machine need not reach.
        # --strict fails on warnings too; --pedantic only adds hints to the output.
        for args in [("desktop-file-validate", self.path("share/applications/quillmere.desktop")),
                     ("appstreamcli", "validate-tree", "--no-net", "--strict", "--pedantic",
                      self.root)]:
            with self.subTest(tool=args[0]):
                result = run(*args)
                self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
                self.assertNotRegex(result.stdout + result.stderr, r"(?m)^\s*[EWIP]: ")

    def test_entry_and_metainfo_name_the_installed_program(self):
        entry = desktop_entry(self.path("share/applications/quillmere.desktop"))
        self.assertTrue(os.path.isfile(self.path("bin/" + entry["Exec"].split()[0])))
        self.assertTrue(glob.glob(self.path("share/icons/hicolor/*/apps/%s.*" % entry["Icon"])))
        meta = ET.parse(self.path(METAINFO)).getroot()
        self.assertEqual(meta.findtext("launchable[@type='desktop-id']"), "quillmere.desktop")
        self.assertEqual(meta.findtext("url[@type='homepage']"), ORIGIN)
        self.assertEqual(meta.find("releases/release").get("version"), VERSION)
        self.assertEqual([c.text for c in meta.iter("category")],
                         [c for c in entry["Categories"].split(";") if c])


def x11(*args):
    return checked(*args)


def visible_window_of(pid):
    """The id of the mapped top-level window that process `pid` made, once there is one."""
    for line in x11("xwininfo", "-root", "-children").splitlines():
        m = re.match(r"\s*(0x[0-9a-f]+) ", line)
        if not m:
            continue
        window = m.group(1)
        props = run("xprop", "-id", window, "_NET_WM_PID").stdout
        if props.strip() != "_NET_WM_PID(CARDINAL) = %d" % pid:
            continue
        if "IsViewable" in run("xwininfo", "-id", window).stdout:
            return window
    return None


def start_and_inspect(argv0, home):
    """Starts the installed program as `argv0` with the demo page in a private home, reads its
    window's title and class, then stops it politely. Returns (title, class, exit status)."""
    shutil.copy(DEMO, os.path.join(home, "index.html"))
    env = {k: v for k, v in os.environ.items() if not k.startswith("XDG_")}
    env.update(HOME=home, XDG_DATA_HOME=os.path.join(home, "data"),
               XDG_CONFIG_HOME=os.path.join(home, "config"),
               XDG_CACHE_HOME=os.path.join(home, "cache"),
               XDG_STATE_HOME=os.path.join(home, "state"),
               QUILLMERE_URL="file://" + os.path.join(home, "index.html"), NO_AT_BRIDGE="1")
    process = subprocess.Popen([argv0], env=env, stdout=subprocess.PIPE,
                               stderr=subprocess.PIPE, text=True)
    try:
        end = time.monotonic() + 180  # a safety net for a hung program only
        window = None
        while window is None and process.poll() is None and time.monotonic() < end:
            window = visible_window_of(process.pid)
            time.sleep(0.2)
        if window is None:
            raise AssertionError("%s showed no window (status %s)" % (argv0, process.poll()))
        props = x11("xprop", "-id", window, "_NET_WM_NAME", "WM_CLASS")
    finally:
        if process.poll() is None:
            process.send_signal(signal.SIGTERM)
        out, err = process.communicate(timeout=120)
    title = re.search(r'_NET_WM_NAME\(UTF8_STRING\) = "(.*)"', props).group(1)
    wm_class = tuple(re.findall(r'"([^"]*)"', props.split("WM_CLASS(STRING) =", 1)[1]))
    return title, wm_class, process.returncode, err


def dpkg(*args):
    """dpkg, waiting while another package tool (an apt run on the same machine) holds its
    lock, since that is no fault of the package."""
    end = time.monotonic() + 600
    while True:
        result = run("dpkg", *args)
        if result.returncode == 0 or "lock" not in result.stderr or time.monotonic() > end:
            return result
        time.sleep(5)


def package_status():
    return run("dpkg-query", "-W", "-f=${Status}", "quillmere").stdout


class InstalledPackage(unittest.TestCase):
    """The .deb from `cpack -G DEB`: installed with dpkg, run as a launcher would run it,
    removed again whatever happened in between."""

    @classmethod
    def setUpClass(cls):
        if os.geteuid() != 0:
            raise unittest.SkipTest("installing the package with dpkg needs root")
        if "installed" in package_status().split() or os.path.exists(INSTALLED):
            raise unittest.SkipTest("a quillmere package or %s is already on this machine and "
                                    "this test did not put it there; remove it (dpkg -r "
                                    "quillmere) to run this test" % INSTALLED)
        cls.scratch = tempfile.mkdtemp(prefix="quillmere-deb-")
        cls.addClassCleanup(shutil.rmtree, cls.scratch, True)
        # Made under the strictest umask a builder may have: the package's modes must not follow
        # it (lintian below checks the mode of every folder and file).
        umask = os.umask(0o077)
        try:
            checked(CPACK, "-G", "DEB", "--config", os.path.join(BUILD, "CPackConfig.cmake"),
                    "-B", cls.scratch)
        finally:
            os.umask(umask)
        cls.debs = glob.glob(os.path.join(cls.scratch, "*.deb"))
        assert len(cls.debs) == 1, cls.debs
        cls.fields = {}
        for field in ["Package", "Version", "Architecture", "Maintainer", "Section",
                      "Homepage", "Depends", "Recommends", "Description"]:
            cls.fields[field] = checked("dpkg-deb", "-f", cls.debs[0], field).strip()
        cls.runs = {}
        cls.removal = None
        install = dpkg("-i", cls.debs[0])
        try:
            if install.returncode != 0:
                raise AssertionError("dpkg -i failed:\n" + install.stdout + install.stderr)
            cls.files = checked("dpkg", "-L", "quillmere").splitlines()
            cls.entry = dict(desktop_entry("/usr/share/applications/quillmere.desktop"))
            cls.metainfo = os.path.join(cls.scratch, "metainfo.xml")
            shutil.copy("/usr/" + METAINFO, cls.metainfo)
            # The shell's words, as gettext finds them where the package put them.
            env = {k: v for k, v in os.environ.items()
                   if k not in ("LANGUAGE", "LC_ALL", "LC_MESSAGES")}
            env.update(LANG="de_DE.UTF-8", TEXTDOMAINDIR="/usr/share/locale")
            cls.german = run("gettext", "-d", "quillmere", "This page", env=env).stdout
            link = os.path.join(cls.scratch, "Quill-Link")
            os.symlink(INSTALLED, link)
            for name, argv0 in [("installed path", INSTALLED), ("renamed symlink", link)]:
                home = os.path.join(cls.scratch, name.replace(" ", "-"))
                os.makedirs(home)
                try:
                    cls.runs[name] = start_and_inspect(argv0, home)
                except AssertionError as e:
                    cls.runs[name] = e
        finally:
            # Also after a failed install: dpkg may have unpacked it half-way.
            cls.removal = dpkg("-r", "quillmere")

    def test_package_metadata_and_depends_from_shlibdeps(self):
        arch = checked("dpkg", "--print-architecture").strip()
        self.assertEqual(os.path.basename(self.debs[0]), "quillmere_%s_%s.deb" % (VERSION, arch))
        expected = {"Package": "quillmere", "Version": VERSION, "Architecture": arch,
                    "Section": "web", "Homepage": ORIGIN}
        for field, value in expected.items():
            with self.subTest(field=field):
                self.assertEqual(self.fields[field], value)
        self.assertRegex(self.fields["Maintainer"], r"^[^<>]+ <[^<>@ ]+@[^<>@ ]+>$")
        summary, *body = self.fields["Description"].splitlines()
        self.assertEqual(summary, "desktop window for the Quillmere web app")
        self.assertTrue(body and all(line.startswith(" ") and len(line) <= 80 for line in body),
                        body)
        # dpkg-shlibdeps names the libraries the binary links, with versions from their symbols.
        depends = self.fields["Depends"]
        for library in ["libc6", "libgtk-3-0", "libwebkit2gtk-4.1-0", "libglib2.0-0",
                        "libenchant-2-2"]:
            with self.subTest(library=library):
                self.assertRegex(depends, r"(^|, )%s \(>= [^)]+\)" % re.escape(library))
        # A spelling dictionary and the media decoders, which apt installs with the package by
        # default.
        self.assertEqual(self.fields["Recommends"],
                         "hunspell-en-us | hunspell-dictionary, gstreamer1.0-libav, "
                         "gstreamer1.0-plugins-good, gstreamer1.0-plugins-bad")

    def test_lintian_reports_no_error_or_warning(self):
        result = run("lintian", "--fail-on", "error,warning", self.debs[0])
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
        self.assertNotRegex(result.stdout, r"(?m)^[EW]: ", result.stdout)

    def test_package_installs_under_usr(self):
        for path in [INSTALLED, "/usr/share/applications/quillmere.desktop", "/usr/" + METAINFO,
                     "/usr/share/icons/hicolor/256x256/apps/quillmere.png",
                     "/usr/share/doc/quillmere/copyright", "/usr/share/doc/quillmere/changelog.gz",
                     "/usr/share/man/man1/quillmere.1.gz"]:
            with self.subTest(path=path):
                self.assertIn(path, self.files)

    def test_translations_are_installed_and_the_entry_carries_them(self):
        meta = ET.parse(self.metainfo).getroot()
        for language in LANGUAGES:
            with self.subTest(language=language):
                catalogue = "/usr/share/locale/%s/LC_MESSAGES/quillmere.mo" % language
                self.assertIn(catalogue, self.files)
                for key in ["Name", "GenericName", "Comment"]:
                    self.assertIn("%s[%s]" % (key, language), self.entry)
                # The descriptive names are in the language, not copies of the English.
                for key in ["GenericName", "Comment"]:
                    self.assertNotEqual(self.entry["%s[%s]" % (key, language)], self.entry[key])
                lang = "{http://www.w3.org/XML/1998/namespace}lang"
                summaries = {e.get(lang): e.text for e in meta.iter("summary")}
                self.assertIn(language, summaries)
                self.assertNotEqual(summaries[language], summaries[None])
                self.assertIn(language, [e.get(lang) for e in meta.iter("p")])
        # The shell's words, as gettext found them where the package put them.
        self.assertEqual(self.german, "Diese Seite")

    def test_installed_window_carries_the_title_and_the_class_of_its_entry(self):
        # GNOME matches StartupWMClass against the class part of WM_CLASS (KDE alike, ignoring
        # case) and falls back to the instance part against the entry's file name; started
        # through a link, the names must not follow the link's name.
        for name in ["installed path", "renamed symlink"]:
            with self.subTest(started=name):
                outcome = self.runs[name]
                if isinstance(outcome, Exception):
                    self.fail(str(outcome))
                title, wm_class, status, err = outcome
                self.assertEqual(title, "Quillmere")
                # The instance part is also the entry's file name, quillmere.desktop.
                self.assertEqual(wm_class, ("quillmere", self.entry["StartupWMClass"]))
                self.assertEqual(status, 0, err)

    def test_removal_takes_the_program_away(self):
        self.assertEqual(self.removal.returncode, 0, self.removal.stdout + self.removal.stderr)
        self.assertFalse(os.path.exists(INSTALLED))
        self.assertFalse(os.path.exists("/usr/share/applications/quillmere.desktop"))
        self.assertNotIn("installed", package_status().split())


if __name__ == "__main__":
    CMAKE, CPACK, BUILD, VERSION, ORIGIN = sys.argv[1:6]
    unittest.main(argv=[sys.argv[0], "-v"] + sys.argv[6:])
