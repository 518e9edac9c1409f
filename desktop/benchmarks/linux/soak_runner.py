"""A long run of the Linux shell in the real engine, for its memory over time.

Starts the shell on the current X display with soak_page.html from a small HTTP server of its
own (QUILLMERE_URL). The page keeps the bridge busy and reports what it settled (see the page).
Every interval the runner asks the page to pause, and once the page is quiet (no call in flight)
and a second has passed, reads the PSS of the shell's whole process tree (the shell and its
WebKit processes: Pss of /proc/<pid>/smaps_rollup, summed, with its anonymous, file and shared
memory parts; the runner is their subreaper, so a process that detaches is still counted). Then it
clicks the page over the X server, which opens and closes a pop-up and reloads the page, and the
new page is busy again. Sampling at rest keeps the calls in flight out of the figures, so that
what stays is what the runs leave behind. At the end it stops the shell politely and writes the
samples and the page's counts as JSON.

With --calls N the page makes N calls in one document (no clicks, no reloads, no pop-ups) and
says when it is done; the run ends at the sample after that, or after --seconds. Each sample
also keeps how long the page was held at rest for it, so that the calls per second count only
the time the page was busy.

  soak_runner.py --shell build/.../quillmere --seconds 600 --interval 30 --out soak.json
  soak_runner.py --shell build/.../quillmere --calls 3000000 --seconds 900 --out fixed.json
"""
import argparse
import http.server
import json
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time
import urllib.parse

import startup_runner

HERE = os.path.dirname(os.path.abspath(__file__))
START_LIMIT = 90.0  # seconds for the page's first report
QUIET_LIMIT = 10.0  # seconds for the page to be quiet once asked to pause
SETTLE = 4.0  # seconds between the page's quiet and the sample
ROLLUP = ("Pss", "Pss_Anon", "Pss_File", "Pss_Shmem")
POPUP_PAGE = b"""<!DOCTYPE html>
<html><head><meta charset="utf-8"><title>Quillmere soak pop-up</title></head>
<body style="background: rgb(90, 40, 40)"><p>A pop-up of the soak page.</p></body></html>
"""
COUNTS = ("calls", "disorder", "rejected", "popups", "lost", "done")


class Reports:
    """The latest counts each page load reported, and their sums."""

    def __init__(self):
        self.lock = threading.Lock()
        self.loads = {}
        self.errors = []
        self.first = threading.Event()
        self.pause = False  # what the page is asked in the answer to its reports
        self.quiet = 0.0  # when the page last said it was quiet (time.monotonic())

    def add(self, fields):
        with self.lock:
            load = self.loads.setdefault(fields.get("load", ""), {})
            for key in COUNTS:
                try:
                    load[key] = max(load.get(key, 0), int(fields.get(key, 0)))
                except ValueError:
                    pass
            if fields.get("final"):
                load["final"] = True
            if fields.get("quiet"):
                self.quiet = time.monotonic()
            if fields.get("error"):
                self.errors.append(fields["error"])
        self.first.set()
        return {"pause": self.pause}

    def wait_quiet(self, since, limit):
        end = time.monotonic() + limit
        while self.quiet < since and time.monotonic() < end:
            time.sleep(0.05)
        return self.quiet >= since

    def totals(self):
        with self.lock:
            sums = {key: sum(load.get(key, 0) for load in self.loads.values()) for key in COUNTS}
            sums["loads"] = len(self.loads)
            sums["finished_loads"] = sum(1 for load in self.loads.values() if load.get("final"))
            sums["errors"] = list(self.errors)
            return sums


def serve(reports):
    page = open(os.path.join(HERE, "soak_page.html"), "rb").read()

    class Handler(http.server.BaseHTTPRequestHandler):
        def do_GET(self):
            address = urllib.parse.urlsplit(self.path)
            if address.path == "/report":
                answer = json.dumps(reports.add(dict(urllib.parse.parse_qsl(address.query))))
                self.send_response(200)
                self.send_header("Content-Type", "application/json")
                self.send_header("Content-Length", str(len(answer)))
                self.send_header("Cache-Control", "no-store")
                self.end_headers()
                self.wfile.write(answer.encode())
                return
            body = {"/soak.html": page, "/popup.html": POPUP_PAGE}.get(address.path)
            if body is None:
                self.send_error(404)
                return
            self.send_response(200)
            self.send_header("Content-Type", "text/html; charset=utf-8")
            self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            self.wfile.write(body)

        def log_message(self, *args):
            pass

    return startup_runner.serve_in_background(Handler)


def rollup(pid):
    """The memory figures of one process, in KiB (0 for a process that has gone)."""
    found = dict.fromkeys(ROLLUP, 0)
    try:
        with open(f"/proc/{pid}/smaps_rollup") as f:
            for line in f:
                key, _, rest = line.partition(":")
                if key in found:
                    found[key] = int(rest.split()[0])
    except (OSError, ValueError, IndexError):
        pass
    return found


