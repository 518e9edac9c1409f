"""Start-up and memory of the Linux shell against its engine floor and Chromium's app mode.

Runs the programs alternately on the current X display, each on the same local page served by a
small HTTP server of its own, once with a fresh profile and once with a kept one per round, and
writes every run and the medians as JSON.

Time to first paint: the runner reads time.monotonic() (CLOCK_MONOTONIC) right before it
spawns a program, and the server stamps the page's beacon on arrival with the same clock, so
the two need no relating. The page sends the beacon from its second animation frame after
load (see page.html). As a check that this is the moment the frame reached the screen, a
watcher reads the pixel at the screen's centre from the X server every few milliseconds and
stamps when it first shows the page's colour; both are recorded.

Memory: the sum of Pss in /proc/<pid>/smaps_rollup over the program's whole process tree
(its web, network, GPU and zygote processes, sandbox helpers, and anything that left its
parent, since the runner makes itself the reaper of orphans), one second after the beacon.

  startup_runner.py --runs N --out result.json --program name=command... [--program ...]
  A command's {url} is replaced by the page's address and {profile} by the run's profile folder.
"""
import argparse
import ctypes
import ctypes.util
import http.server
import json
import os
import shlex
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import threading
import time
import urllib.parse

HERE = os.path.dirname(os.path.abspath(__file__))
PAGE_COLOUR = (18, 52, 86)  # page.html's background, rgb
BEACON_LIMIT = 90.0  # seconds; only a safety net for a program that never paints
SETTLE = 1.0  # seconds between the beacon and the memory reading
GIVE_UP = 3  # a program that failed this often is not started again (each failure waits long)
SCREEN_LIMIT = 10.0  # seconds the screen is watched for the page after its beacon


class Beacons:
    """Arrival times of the page's beacons, by run token."""

    def __init__(self):
        self.lock = threading.Condition()
        self.arrived = {}
        self.requested = {}

    def add(self, token, stamp, fields):
        with self.lock:
            self.arrived.setdefault(token, (stamp, fields))
            self.lock.notify_all()

    def wait(self, token, limit):
        end = time.monotonic() + limit
        with self.lock:
            while token not in self.arrived:
                left = end - time.monotonic()
                if left <= 0:
                    return None
                self.lock.wait(left)
            return self.arrived[token]


def serve(beacons):
    page = open(os.path.join(HERE, "page.html"), "rb").read()

    class Handler(http.server.BaseHTTPRequestHandler):
        def do_GET(self):
            stamp = time.monotonic()  # first thing: the beacon's arrival
            address = urllib.parse.urlsplit(self.path)
            if address.path == "/page.html":
                # When the page was asked for: where the navigation's network request left.
                token = dict(urllib.parse.parse_qsl(address.query)).get("run", "")
                beacons.requested.setdefault(token, stamp)
            if address.path == "/paint":
                fields = dict(urllib.parse.parse_qsl(address.query))
                beacons.add(fields.get("run", ""), stamp, fields)
                self.send_response(204)
                self.send_header("Cache-Control", "no-store")
                self.end_headers()
            elif address.path == "/page.html":
                self.send_response(200)
                self.send_header("Content-Type", "text/html; charset=utf-8")
                self.send_header("Content-Length", str(len(page)))
                self.send_header("Cache-Control", "no-store")
                self.end_headers()
                self.wfile.write(page)
            else:
                self.send_error(404)

        def log_message(self, *args):
            pass

    return serve_in_background(Handler)


def serve_in_background(handler):
    """An HTTP server on 127.0.0.1 (a free port) with `handler`, answering on threads of its own."""
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), handler)
    server.daemon_threads = True
    threading.Thread(target=server.serve_forever, daemon=True).start()
    return server


