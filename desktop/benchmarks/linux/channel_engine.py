"""Page-to-host calls in WebKitGTK alone (python-gi, no shell code), for their rate and for the
web process's anonymous memory at rest.

Each way a call can travel is run in a view of its own, with a page that keeps BATCH calls in
flight: every call posts a text with its number, and the host answers each with a result script
of the shell's form (`window._rpc[n].resolve(...); window._rpc[n] = undefined`), evaluated in the
page's world. Every CHECKPOINT calls the page stops, lets what is in flight settle and says it is
quiet; a second later the runner reads the web process's anonymous memory (Anonymous in
/proc/<pid>/smaps_rollup), then lets it go on.

The ways (--mode):
  handler      a script message handler in the page's world, the text posted to it directly
  token        the same, with a 32-character prefix on every text, as the shell's channel posts
  echo         `token`, and a second script evaluated for each post, which raises a `message`
               event in the page's world (the echo the shell's channel used to send every post)
  event        the page dispatches a CustomEvent with the text as its detail on the document; a
               listener in an isolated world posts the detail to a handler of that world
  event-bare   the same with an Event with no detail (the isolated listener posts a constant)
  page-event   the CustomEvent, heard by a listener in the page's own world
  keydown-iso  a page-made keydown (isTrusted false) on the window before each call, heard by a
               listener in an isolated world that returns at once (as the shell's key, zoom and
               hand-over scripts do), the call itself as in `handler`
  keydown-page the same keydown, heard by a listener in the page's world
  queued       `token`, with the posts of one task joined and posted once, in a microtask (as the
               shell's channel does); answered once per turn (`--answer batch` or, otherwise,
               as `function-batch`)
  replied      `queued` to a handler registered with a reply, each post's calls settled by the
               page when the post's own promise brings the reply (no script from the host)

  channel_engine.py --mode event --calls 1000000 --checkpoint 200000 [--out result.json]
  [--rest S] [--decay S...] [--pressure MiB [--strict F]] [--churn MiB]

Needs python3-gi and gir1.2-webkit2-4.1 (Debian's /usr/bin/python3) and a display (xvfb-run).
"""
import argparse
import json
import os
import sys
import time

import gi

gi.require_version("Gtk", "3.0")
gi.require_version("WebKit2", "4.1")
gi.require_version("JavaScriptCore", "4.1")
from gi.repository import GLib, Gtk, WebKit2, JavaScriptCore  # noqa: E402

BATCH = 100
TOKEN = "0123456789abcdef0123456789abcdef"

PAGE = """<!doctype html><html><body><p>calls</p><script>
window._rpc = {}; window.__q = []; window.__qs = false;
var made = 0, settled = 0, outstanding = 0, paused = false;
var target = TARGET, checkpoint = CHECKPOINT;
function call(n) {
  return new Promise(function(resolve, reject) {
    window._rpc[n] = {resolve: resolve, reject: reject};
    SEND
  });
}
function settle() {
  settled++;
  if (--outstanding > 0) return;
  if (settled >= target || settled % checkpoint === 0) { paused = true; quiet(); }
  else setTimeout(batch, 0);
}
function batch() {
  for (var i = 0; i < BATCH; i++) { outstanding++; call(++made).then(settle); }
}
function churn() {
  for (var i = 0; i < CHURN; i++) {
    var a = new Array(131072);
    for (var j = 0; j < a.length; j++) a[j] = j + 0.5;
  }
}
function quiet() {
  churn();
  window.webkit.messageHandlers.control.postMessage('quiet ' + settled);
}
window.goOn = function() { paused = false; batch(); };
quiet();
</script></body></html>"""

