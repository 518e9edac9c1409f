"""What a page can count on in each program: runs modernizr's full detect set (and the page's
own probes) once in each program, with a fresh profile, and writes every result as JSON.

  modernizr_runner.py --script modernizr.js --out result.json --program name=command...
  A command's {url} is replaced by the page's address and {profile} by the run's profile folder.
"""
import argparse
import http.server
import json
import os
import shlex
import shutil
import subprocess
import sys
import tempfile
import threading
import urllib.parse

from startup_runner import become_reaper, end_everything, serve_in_background

HERE = os.path.dirname(os.path.abspath(__file__))
LIMIT = 120.0  # seconds; only a safety net for a program that never reports


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--script", required=True, help="modernizr's built file")
    parser.add_argument("--out", required=True)
    parser.add_argument("--program", action="append", required=True,
                        help="name=command line, {url} and {profile} replaced")
    options = parser.parse_args()
    files = {"/modernizr_page.html": (open(os.path.join(HERE, "modernizr_page.html"), "rb").read(),
                                      "text/html; charset=utf-8"),
             "/modernizr.js": (open(options.script, "rb").read(), "text/javascript")}
    arrived, lock = {}, threading.Condition()

    class Handler(http.server.BaseHTTPRequestHandler):
        def do_GET(self):
            path = urllib.parse.urlsplit(self.path).path
            if path not in files:
                self.send_error(404)
                return
            body, kind = files[path]
            self.send_response(200)
            self.send_header("Content-Type", kind)
            self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            self.wfile.write(body)

        def do_POST(self):
            address = urllib.parse.urlsplit(self.path)
            run = dict(urllib.parse.parse_qsl(address.query)).get("run", "")
            body = self.rfile.read(int(self.headers.get("Content-Length", "0")))
            self.send_response(204)
            self.end_headers()
            with lock:
                arrived.setdefault(run, json.loads(body))
                lock.notify_all()

        def log_message(self, *args):
            pass

    become_reaper()
    server = serve_in_background(Handler)
    # localhost, as the shell's product page would be: a secure context, like https.
    base = f"http://localhost:{server.server_address[1]}/modernizr_page.html"
    scratch = tempfile.mkdtemp(prefix="quillmere-modernizr-")
    results = {}
    try:
        for given in options.program:
            name, _, command = given.partition("=")
            profile = os.path.join(scratch, name)
            os.makedirs(profile)
            url = f"{base}?run={name}"
            env = {k: v for k, v in os.environ.items() if not k.startswith("XDG_")}
            env.update(HOME=profile, XDG_DATA_HOME=os.path.join(profile, "data"),
                       XDG_CACHE_HOME=os.path.join(profile, "cache"),
                       XDG_CONFIG_HOME=os.path.join(profile, "config"), NO_AT_BRIDGE="1",
                       QUILLMERE_URL=url)
            argv = [a.replace("{url}", url).replace("{profile}", profile)
                    for a in shlex.split(command)]
            process = subprocess.Popen(argv, env=env, stdin=subprocess.DEVNULL,
                                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                                       start_new_session=True)
            with lock:
                lock.wait_for(lambda: name in arrived, LIMIT)
            end_everything(process)
            results[name] = arrived.get(name)
            got = results[name]
            print(f"{name:8} " + (f"{sum(got.values())} of {len(got)} true" if got
                                   else "no results"), file=sys.stderr, flush=True)
    finally:
        server.shutdown()
        shutil.rmtree(scratch, ignore_errors=True)
    with open(options.out, "w") as f:
        json.dump(results, f, indent=1, sort_keys=True)


if __name__ == "__main__":
    main()