def tree_memory():
    """Every figure summed over the runner's descendants (the shell's whole tree), and each
    process's name, Pss and Pss_Anon."""
    totals, processes = dict.fromkeys(ROLLUP, 0), []
    for pid in startup_runner.descendants(os.getpid()):
        try:
            with open(f"/proc/{pid}/comm") as f:
                name = f.read().strip()
        except OSError:
            continue
        figures = rollup(pid)
        for key in ROLLUP:
            totals[key] += figures[key]
        processes.append((name, figures["Pss"], figures["Pss_Anon"]))
    return totals, sorted(processes)


def shell_window():
    """The id of the shell's main window (titled "Quillmere"), once it is mapped."""
    tree = subprocess.run(["xwininfo", "-root", "-children"], capture_output=True,
                          text=True).stdout
    found = re.search(r'\s*(0x[0-9a-f]+) "Quillmere": \("quillmere" "Quillmere"\)', tree)
    return found.group(1) if found else None


def click(window):
    """A user's click on the page, near the window's top left corner, over the X server."""
    subprocess.run(["xdotool", "mousemove", "--window", window, "60", "60", "click", "1"],
                   capture_output=True)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--shell", required=True)
    parser.add_argument("--seconds", type=float, default=600)
    parser.add_argument("--interval", type=float, default=30)
    parser.add_argument("--out", required=True)
    parser.add_argument("--no-click", action="store_true",
                        help="never click: one page for the whole run, no pop-ups, no reloads")
    parser.add_argument("--calls", type=int, default=0,
                        help="the page's number of calls, in one document (implies --no-click)")
    options = parser.parse_args()
    if options.calls:
        options.no_click = True

    startup_runner.become_reaper()
    reports = Reports()
    server = serve(reports)
    url = f"http://127.0.0.1:{server.server_address[1]}/soak.html"
    if options.calls:
        url += f"?calls={options.calls}"
    profile = tempfile.mkdtemp(prefix="quillmere-soak-")
    env = {k: v for k, v in os.environ.items() if not k.startswith("XDG_")}
    env.update(HOME=profile, XDG_DATA_HOME=os.path.join(profile, "data"),
               XDG_CACHE_HOME=os.path.join(profile, "cache"),
               XDG_CONFIG_HOME=os.path.join(profile, "config"), NO_AT_BRIDGE="1",
               QUILLMERE_URL=url)
    log = open(os.path.join(profile, "shell.log"), "w+")
    result = {"seconds": options.seconds, "interval": options.interval, "calls": options.calls,
              "samples": []}
    process = subprocess.Popen([options.shell], env=env, stdin=subprocess.DEVNULL,
                               stdout=log, stderr=log, start_new_session=True)
    try:
        window = None
        end = time.monotonic() + START_LIMIT
        while time.monotonic() < end and not (reports.first.is_set() and window):
            window = window or shell_window()
            if process.poll() is not None:
                break
            time.sleep(0.1)
        if not (reports.first.is_set() and window):
            result["error"] = "the page did not start" if process.poll() is None \
                else f"the shell ended ({process.returncode})"
            return result
        start = time.monotonic()
        ticks = int(options.seconds // options.interval)
        for tick in range(ticks + 1):
            time.sleep(max(0.0, start + tick * options.interval - time.monotonic()))
            asked = time.monotonic()
            reports.pause = True
            quiet = reports.wait_quiet(asked, QUIET_LIMIT)
            time.sleep(SETTLE)
            now = time.monotonic() - start
            memory, processes = tree_memory()
            reports.pause = False
            sample = {"t": now, "quiet": quiet, "rest": time.monotonic() - asked,
                      "pss_kib": memory["Pss"],
                      "anon_kib": memory["Pss_Anon"], "file_kib": memory["Pss_File"],
                      "shmem_kib": memory["Pss_Shmem"], "processes": processes,
                      "others_sharing": startup_runner.others_sharing()}
            sample.update(reports.totals())
            result["samples"].append(sample)
            print(f"{now:6.0f} s  PSS {memory['Pss'] / 1024:7.1f} MiB (anonymous"
                  f" {memory['Pss_Anon'] / 1024:6.1f})  calls {sample['calls']:9d}  "
                  f"loads {sample['loads']:3d}  pop-ups {sample['popups']:3d}",
                  file=sys.stderr, flush=True)
            if process.poll() is not None:
                result["error"] = f"the shell ended ({process.returncode})"
                break
            if sample["done"]:
                break
            if tick < ticks and not options.no_click:
                click(window)
    finally:
        # A polite stop first: the shell closes its window and ends with status 0.
        if process.poll() is None:
            process.send_signal(signal.SIGTERM)
            try:
                process.wait(timeout=30)
            except subprocess.TimeoutExpired:
                pass
        result["exit"] = process.poll()
        startup_runner.end_everything(process)
        server.shutdown()
        log.seek(0)
        result["log"] = log.read().splitlines()
        log.close()
        shutil.rmtree(profile, ignore_errors=True)
        with open(options.out, "w") as f:
            json.dump(result, f, indent=1)
    return result


if __name__ == "__main__":
    main()