SENDS = {
    "echo": "window.webkit.messageHandlers.calls.postMessage(TOKEN + String(n));",
    "handler": "window.webkit.messageHandlers.calls.postMessage(String(n));",
    "token": "window.webkit.messageHandlers.calls.postMessage(TOKEN + String(n));",
    "replied": "window.__q.push(TOKEN + String(n)); if (!window.__qs) { window.__qs = true;"
    " queueMicrotask(function() { var q = window.__q; window.__q = []; window.__qs = false;"
    " window.webkit.messageHandlers.calls.postMessage(q.join('\\n')).then(function(ns) {"
    " ns = ns.split(','); for (var i = 0; i < ns.length; i++) {"
    " window._rpc[ns[i]].resolve(null); window._rpc[ns[i]] = undefined; } }); }); }",
    "queued": "window.__q.push(TOKEN + String(n)); if (!window.__qs) { window.__qs = true;"
    " queueMicrotask(function() { var q = window.__q; window.__q = []; window.__qs = false;"
    " window.webkit.messageHandlers.calls.postMessage(q.join('\\n')); }); }",
    "event": "document.dispatchEvent(new CustomEvent('p', {detail: String(n)}));",
    "event-bare": "window.lastCall = n; document.dispatchEvent(new Event('p'));",
    "page-event": "document.dispatchEvent(new CustomEvent('p', {detail: String(n)}));",
    "keydown-iso": "window.dispatchEvent(new KeyboardEvent('keydown', {key: 'a'}));"
    " window.webkit.messageHandlers.calls.postMessage(String(n));",
    "keydown-page": "window.dispatchEvent(new KeyboardEvent('keydown', {key: 'a'}));"
    " window.webkit.messageHandlers.calls.postMessage(String(n));",
}

# The listener each way adds at document start, and the world it runs in (None: the page's).
LISTENERS = {
    "echo": ("var target = new EventTarget(); window.__echo = function(s) {"
             " target.dispatchEvent(new MessageEvent('message', {data: s})); };", None),
    "event": ("document.addEventListener('p', function(e) {"
              " window.webkit.messageHandlers.calls.postMessage(e.detail); });", "iso"),
    # The bare event carries nothing, so the host answers the oldest call it has not answered.
    "event-bare": ("document.addEventListener('p', function(e) {"
                   " window.webkit.messageHandlers.calls.postMessage(''); });", "iso"),
    "page-event": ("document.addEventListener('p', function(e) {"
                   " window.webkit.messageHandlers.calls.postMessage(e.detail); });", None),
    "keydown-iso": ("window.addEventListener('keydown', function(e) {"
                    " if (!e.isTrusted) return; }, true);", "iso"),
    "keydown-page": ("window.addEventListener('keydown', function(e) {"
                     " if (!e.isTrusted) return; }, true);", None),
}


def web_processes():
    """The pids of this process's WebKit web processes."""
    found = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/stat") as f:
                fields = f.read().rsplit(")", 1)[1].split()
            with open(f"/proc/{entry}/comm") as f:
                name = f.read().strip()
        except OSError:
            continue
        if int(fields[1]) == os.getpid() and name.startswith("WebKitWebProces"):
            found.append(int(entry))
    return found


def anonymous_kib(pid):
    with open(f"/proc/{pid}/smaps_rollup") as f:
        for line in f:
            if line.startswith("Anonymous:"):
                return int(line.split()[1])
    return 0


# How the host settles the calls (--answer):
#   script          a result script of its own per call, as above
#   batch           the result scripts of one main-loop turn joined in one evaluation
#   function        one constant function body, called per call with the call's number as its
#                   argument (webkit_web_view_call_async_javascript_function)
#   function-batch  the constant body called once per main-loop turn with that turn's numbers
#                   (as one text: the engine takes no arrays as arguments)
ANSWERS = ("script", "batch", "function", "function-batch")
SETTLE_ONE = "window._rpc[n].resolve(null); window._rpc[n] = undefined;"
SETTLE_MANY = ("ns = ns.split(','); for (var i = 0; i < ns.length; i++) {"
               " window._rpc[ns[i]].resolve(null); window._rpc[ns[i]] = undefined; }")


