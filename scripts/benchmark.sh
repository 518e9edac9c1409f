#!/usr/bin/env bash
# Measures what the shell itself costs and prints one table against its budgets: start-up and
# peak memory of quillmere.exe under wine (beside the stand-in runtime, which answers at once)
# against a minimal window program of ours, the executable's stripped size, and the page bridge's
# throughput natively; and on Linux, first paint and memory of the GTK shell against its engine
# floor (one WebKitGTK view in a window) and Chromium's app mode, under Xvfb. A benchmark, not a
# test: it builds optimised configurations in folders of its own, installs Debian's chromium,
# and exits 1 when a budget is missed. Two soaks follow: a million page calls through
# quillmere.exe under wine with its memory sampled every 10 seconds, and ten minutes of the Linux
# shell in the real engine with a busy page that reloads and opens a pop-up every 30 seconds,
# with the PSS of its process tree sampled as often, then three million calls on one page of the
# shell and a million in the engine alone, for their calls a second (docs/benchmarks.md tells
# the method).
#   scripts/benchmark.sh            (QUILLMERE_BENCH_RUNS=<n> sets the start-up runs, default 30;
#                                    QUILLMERE_BENCH_LINUX_RUNS=<n> the Linux rounds, default 15;
#                                    QUILLMERE_SOAK_CALLS=<n> the Windows soak's calls, default
#                                    1000000; QUILLMERE_SOAK_LINUX_SECONDS=<s> the Linux soak's
#                                    length, default 600, QUILLMERE_SOAK_LINUX_INTERVAL=<s>
#                                    its sampling interval, default 30, and
#                                    QUILLMERE_SOAK_LINUX_CALLS=<n> the calls of its one-page
#                                    row, default 3000000)
#   QUILLMERE_BENCH_ONLY=soak|soak-windows|soak-linux scripts/benchmark.sh
#                                   (the soak rows alone, or one of them)
#   QUILLMERE_BENCH_ONLY=linux|linux-startup|modernizr scripts/benchmark.sh
#                                   (the Linux first-paint and feature rows, or one of them)
# The feature rows run the npm package modernizr's full detect set in the shell, the engine alone
# and Chromium, and write what a page can count on into docs/benchmarks.md.
set -eu
cd "$(dirname "$0")/.."
only=${QUILLMERE_BENCH_ONLY:-}
case "$only" in
"" | soak | soak-windows | soak-linux | linux | linux-startup | modernizr) ;;
*)
    echo "QUILLMERE_BENCH_ONLY is \"$only\": leave it empty for everything, or set soak," \
        "soak-windows, soak-linux, linux, linux-startup or modernizr" >&2
    exit 2
    ;;
esac
# Whether this run measures a part: startup (the start-up, size and bridge rows), linux-startup,
# modernizr, soak-windows or soak-linux.
wants() {
    case "$only" in
    "") return 0 ;;
    soak) [ "$1" = soak-windows ] || [ "$1" = soak-linux ] ;;
    linux) [ "$1" = linux-startup ] || [ "$1" = modernizr ] ;;
    *) [ "$1" = "$only" ] ;;
    esac
}
bash scripts/install-deps.sh
# Chromium is only the benchmark's yardstick, so only the benchmark installs it.
if { wants linux-startup || wants modernizr; } &&
    ! dpkg-query -W -f='${Status}' chromium 2>/dev/null | grep -q "install ok installed"; then
    export DEBIAN_FRONTEND=noninteractive
    apt-get update -q
    apt-get install -y -q -o DPkg::Lock::Timeout=600 --no-install-recommends chromium
fi
# The engine alone, for the Linux soak's calls per second: WebKitGTK through python-gi.
if wants soak-linux && ! /usr/bin/python3 -c "import gi; gi.require_version('WebKit2', '4.1')" \
    2>/dev/null; then
    export DEBIAN_FRONTEND=noninteractive
    apt-get update -q
    apt-get install -y -q -o DPkg::Lock::Timeout=600 --no-install-recommends python3-gi \
        gir1.2-webkit2-4.1 gir1.2-gtk-3.0
fi
# modernizr comes from npm, which Debian packages apart from nodejs.
if wants modernizr && ! command -v npm >/dev/null; then
    export DEBIAN_FRONTEND=noninteractive
    apt-get update -q
    apt-get install -y -q -o DPkg::Lock::Timeout=600 --no-install-recommends npm
