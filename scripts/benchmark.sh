#!/usr/bin/env bash
# Measures what the shell itself costs and prints one table against its budgets: start-up and
# peak memory of quillmere.exe under wine (beside the stand-in runtime, which answers at once)
# against a minimal window program of ours, the executable's stripped size, and the page bridge's
# throughput natively; and on Linux, first paint and memory of the GTK shell against its engine
# floor (one WebKitGTK view in a window) and Chromium's app mode, under Xvfb. A benchmark, not a
# test: it builds optimised configurations in folders of its own, installs Debian's chromium,
# and exits 1 when a budget is missed.
#   scripts/benchmark.sh            (QUILLMERE_BENCH_RUNS=<n> sets the start-up runs, default 30;
#                                    QUILLMERE_BENCH_LINUX_RUNS=<n> the Linux rounds, default 15)
set -eu
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
# Chromium is only the benchmark's yardstick, so only the benchmark installs it.
if ! dpkg-query -W -f='${Status}' chromium 2>/dev/null | grep -q "install ok installed"; then
    export DEBIAN_FRONTEND=noninteractive
    apt-get update -q
    apt-get install -y -q -o DPkg::Lock::Timeout=600 --no-install-recommends chromium
fi
runs=${QUILLMERE_BENCH_RUNS:-30}
linux_runs=${QUILLMERE_BENCH_LINUX_RUNS:-15}
windows=build/bench-windows
native=build/bench-native
linux=build/bench-linux
wine_dir=$windows/bench-wine

# The product's own configuration (MinSizeRel, linked stripped), with no loader built in.
cmake --preset windows -B "$windows" -DQUILLMERE_WEBVIEW2_LOADER= >/dev/null
cmake --build "$windows" -j2 --target quillmere quillmere_standalone quillmere_beside_standin \
    minimal_window startup_benchmark
cmake --preset native -B "$native" -DCMAKE_BUILD_TYPE=Release -DQUILLMERE_TESTS=OFF >/dev/null
cmake --build "$native" -j2 --target bridge_benchmark
cmake --preset linux -B "$linux" -DCMAKE_BUILD_TYPE=Release -DQUILLMERE_TESTS=OFF >/dev/null
cmake --build "$linux" -j2 --target quillmere minimal_webkit

results=$(mktemp -d)
trap 'cmake/wine-env.sh stop "$wine_dir" >/dev/null 2>&1 || true; rm -rf "$results"' EXIT

# Sizes as shipped: strip again in case a configuration left symbols in.
size_of() {
    x86_64-w64-mingw32-strip -o "$results/stripped.exe" "$1"
    stat -c %s "$results/stripped.exe"
}
echo "size_plain=$(size_of "$windows/desktop/quillmere.exe")" >"$results/sizes"
echo "size_embedded=$(size_of "$windows/desktop/tests/quillmere_standalone.exe")" >>"$results/sizes"
echo "size_standin=$(stat -c %s "$windows/standin/WebView2Loader.dll")" >>"$results/sizes"

windows_path() { echo "Z:$(realpath "$1" | sed 's|/|\\|g')"; }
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

# Chromium refuses to run as root with its sandbox on; the table says so when it was off.
chromium_sandbox=""
chromium_note=""
if [ "$(id -u)" = 0 ]; then
    chromium_sandbox="--no-sandbox"
    chromium_note=" (root: --no-sandbox)"
fi
echo "Linux: $linux_runs rounds of first paint and memory, alternating, fresh and kept profiles..." >&2
xvfb-run -a -s "-screen 0 1920x1080x24" python3 desktop/benchmarks/linux/startup_runner.py \
    --runs "$linux_runs" --out "$results/linux.json" \
    --program "shell=$(realpath "$linux/desktop/quillmere")" \
    --program "floor=$(realpath "$linux/desktop/benchmarks/minimal_webkit") {url}" \
    --program "chromium=chromium $chromium_sandbox --app={url} --user-data-dir={profile}/chromium \
--no-first-run --no-default-browser-check --password-store=basic --window-size=1280,820"
chromium_version=$(chromium --version 2>/dev/null | grep -o '[0-9][0-9]*' | head -1 || true)

python3 - "$results" "Chromium ${chromium_version} --app${chromium_note}" <<'PY'
import json, sys
folder = sys.argv[1]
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

KiB, MiB = 1024.0, 1024.0 * 1024.0
rows, missed = [], 0
def row(measure, value, budget="", ok=None):
    global missed
    if ok is False:
        missed += 1
    rows.append((measure, value, budget, "" if ok is None else ("pass" if ok else "MISS")))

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
    for measure, values in (("first paint", paint), ("PSS", pss)):
        r = values["shell"] / values["floor"]
        row(f"Linux {measure}, {what}: shell / floor", f"x{r:.2f}", "<= x1.15", r <= 1.15)
    r = paint["shell"] / paint["chromium"]
    if profile == "fresh":
        row(f"Linux first paint, {what}: shell / Chromium", f"x{r:.2f}", "<= x0.70", r <= 0.70)
    else:
        row(f"Linux first paint, {what}: shell / Chromium", f"x{r:.2f}")
    r = pss["shell"] / pss["chromium"]
    row(f"Linux PSS, {what}: shell / Chromium", f"x{r:.2f}", "<= x0.50", r <= 0.50)
if linux.get("runs_with_others_sharing"):
    row("Linux runs with other WebKit or Chromium processes on the machine",
        f"{linux['runs_with_others_sharing']}: their shared pages lower the PSS figures")

widths = [max(len(r[i]) for r in rows + [("measure", "value", "budget", "result")]) for i in range(4)]
line = lambda r: "| " + " | ".join(c.ljust(w) for c, w in zip(r, widths)) + " |"
print(line(("measure", "value", "budget", "result")))
print("|" + "|".join("-" * (w + 2) for w in widths) + "|")
for r in rows:
    print(line(r))
print(f"\n{missed} budget(s) missed" if missed else "\nAll budgets met.")
sys.exit(1 if missed else 0)
PY