class ScreenWatcher:
    """Reads one pixel of the X screen through libX11 and stamps when it turns the page's colour."""

    def __init__(self):
        self.x11 = None
        name = ctypes.util.find_library("X11")
        if not name or not os.environ.get("DISPLAY"):
            return
        x11 = ctypes.CDLL(name)
        x11.XOpenDisplay.restype = ctypes.c_void_p
        x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
        x11.XDefaultRootWindow.restype = ctypes.c_ulong
        x11.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
        x11.XDisplayWidth.argtypes = x11.XDisplayHeight.argtypes = [ctypes.c_void_p, ctypes.c_int]
        x11.XGetImage.restype = ctypes.c_void_p
        x11.XGetImage.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int,
                                  ctypes.c_uint, ctypes.c_uint, ctypes.c_ulong, ctypes.c_int]
        x11.XGetPixel.restype = ctypes.c_ulong
        x11.XGetPixel.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_int]
        x11.XFree.argtypes = [ctypes.c_void_p]
        self.display = x11.XOpenDisplay(None)
        if not self.display:
            return
        self.x11 = x11
        self.root = x11.XDefaultRootWindow(self.display)
        # Every window of 1280x820 or so placed anywhere sensible covers the centre.
        self.x = x11.XDisplayWidth(self.display, 0) // 2
        self.y = x11.XDisplayHeight(self.display, 0) // 2

    def colour(self):
        image = self.x11.XGetImage(self.display, self.root, self.x, self.y, 1, 1,
                                   0xFFFFFFFF, 2)  # AllPlanes, ZPixmap
        if not image:
            return None
        pixel = self.x11.XGetPixel(image, 0, 0)
        # XImage begins with width, height, xoffset, format (ints) and then the data pointer;
        # XDestroyImage is a macro, so data and image are freed as it would.
        data = ctypes.c_void_p.from_address(image + 16).value
        if data:
            self.x11.XFree(data)
        self.x11.XFree(image)
        return ((pixel >> 16) & 255, (pixel >> 8) & 255, pixel & 255)

    def start(self):
        """Starts watching; returns a function that ends the watch and gives the first stamp or None."""
        if not self.x11:
            return lambda limit: None
        found, done = [], threading.Event()

        def watch():
            while not done.is_set():
                stamp = time.monotonic()
                if self.colour() == PAGE_COLOUR:
                    found.append(stamp)
                    return
                time.sleep(0.004)

        thread = threading.Thread(target=watch, daemon=True)
        thread.start()

        def result(limit):
            """Waits up to `limit` seconds more for the colour, since it may follow the beacon."""
            thread.join(limit)
            done.set()
            thread.join()
            return found[0] if found else None

        return result


def become_reaper():
    """Orphaned descendants (daemonising helpers) become our children, so they are counted."""
    libc = ctypes.CDLL(None, use_errno=True)
    PR_SET_CHILD_SUBREAPER = 36
    libc.prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0)


def children_map():
    children = {}
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/stat") as f:
                stat = f.read()
        except OSError:
            continue
        # The name is in parentheses and may hold spaces; the fields after it are plain.
        fields = stat[stat.rfind(")") + 2:].split()
        if fields[0] == "Z":
            continue
        children.setdefault(int(fields[1]), []).append(int(entry))
    return children


def descendants(pid):
    """Every live process below `pid`."""
    children, found, todo = children_map(), [], [pid]
    while todo:
        for child in children.get(todo.pop(), []):
            found.append(child)
            todo.append(child)
    return found


def pss_kib(pid):
    try:
        with open(f"/proc/{pid}/smaps_rollup") as f:
            for line in f:
                if line.startswith("Pss:"):
                    return int(line.split()[1])
    except (OSError, ValueError, IndexError):
        pass
    return 0


def tree_info():
    """The runner's descendants (the measured program's whole tree, as only one runs at a time)."""
    processes = []
    for pid in descendants(os.getpid()):
        try:
            with open(f"/proc/{pid}/comm") as f:
                processes.append((f.read().strip(), pss_kib(pid)))
        except OSError:
            pass
    return sum(kib for _, kib in processes), sorted(processes)


def others_sharing():
    """Processes outside the runner's tree that map the engines' libraries: they lower the PSS
    measured, since PSS splits shared pages among all processes that map them."""
    mine, found = set(descendants(os.getpid())), 0
    for entry in os.listdir("/proc"):
        if not entry.isdigit() or int(entry) in mine or int(entry) == os.getpid():
            continue
        try:
            with open(f"/proc/{entry}/comm") as f:
                name = f.read().strip()
        except OSError:
            continue
        if name.startswith("WebKit") or name in ("chromium", "chrome"):
            found += 1
    return found


def end_everything(process):
    """Stops the program politely, then whatever of its tree is left, and reaps it all."""
    if process.poll() is None:
        try:
            os.killpg(process.pid, signal.SIGTERM)
        except OSError:
            pass
        try:
            process.wait(timeout=5)
        except subprocess.TimeoutExpired:
            pass
    end = time.monotonic() + 5
    while True:
        left = descendants(os.getpid())
        for pid in left:
            try:
                os.kill(pid, signal.SIGKILL)
            except OSError:
                pass
        try:
            while os.waitpid(-1, os.WNOHANG)[0] > 0:
                pass
        except ChildProcessError:
            pass
        if not left or time.monotonic() > end:
            break
        time.sleep(0.05)
    process.poll()