fi
runs=${QUILLMERE_BENCH_RUNS:-30}
linux_runs=${QUILLMERE_BENCH_LINUX_RUNS:-15}
soak_calls=${QUILLMERE_SOAK_CALLS:-1000000}
soak_seconds=${QUILLMERE_SOAK_LINUX_SECONDS:-600}
soak_interval=${QUILLMERE_SOAK_LINUX_INTERVAL:-30}
soak_linux_calls=${QUILLMERE_SOAK_LINUX_CALLS:-3000000}
windows=build/bench-windows
native=build/bench-native
linux=build/bench-linux
wine_dir=$windows/bench-wine

# The product's own configuration (MinSizeRel, linked stripped), with no loader built in.
if wants startup || wants soak-windows; then
    cmake --preset windows -B "$windows" -DQUILLMERE_WEBVIEW2_LOADER= >/dev/null
fi
if wants startup; then
    cmake --build "$windows" -j2 --target quillmere quillmere_standalone \
        quillmere_beside_standin minimal_window startup_benchmark
    cmake --preset native -B "$native" -DCMAKE_BUILD_TYPE=Release -DQUILLMERE_TESTS=OFF >/dev/null
    cmake --build "$native" -j2 --target bridge_benchmark
elif wants soak-windows; then
    cmake --build "$windows" -j2 --target quillmere_beside_standin
fi
if wants linux-startup || wants modernizr || wants soak-linux; then
    cmake --preset linux -B "$linux" -DCMAKE_BUILD_TYPE=Release -DQUILLMERE_TESTS=OFF >/dev/null
fi
if wants linux-startup || wants modernizr; then
    cmake --build "$linux" -j2 --target quillmere minimal_webkit
elif wants soak-linux; then
    cmake --build "$linux" -j2 --target quillmere
fi

results=$(mktemp -d)
trap 'cmake/wine-env.sh stop "$wine_dir" >/dev/null 2>&1 || true; rm -rf "$results"' EXIT
windows_path() { echo "Z:$(realpath "$1" | sed 's|/|\\|g')"; }

if wants startup; then
    # Sizes as shipped: strip again in case a configuration left symbols in.
    size_of() {
        x86_64-w64-mingw32-strip -o "$results/stripped.exe" "$1"
        stat -c %s "$results/stripped.exe"
    }
    echo "size_plain=$(size_of "$windows/desktop/quillmere.exe")" >"$results/sizes"
    echo "size_embedded=$(size_of "$windows/desktop/tests/quillmere_standalone.exe")" \
        >>"$results/sizes"
    echo "size_standin=$(stat -c %s "$windows/standin/WebView2Loader.dll")" >>"$results/sizes"

    cmake/wine-env.sh start "$wine_dir" >/dev/null
    echo "Timing start-up: $runs runs of each program, alternating..." >&2
    cmake/wine-run.sh "$wine_dir" "$windows/desktop/tests/startup_benchmark.exe" "$runs" \
        "$(windows_path "$windows/standin/quillmere.exe")" \
        "$(windows_path "$windows/desktop/tests/minimal_window.exe")" \
        "$(windows_path "$results")\\stamps" | tr -d '\r' >"$results/startup"

    echo "Running the bridge benchmark..." >&2
    "$native/bridge/bridge_benchmark" --benchmark_repetitions=5 \
        --benchmark_report_aggregates_only=true --benchmark_out="$results/bridge.json" \
        --benchmark_out_format=json >/dev/null
fi

chromium_version=""
chromium_note=""
# Chromium refuses to run as root with its sandbox on; the table says so when it was off.
chromium_sandbox=""
if [ "$(id -u)" = 0 ]; then
    chromium_sandbox="--no-sandbox"
    chromium_note=" (root: --no-sandbox)"
fi
if wants linux-startup || wants modernizr; then
    chromium_version=$(chromium --version 2>/dev/null | grep -o '[0-9][0-9]*' | head -1 || true)
    # The three programs both Linux runners compare: the shell, the engine alone and Chromium.
    linux_programs=(
        --program "shell=$(realpath "$linux/desktop/quillmere")"
        --program "floor=$(realpath "$linux/desktop/benchmarks/minimal_webkit") {url}"
        --program "chromium=chromium $chromium_sandbox --app={url} \
--user-data-dir={profile}/chromium --no-first-run --no-default-browser-check \
--password-store=basic --window-size=1280,820"
    )