def run(mode, calls, checkpoint, rest, decay=(), pressure=0, churn=0, strict=0.5,
        answer_by="script"):
    content = WebKit2.UserContentManager()
    listener = LISTENERS.get(mode)
    world = "iso" if listener and listener[1] else None
    call_world = world if mode in ("event", "event-bare") else None
    if mode == "replied":
        content.register_script_message_handler_with_reply("calls", None)
    elif call_world:
        content.register_script_message_handler_in_world("calls", call_world)
    else:
        content.register_script_message_handler("calls")
    content.register_script_message_handler("control")
    if listener:
        source, in_world = listener
        if in_world:
            script = WebKit2.UserScript.new_for_world(
                source, WebKit2.UserContentInjectedFrames.TOP_FRAME,
                WebKit2.UserScriptInjectionTime.START, in_world, None, None)
        else:
            script = WebKit2.UserScript.new(
                source, WebKit2.UserContentInjectedFrames.TOP_FRAME,
                WebKit2.UserScriptInjectionTime.START, None, None)
        content.add_script(script)
    context = None
    if pressure:
        # The engine's memory pressure handler, made to release memory (collecting garbage and
        # dropping compiled code) whenever the web process holds more than `pressure` MiB: what
        # a sample finds then is what the engine cannot give back.
        settings = WebKit2.MemoryPressureSettings.new()
        settings.set_memory_limit(pressure * 2)
        settings.set_conservative_threshold(0.25)
        settings.set_strict_threshold(strict)
        settings.set_kill_threshold(0)
        settings.set_poll_interval(0.5)
        context = WebKit2.WebContext(memory_pressure_settings=settings)
    view = WebKit2.WebView(user_content_manager=content, **({"web_context": context} if context else {}))
    window = Gtk.Window()
    window.set_default_size(400, 300)
    window.add(view)
    window.show_all()

    state = {"answered": 0, "samples": [], "start": None, "pid": None, "busy": 0.0,
             "decay": list(decay), "pending": []}
    loop = GLib.MainLoop()

    def answer(_manager, result):
        text = result.get_js_value().to_string()
        if mode == "queued":
            for part in text.split("\n"):
                n = int(part[len(TOKEN):])
                if not state["pending"]:
                    GLib.idle_add(flush)
                state["pending"].append(n)
            return
        if mode == "event-bare":
            state["answered"] += 1
            n = state["answered"]
        else:
            n = int(text[len(TOKEN):] if mode in ("token", "echo") else text)
        if mode == "echo":
            view.evaluate_javascript(f"window.__echo({json.dumps(text)})", -1, None, None,
                                     None, None, None)
        if answer_by == "script":
            view.evaluate_javascript(
                f"window._rpc[{n}].resolve(null); window._rpc[{n}] = undefined", -1, None, None,
                None, None, None)
        elif answer_by == "function":
            view.call_async_javascript_function(
                SETTLE_ONE, -1, GLib.Variant("a{sv}", {"n": GLib.Variant("x", n)}), None, None,
                None, None, None)
        else:
            if not state["pending"]:
                GLib.idle_add(flush)
            state["pending"].append(n)

    def flush():
        pending, state["pending"] = state["pending"], []
        if answer_by == "batch":
            view.evaluate_javascript(
                "".join(f"window._rpc[{n}].resolve(null); window._rpc[{n}] = undefined;"
                        for n in pending), -1, None, None, None, None, None)
        else:
            view.call_async_javascript_function(
                SETTLE_MANY, -1, GLib.Variant("a{sv}", {"ns": GLib.Variant("s", ",".join(map(str, pending)))}),
                None, None, None, None, None)
        return GLib.SOURCE_REMOVE

    def sample(settled):
        pids = web_processes()
        state["pid"] = state["pid"] or (pids[0] if pids else None)
        now = time.monotonic() - state["start"]
        anon = anonymous_kib(state["pid"]) if state["pid"] else 0
        host = anonymous_kib(os.getpid())
        state["samples"].append({"calls": settled, "t": now, "anon_kib": anon, "host_anon_kib": host})
        print(f"{mode}: {settled:9d} calls  {now:7.1f} s  web process anonymous"
              f" {anon / 1024:7.1f} MiB, host {host / 1024:7.1f} MiB", file=sys.stderr, flush=True)
        if settled >= calls:
            # After the last call, the memory as the engine gives it back over time.
            if state["decay"]:
                GLib.timeout_add(int(state["decay"].pop(0) * 1000), sample, settled)
            else:
                loop.quit()
        else:
            state["resume"] = time.monotonic()
            view.evaluate_javascript("goOn()", -1, None, None, None, None, None)
        return GLib.SOURCE_REMOVE

    def control(_manager, result):
        settled = int(result.get_js_value().to_string().split()[1])
        # At rest: the clock stops while the page waits to be sampled.
        if settled:
            state["busy"] += time.monotonic() - state["resume"]
        GLib.timeout_add(int(rest * 1000), sample, settled)

    def loaded(_view, event):
        if event == WebKit2.LoadEvent.COMMITTED and state["start"] is None:
            state["start"] = time.monotonic()

    def replied(_manager, value, reply):
        ns = [part[len(TOKEN):] for part in value.to_string().split("\n")]
        reply.return_value(JavaScriptCore.Value.new_string(value.get_context(), ",".join(ns)))
        return True

    if mode == "replied":
        content.connect("script-message-with-reply-received::calls", replied)
    content.connect("script-message-received::calls", answer)
    content.connect("script-message-received::control", control)
    view.connect("load-changed", loaded)
    page = (PAGE.replace("SEND", SENDS[mode]).replace("TOKEN", json.dumps(TOKEN))
            .replace("TARGET", str(calls)).replace("CHECKPOINT", str(checkpoint))
            .replace("BATCH", str(BATCH)).replace("CHURN", str(churn)))
    view.load_html(page, "http://127.0.0.1/")
    # The page says it is quiet once before its first call: the first sample is its own memory.
    loop.run()
    rate = calls / state["busy"] if state["busy"] else 0
    window.destroy()
    return {"mode": mode, "answer": answer_by, "calls": calls, "calls_per_second": rate, "samples": state["samples"]}


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--mode", choices=sorted(SENDS), action="append", required=True)
    parser.add_argument("--calls", type=int, default=1000000)
    parser.add_argument("--checkpoint", type=int, default=200000)
    parser.add_argument("--rest", type=float, default=1.0,
                        help="seconds at rest before each sample")
    parser.add_argument("--decay", type=float, nargs="*", default=[],
                        help="seconds between further samples after the last call")
    parser.add_argument("--pressure", type=int, default=0,
                        help="MiB above which the engine releases memory (0: the default)")
    parser.add_argument("--strict", type=float, default=0.5,
                        help="with --pressure, the fraction of twice its MiB where the engine's"
                        " strict policy starts (0.99: the conservative policy alone)")
    parser.add_argument("--churn", type=int, default=0,
                        help="MiB of short-lived arrays the page makes before each sample")
    parser.add_argument("--answer", choices=ANSWERS, default="script",
                        help="how the host settles the calls (see ANSWERS)")
    parser.add_argument("--out")
    options = parser.parse_args()
    if options.checkpoint % BATCH or options.calls % options.checkpoint:
        parser.error(f"--checkpoint must be a multiple of {BATCH} and divide --calls")
    Gtk.init(None)
    results = []
    for mode in options.mode:
        result = run(mode, options.calls, options.checkpoint, options.rest, options.decay,
                     options.pressure, options.churn, options.strict, options.answer)
        print(f"{mode} ({options.answer}): {result['calls_per_second']:,.0f} calls/s", file=sys.stderr, flush=True)
        results.append(result)
    if options.out:
        with open(options.out, "w") as f:
            json.dump(results, f, indent=1)


if __name__ == "__main__":
    main()