def run_once(program, command, profile, url, beacons, watcher, token):
    os.makedirs(profile, exist_ok=True)
    env = {k: v for k, v in os.environ.items() if not k.startswith("XDG_")}
    # Everything a program keeps (profile, caches, the shader cache) lives in the run's folder.
    env.update(HOME=profile, XDG_DATA_HOME=os.path.join(profile, "data"),
               XDG_CACHE_HOME=os.path.join(profile, "cache"),
               XDG_CONFIG_HOME=os.path.join(profile, "config"), NO_AT_BRIDGE="1",
               QUILLMERE_URL=url)
    argv = [a.replace("{url}", url).replace("{profile}", profile) for a in command]
    screen = watcher.start()
    wall = time.time()
    started = time.monotonic()
    process = subprocess.Popen(argv, env=env, stdin=subprocess.DEVNULL,
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                               start_new_session=True)
    beacon, deadline = None, started + BEACON_LIMIT
    while beacon is None and time.monotonic() < deadline:
        beacon = beacons.wait(token, 0.25)
        # A program that ended, with nothing of it left, will not paint.
        if beacon is None and process.poll() is not None and not descendants(os.getpid()):
            break
    on_screen = screen(SCREEN_LIMIT if beacon else 0)
    result = {"program": program, "run": token}
    if beacon is None:
        result["error"] = "no beacon" if process.poll() is None else f"ended ({process.returncode})"
        end_everything(process)
        return result
    stamp, fields = beacon
    result["paint_ms"] = (stamp - started) * 1000
    result["screen_ms"] = (on_screen - started) * 1000 if on_screen else None
    if token in beacons.requested:
        result["request_ms"] = (beacons.requested[token] - started) * 1000
    result["fcp_ms"] = float(fields["fcp"]) if fields.get("fcp") else None
    # Where the navigation began, from the page's wall-clock time origin (a diagnosis of where
    # the time goes; the wall clock may step, so nothing is judged on it).
    if fields.get("origin"):
        result["navigation_ms"] = float(fields["origin"]) - wall * 1000
    time.sleep(max(0.0, stamp + SETTLE - time.monotonic()))
    result["pss_kib"], result["processes"] = tree_info()
    result["others_sharing"] = others_sharing()
    end_everything(process)
    return result


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--runs", type=int, default=15)
    parser.add_argument("--out", required=True)
    parser.add_argument("--program", action="append", required=True,
                        help="name=command line, {url} and {profile} replaced")
    options = parser.parse_args()
    programs = []
    for given in options.program:
        name, _, command = given.partition("=")
        programs.append((name, shlex.split(command)))

    become_reaper()
    beacons = Beacons()
    server = serve(beacons)
    base = f"http://127.0.0.1:{server.server_address[1]}/page.html"
    watcher = ScreenWatcher()
    scratch = tempfile.mkdtemp(prefix="quillmere-startup-")
    results = []
    try:
        serial = 0

        failures = {}

        def one(name, command, mode, profile):
            nonlocal serial
            if failures.get(name, 0) >= GIVE_UP:
                return {"program": name, "profile": mode, "error": "skipped"}
            serial += 1
            token = f"{serial}"
            r = run_once(name, command, profile, f"{base}?run={token}", beacons, watcher, token)
            r["profile"] = mode
            print(f"{mode:5} {name:8} " + (
                f"paint {r['paint_ms']:7.0f} ms  screen "
                f"{r['screen_ms'] or float('nan'):7.0f} ms  PSS {r['pss_kib'] / 1024:6.1f} MiB"
                if "error" not in r else r["error"]), file=sys.stderr, flush=True)
            if "error" in r:
                failures[name] = failures.get(name, 0) + 1
            time.sleep(0.5)
            return r

        # The kept profiles are made by one unmeasured start each.
        for name, command in programs:
            one(name, command, "warm", os.path.join(scratch, "kept", name))
        for round_ in range(options.runs):
            # Each round rotates the order, so load and caches hit every program alike.
            shift = round_ % len(programs)
            order = programs[shift:] + programs[:shift]
            for name, command in order:
                fresh = os.path.join(scratch, "fresh")
                results.append(one(name, command, "fresh", fresh))
                shutil.rmtree(fresh, ignore_errors=True)
            for name, command in order:
                results.append(one(name, command, "kept", os.path.join(scratch, "kept", name)))
    finally:
        server.shutdown()
        shutil.rmtree(scratch, ignore_errors=True)

    summary = {}
    for mode in ("fresh", "kept"):
        for name, _ in programs:
            mine = [r for r in results if r["profile"] == mode and r["program"] == name]
            good = [r for r in mine if "error" not in r]
            screens = [r["screen_ms"] for r in good if r["screen_ms"] is not None]
            summary[f"{mode}/{name}"] = {
                "runs": len(good), "failed": len(mine) - len(good),
                "paint_ms": statistics.median(r["paint_ms"] for r in good) if good else None,
                "screen_ms": statistics.median(screens) if screens else None,
                "pss_kib": statistics.median(r["pss_kib"] for r in good) if good else None,
            }
    shared = sum(1 for r in results if r.get("others_sharing"))
    with open(options.out, "w") as f:
        json.dump({"runs": results, "medians": summary, "runs_with_others_sharing": shared}, f,
                  indent=1)


if __name__ == "__main__":
    main()