fi
if wants linux-startup; then
    echo "Linux: $linux_runs rounds of first paint and memory, alternating, fresh and kept" \
        "profiles..." >&2
    xvfb-run -a -s "-screen 0 1920x1080x24" python3 desktop/benchmarks/linux/startup_runner.py \
        --runs "$linux_runs" --out "$results/linux.json" "${linux_programs[@]}"
fi

# What a page can count on: modernizr's full build, made with the package's own builder in the
# benchmark's folder (installed there from npm, not kept in the repository), run once in each
# program with a fresh profile; the table goes into docs/benchmarks.md.
if wants modernizr; then
    modernizr=$linux/modernizr
    mkdir -p "$modernizr"
    npm install --prefix "$modernizr" --no-audit --no-fund --no-save modernizr@3.13.1 >/dev/null
    node "$modernizr/node_modules/modernizr/bin/modernizr" \
        -c "$modernizr/node_modules/modernizr/lib/config-all.json" -d "$modernizr/modernizr.js" \
        >/dev/null
    echo "Feature detection: modernizr 3.13.1 in the shell, the floor and Chromium..." >&2
    xvfb-run -a -s "-screen 0 1920x1080x24" python3 desktop/benchmarks/linux/modernizr_runner.py \
        --script "$modernizr/modernizr.js" --out "$results/modernizr.json" "${linux_programs[@]}"
    python3 desktop/benchmarks/linux/modernizr_table.py "$results/modernizr.json" \
        docs/benchmarks.md "Chromium ${chromium_version}${chromium_note}" \
        "$(dpkg-query -W -f='${Version}' libwebkit2gtk-4.1-0)"
fi

# The Windows soak: the stand-in runtime plays a page that makes the calls in bursts of 1000,
# checks that each is settled once and in order, samples the shell's memory between bursts every
# 10 seconds and closes the window at the end (win32/tests/standin/standin_api.hpp). The calls
# go round three kinds that start nothing: a short mailto: address, a call with no argument
# (rejected) and a long address with escapes. Memory figures do not depend on the machine's
# speed, so the soak runs niced; a soak whose report stops growing for two minutes has hung.
if wants soak-windows; then
    python3 - "$results/soak-messages.txt" <<'PY'
import sys
kinds = ['["mailto:x@example.com"]', "[]", '["mailto:' + "a" * 300 + '\\u00e9\\"\\\\\\n"]']
with open(sys.argv[1], "w") as f:
    for params in kinds:
        message = '{"id":{id},"method":"quillmereOpenExternal","params":' + params + "}"
        f.write("s " + message.replace("\\", "\\\\") + "\n")
PY
    cmake/wine-env.sh start "$wine_dir" >/dev/null
    echo "Windows soak: $soak_calls page calls through quillmere.exe under wine..." >&2
    report="$results/soak-windows.txt"
    standin="soak=$(windows_path "$results")\\soak-windows.txt"
    standin+=";messages=$(windows_path "$results")\\soak-messages.txt;soak-calls=$soak_calls"
    standin+=";soak-burst=1000;soak-gap=10;soak-interval=10000;soak-settle=window._rpc[{id}]"
    QUILLMERE_STANDIN="$standin" nice -n 10 cmake/wine-run.sh "$wine_dir" \
        "$windows/standin/quillmere.exe" >"$results/soak-windows.log" 2>&1 &
    soak_pid=$!
    size=-1
    quiet=0
    while kill -0 "$soak_pid" 2>/dev/null; do
        sleep 5
        now=$(stat -c %s "$report" 2>/dev/null || echo 0)
        if [ "$now" = "$size" ]; then quiet=$((quiet + 5)); else quiet=0; fi
        size=$now
        if [ "$quiet" -ge 120 ]; then
            echo "hung: no report for 120 s" >>"$results/soak-windows.log"
            # Ending wine64 would leave the Windows program running: its server ends it.
            cmake/wine-env.sh stop "$wine_dir" >/dev/null 2>&1 || true
            break
        fi
    done
    status=0
    wait "$soak_pid" || status=$?
    echo "$status" >"$results/soak-windows.exit"
fi

# The Linux soak: the real shell, niced like the Windows soak (docs/benchmarks.md). Then the
# fixed count: one page that makes $soak_linux_calls calls without reloading, and the engine
# alone making calls with a result script each (python-gi, Debian's own python3), in the same
# run and as niced, for the calls per second to compare.
if wants soak-linux; then
    echo "Linux soak: ${soak_seconds} s of the shell with a busy page..." >&2
    xvfb-run -a -s "-screen 0 1920x1080x24" nice -n 10 \
        python3 desktop/benchmarks/linux/soak_runner.py \
        --shell "$(realpath "$linux/desktop/quillmere")" --seconds "$soak_seconds" \
        --interval "$soak_interval" --out "$results/soak-linux.json"
    echo "Linux soak: $soak_linux_calls calls on one page of the shell..." >&2
    xvfb-run -a -s "-screen 0 1920x1080x24" nice -n 10 \
        python3 desktop/benchmarks/linux/soak_runner.py \
        --shell "$(realpath "$linux/desktop/quillmere")" --calls "$soak_linux_calls" \
        --seconds 3600 --interval 10 --out "$results/soak-linux-fixed.json"
    echo "Linux: 1000000 calls in the engine alone..." >&2
    xvfb-run -a -s "-screen 0 1920x1080x24" nice -n 10 \
        /usr/bin/python3 desktop/benchmarks/linux/channel_engine.py --mode handler \
        --calls 1000000 --checkpoint 500000 --out "$results/channel-engine.json"
fi

python3 - "$results" "Chromium ${chromium_version} --app${chromium_note}" <<'PY'
import json, os, re, sys
folder = sys.argv[1]
KiB, MiB = 1024.0, 1024.0 * 1024.0
rows, missed, notes = [], 0, []
def row(measure, value, budget="", ok=None):
    global missed
    if ok is False:
        missed += 1
    rows.append((measure, value, budget, "" if ok is None else ("pass" if ok else "MISS")))
def have(name):
    return os.path.exists(f"{folder}/{name}")

def startup_rows():
    values = {}
    for name in ("sizes", "startup"):
        for line in open(f"{folder}/{name}"):
            key, _, value = line.strip().partition("=")
            if key:
                values[key] = float(value)
    bridge = {}
    for b in json.load(open(f"{folder}/bridge.json"))["benchmarks"]:
        if b.get("aggregate_name") == "median":
            bridge[b["run_name"]] = b
    ratio = values["startup_shell_ms"] / values["startup_minimal_ms"]
    row(f"start-up to first navigation (median of {int(values['runs'])})",
        f"{values['startup_shell_ms']:.1f} ms vs minimal {values['startup_minimal_ms']:.1f} ms"
        f" = x{ratio:.2f}", "<= x1.30", ratio <= 1.30)
    row("executable, stripped, no embedded loader", f"{values['size_plain'] / KiB:.1f} KiB",
        "<= 512 KiB", values["size_plain"] <= 512 * KiB)
    row("executable, stripped, stand-in loader embedded",
        f"{values['size_embedded'] / KiB:.1f} KiB (stand-in DLL {values['size_standin'] / KiB:.1f} KiB)")
    extra = values["peak_working_set_shell"] - values["peak_working_set_minimal"]
    row("peak working set at that point",
        f"{values['peak_working_set_shell'] / MiB:.2f} MiB vs minimal"
        f" {values['peak_working_set_minimal'] / MiB:.2f} MiB = +{extra / MiB:.2f} MiB",
        "<= +2 MiB", extra <= 2 * MiB)
    row("peak commit at that point (information)",
        f"{values['peak_commit_shell'] / MiB:.2f} MiB vs minimal"
        f" {values['peak_commit_minimal'] / MiB:.2f} MiB")
    def rate(name):
        return bridge[name]["messages/s"]
    typical = rate("typicalMessage")
    row("handleMessage, typical quillmereOpenExternal", f"{typical:,.0f} messages/s",
        ">= 1,000,000 /s", typical >= 1e6)
    row("handleMessage, typical call in another key order", f"{rate('typicalMessageByReader'):,.0f} messages/s")
    big = bridge["message64KiB"]
    row("handleMessage, 64 KiB call",
        f"{big['messages/s']:,.0f} messages/s ({big['bytes_per_second'] / MiB:,.0f} MiB/s)")
    hostile = bridge["hostileRejectScript64KiB"]
    seconds = hostile["real_time"] * {"ns": 1e-9, "us": 1e-6, "ms": 1e-3, "s": 1.0}[hostile["time_unit"]]
    row("result script for a 64 KiB hostile string",
        f"{seconds * 1e6:,.1f} us each ({hostile['bytes_per_second'] / MiB:,.0f} MiB/s)")

# Linux: medians over the rounds; the ratios are what count, the absolute times vary by machine.
def linux_startup_rows():
    linux = json.load(open(f"{folder}/linux.json"))
    chromium = sys.argv[2]
    rounds = max(m["runs"] + m["failed"] for m in linux["medians"].values())
    for name, m in linux["medians"].items():
        if m["failed"] or not m["runs"]:
            row(f"Linux {name}: runs without a first paint", f"{m['failed']} of {rounds}", "none", False)
    def linux_median(profile, program, key):
        return linux["medians"][f"{profile}/{program}"][key]
    for profile, what in (("fresh", "fresh profile"), ("kept", "kept profile")):
        paint = {p: linux_median(profile, p, "paint_ms") for p in ("shell", "floor", "chromium")}
        pss = {p: linux_median(profile, p, "pss_kib") for p in ("shell", "floor", "chromium")}
        screen = {p: linux_median(profile, p, "screen_ms") for p in ("shell", "floor", "chromium")}
        if None in paint.values() or None in pss.values():
            continue
        row(f"Linux first paint, {what} (median of {rounds})",
            f"shell {paint['shell']:.0f} ms, floor {paint['floor']:.0f} ms,"
            f" {chromium} {paint['chromium']:.0f} ms")
        row(f"Linux same frame seen on the X screen, {what}",
            ", ".join(f"{p} {screen[p]:.0f} ms" if screen[p] else f"{p} -" for p in screen))
        row(f"Linux PSS of the process tree 1 s later, {what}",
            f"shell {pss['shell'] / KiB:.0f} MiB, floor {pss['floor'] / KiB:.0f} MiB,"
            f" {chromium} {pss['chromium'] / KiB:.0f} MiB")
        # With a fresh profile the shell paints first well ahead of the floor, which composites
        # with GL where the shell draws without it (engine_policy); its memory stays below the
        # floor's in both.
        budgets = {"first paint": 0.75 if profile == "fresh" else 1.15, "PSS": 0.80}
        for measure, values in (("first paint", paint), ("PSS", pss)):
            r = values["shell"] / values["floor"]
            budget = budgets[measure]
            row(f"Linux {measure}, {what}: shell / floor", f"x{r:.2f}", f"<= x{budget:.2f}",
                r <= budget)
        r = paint["shell"] / paint["chromium"]
        if profile == "fresh":
            row(f"Linux first paint, {what}: shell / Chromium", f"x{r:.2f}", "<= x0.65", r <= 0.65)
        else:
            row(f"Linux first paint, {what}: shell / Chromium", f"x{r:.2f}")
        r = pss["shell"] / pss["chromium"]
        row(f"Linux PSS, {what}: shell / Chromium", f"x{r:.2f}", "<= x0.50", r <= 0.50)
    if linux.get("runs_with_others_sharing"):
        row("Linux runs with other WebKit or Chromium processes on the machine",
            f"{linux['runs_with_others_sharing']}: their shared pages lower the PSS figures")

def mib(value):
    return f"{value / MiB:.2f} MiB"

# The stand-in's report (standin_api.hpp): one settling script per call, in order, of the two
# kinds the calls make (every third call, having no argument, is rejected); memory after the
# warm-up, the first tenth of the calls, within 1 MiB of where it was.
def windows_soak_rows():
    lines = []
    if have("soak-windows.txt"):
        lines = open(f"{folder}/soak-windows.txt").read().splitlines()
    status = int(open(f"{folder}/soak-windows.exit").read())
    log = [l for l in open(f"{folder}/soak-windows.log").read().splitlines() if l.strip()]
    header = next((l.split()[1:] for l in lines if l.startswith("soak ")), None)
    samples = [tuple(int(x) for x in l.split()[1:]) for l in lines if l.startswith("sample ")]
    errors = [l for l in lines if l.startswith(("error ", "config-error "))]
    outcomes = [l.split(" ", 2)[1:] for l in lines if l.startswith("outcome ")]
    done = next((tuple(int(x) for x in l.split()[1:]) for l in lines if l.startswith("done ")),
                None)
    measure = "Windows soak: page calls through quillmere.exe under wine, settled"
    if not header or not done:
        row(measure, f"did not finish (exit status {status}; {(errors + log + ['no report'])[0]})",
            "each once, in order", False)
        return
    calls, burst = int(header[0]), int(header[1])
    ms, scripts, mismatches = done
    rejected = (calls + 1) // 3
    kinds = {text: int(count) for count, text in outcomes}
    resolves = sum(c for t, c in kinds.items() if ".resolve(null)" in t)
    rejects = sum(c for t, c in kinds.items() if ".reject(" in t)
    ok = (scripts == calls and mismatches == 0 and len(kinds) == 2 and resolves == calls - rejected
          and rejects == rejected and not errors and status == 0 and not log)
    rate = scripts / (ms / 1000.0) if ms else 0.0
    problems = ""
    if not ok:
        problems = (f"; {mismatches} not due, exit status {status}"
                    + (f"; {(errors + log)[0]}" if errors or log else ""))
    row(measure, f"{scripts:,} of {calls:,} in order, {rate:,.0f} calls/s ({resolves:,} resolved,"
        f" {rejects:,} rejected; bursts of {burst:,}){problems}", "each once, in order", ok)
    warm = next((s for s in samples if s[1] >= calls // 10), None)
    last = samples[-1]
    after = [s for s in samples if warm and s[0] >= warm[0]]
    for index, name in ((2, "private bytes"), (3, "working set")):
        measure = f"Windows soak: {name} growth after the first {calls // 10:,} calls"
        if not warm or len(after) < 2:
            row(measure, "too few samples after the warm-up", "<= +1 MiB", False)
            continue
        growth = last[index] - warm[index]
        row(measure, f"{growth / MiB:+.2f} MiB ({mib(warm[index])} at {warm[0] / 1000:.0f} s to"
            f" {mib(last[index])} at {last[0] / 1000:.0f} s; {len(after)} samples, range"
            f" {mib(min(s[index] for s in after))} to {mib(max(s[index] for s in after))})",
            "<= +1 MiB", growth <= MiB)
    notes.append("Windows soak samples (s, calls settled, private MiB, working set MiB): " +
                 ", ".join(f"{s[0] / 1000:.0f} {s[1]} {s[2] / MiB:.2f} {s[3] / MiB:.2f}"
                           for s in samples))

# soak_runner.py's samples: every call settled once and in order, none rejected, every reload
# and pop-up done, no line from the shell; the PSS within 5 MiB after the warm-up, as the trend
# of the samples after it (a least-squares line through them, from its first to its last
# sample), which single samples' ups and downs of a few MiB (when the engine collects garbage)
# do not sway. PSS splits shared pages among every process that maps them, so samples taken
# while other WebKit processes ran are left out of it.
def linux_soak_rows():
    soak = json.load(open(f"{folder}/soak-linux.json"))
    samples = soak["samples"]
    minutes = soak["seconds"] / 60
    measure = f"Linux soak: bridge calls in the real engine, {minutes:g} min"
    shell_lines = [l for l in soak.get("log", [])
                   if re.match(r"\d{4}/\d\d/\d\d \d\d:\d\d:\d\d ", l)]
    if soak.get("error") or len(samples) < 2:
        row(measure, f"did not run through: {soak.get('error', 'too few samples')}",
            "each once, in order", False)
        return
    first, last = samples[0], samples[-1]
    ticks = len(samples) - 1
    rate = (last["calls"] - first["calls"]) / (last["t"] - first["t"])
    stalled(measure, samples)
    ok = (last["disorder"] == 0 and last["lost"] == 0 and last["rejected"] == 0
          and not last["errors"] and last["popups"] == ticks and last["loads"] == ticks + 1
          and soak.get("exit") == 0 and not shell_lines and all(s["quiet"] for s in samples))
    problems = "" if ok else (f"; {last['disorder']} out of order, {last['lost']} lost,"
                              f" {last['rejected']} rejected, exit status {soak.get('exit')}"
                              + (f"; {shell_lines[0]}" if shell_lines else ""))
    row(measure, f"{last['calls']:,} settled in order, {rate:,.0f} calls/s; {last['loads'] - 1}"
        f" reloads, {last['popups']} pop-ups opened and closed{problems}",
        "each once, in order", ok)
    warmup = min(120.0, soak["seconds"] / 5)
    after = [s for s in samples if s["t"] >= warmup]
    alone = [s for s in after if not s["others_sharing"]]
    def trend(chosen, key):
        """The rise of the least-squares line through `chosen` from its first sample to its last,
        in MiB."""
        ts = [s["t"] for s in chosen]
        ys = [s[key] / KiB for s in chosen]
        mean_t, mean_y = sum(ts) / len(ts), sum(ys) / len(ys)
        slope = (sum((t - mean_t) * (y - mean_y) for t, y in zip(ts, ys))
                 / sum((t - mean_t) ** 2 for t in ts))
        return slope * (ts[-1] - ts[0]), ys
    measure = f"Linux soak: PSS of the process tree, growth after {warmup:g} s"
    if len(alone) < 3:
        row(measure, f"too few samples after the warm-up with no other WebKit process about"
            f" ({len(alone)} of {len(after)})", "<= +5 MiB", False)
    else:
        growth, ys = trend(alone, "pss_kib")
        skipped = f"; {len(after) - len(alone)} left out, other WebKit processes about" \
            if len(alone) < len(after) else ""
        row(measure, f"{growth:+.1f} MiB trend over {alone[-1]['t'] - alone[0]['t']:.0f} s"
            f" ({len(alone)} samples: {ys[0]:.1f} MiB first, {ys[-1]:.1f} MiB last, {min(ys):.1f}"
            f" to {max(ys):.1f} MiB{skipped})", "<= +5 MiB", growth <= 5)
    # Anonymous memory is the tree's own whatever else runs: the same trend, for information.
    if len(after) >= 3:
        growth, ys = trend(after, "anon_kib")
        row(f"Linux soak: anonymous part of that PSS, growth after {warmup:g} s",
            f"{growth:+.1f} MiB trend over {after[-1]['t'] - after[0]['t']:.0f} s ({len(after)}"
            f" samples: {ys[0]:.1f} MiB first, {ys[-1]:.1f} MiB last, {min(ys):.1f} to"
            f" {max(ys):.1f} MiB)")
    notes.append("Linux soak samples (s, calls, PSS MiB, anonymous MiB, * other WebKit processes"
                 " about): " + ", ".join(
                     f"{s['t']:.0f} {s['calls']} {s['pss_kib'] / KiB:.1f} {s['anon_kib'] / KiB:.1f}"
                     + ("*" if s["others_sharing"] else "") for s in samples))
    # Which process holds the memory when the tree holds the most: a rise that falls again is
    # the engine's garbage or a backlog, and this says whose.
    top = max(samples, key=lambda s: s["anon_kib"])
    notes.append(f"Linux soak, by process at the sample with the most anonymous memory"
                 f" ({top['t']:.0f} s; name, PSS MiB, anonymous MiB): " + ", ".join(
                     f"{name} {pss / KiB:.1f} {anon / KiB:.1f}"
                     for name, pss, anon in top["processes"] if pss >= KiB))

# A page that stops making calls fails its soak, whatever its memory did: between two samples
# (with the page not done) the count of settled calls must grow.
def stalled(measure, samples):
    for before, after in zip(samples, samples[1:]):
        if after["calls"] <= before["calls"] and not before.get("done"):
            row(f"{measure}: the page kept making calls",
                f"the page stopped making calls: none settled between {before['t']:.0f} s and"
                f" {after['t']:.0f} s ({before['calls']:,} by then)", "calls all the time", False)
            return

def web_process_anon(sample):
    return sum(anon for name, _, anon in sample["processes"] if name.startswith("WebKitWebProces"))

def busy_rate(samples):
    """Calls a second while the page was busy: the rests for the samples left out."""
    busy = sum(b["t"] - a["t"] - b["rest"] for a, b in zip(samples, samples[1:]))
    return (samples[-1]["calls"] - samples[0]["calls"]) / busy if busy > 0 else 0.0

# soak_runner.py --calls: one page, no reloads; its web process's anonymous memory at rest from
# the first sample once a third of the calls are made (the engine's caches for the calls are full
# by then, however fast the machine makes them) to the last may grow by the page's table of
# calls, 8 bytes a call, and no more. Sampled every 10 s: at this machine's rate the page makes
# its calls in well under a minute.
def linux_fixed_rows():
    soak = json.load(open(f"{folder}/soak-linux-fixed.json"))
    samples = soak["samples"]
    measure = f"Linux soak: {soak['calls']:,} calls on one page"
    if soak.get("error") or len(samples) < 3:
        row(measure, f"did not run through: {soak.get('error', 'too few samples')}",
            "all made, in order", False)
        return None
    last = samples[-1]
    ok = (last["calls"] == soak["calls"] and last.get("done") and last["disorder"] == 0
          and last["rejected"] == 0 and soak.get("exit") == 0)
    rate = busy_rate(samples)
    row(measure, f"{last['calls']:,} settled, {last['disorder']} out of order, {last['rejected']}"
        f" rejected, {rate:,.0f} calls/s while busy", "all made, in order", ok)
    stalled(measure, samples)
    after = [s for s in samples if s["calls"] >= soak["calls"] / 3]
    if len(after) < 2:
        row(f"{measure}: web process anonymous memory",
            "too few samples after a third of the calls", "<= 8 bytes a call", False)
        return rate
    a, b = after[0], after[-1]
    grown = (web_process_anon(b) - web_process_anon(a)) * KiB
    calls = b["calls"] - a["calls"]
    per_call = grown / calls if calls else float("inf")
    row(f"{measure}: web process anonymous memory at rest, {a['t']:.0f} s to {b['t']:.0f} s",
        f"{grown / MiB:+.1f} MiB over {calls:,} calls ({per_call:+.1f} bytes a call;"
        f" {web_process_anon(a) / KiB:.1f} to {web_process_anon(b) / KiB:.1f} MiB)",
        "<= 8 bytes a call", per_call <= 8)
    notes.append("Linux one-page soak samples (s, calls, web process anonymous MiB): " +
                 ", ".join(f"{s['t']:.0f} {s['calls']} {web_process_anon(s) / KiB:.1f}"
                           for s in samples))
    shell = lambda s: sum(anon for name, _, anon in s["processes"] if name == "quillmere")
    notes.append("The shell's own anonymous memory at those samples (MiB): " +
                 ", ".join(f"{shell(s) / KiB:.1f}" for s in samples))
    return rate

if have("startup"):
    startup_rows()
if have("linux.json"):
    linux_startup_rows()
if have("soak-windows.exit"):
    windows_soak_rows()
if have("soak-linux.json"):
    linux_soak_rows()
shell_rate = linux_fixed_rows() if have("soak-linux-fixed.json") else None
if have("channel-engine.json"):
    engine = json.load(open(f"{folder}/channel-engine.json"))[0]
    if shell_rate:
        ratio = shell_rate / engine["calls_per_second"]
        row("Linux page calls a second: the shell / the engine alone with a result script a call",
            f"{shell_rate:,.0f} / {engine['calls_per_second']:,.0f} = x{ratio:.2f}", ">= x1.00",
            ratio >= 1.0)
    else:
        row("Linux page calls a second, the engine alone with a result script a call",
            f"{engine['calls_per_second']:,.0f}")
if have("modernizr.json"):
    detected = json.load(open(f"{folder}/modernizr.json"))
    counts = {name: (sum(got.values()), len(got)) if got else None
              for name, got in detected.items()}
    row("Linux modernizr 3.13.1 detects true (docs/benchmarks.md lists the differences)",
        ", ".join(f"{name} {c[0]} of {c[1]}" if c else f"{name} -" for name, c in counts.items()))

widths = [max(len(r[i]) for r in rows + [("measure", "value", "budget", "result")]) for i in range(4)]
line = lambda r: "| " + " | ".join(c.ljust(w) for c, w in zip(r, widths)) + " |"
print(line(("measure", "value", "budget", "result")))
print("|" + "|".join("-" * (w + 2) for w in widths) + "|")
for r in rows:
    print(line(r))
for note in notes:
    print("\n" + note)
print(f"\n{missed} budget(s) missed" if missed else "\nAll budgets met.")
sys.exit(1 if missed else 0)
PY
