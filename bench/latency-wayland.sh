#!/usr/bin/env bash
# The Wayland rows of the latency table: one running helper on a private headless sway (the Wayland
# backend), p50 and p95 of N calls, beside the Wayland tools a user would run for the same job
# (grim for a capture, wtype for a key, swaymsg for focus). sway refuses to run as root: as root it
# runs as the unprivileged user the desktop tests make (mirvane-sway).
#   bench/latency-wayland.sh [build-dir]        (N=20 calls each)
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD=$(realpath "${1:-build}")
export N=${N:-20}
cmake --build "$BUILD" --target MirvaneMacHelper wayland_input_fixture >/dev/null
work=$(mktemp -d)
pids=()
cleanup() { for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done; wait 2>/dev/null || true; rm -rf "$work"; }
trap cleanup EXIT
runas=()
if [ "$(id -u)" -eq 0 ]; then
  id mirvane-sway >/dev/null 2>&1 || useradd --system --no-create-home --shell /usr/sbin/nologin mirvane-sway
  chown mirvane-sway "$work"
  runas=(setpriv --reuid="$(id -u mirvane-sway)" --regid="$(id -g mirvane-sway)" --clear-groups --)
fi
chmod 700 "$work"
printf 'xwayland disable\ndefault_border none\noutput HEADLESS-1 resolution 1280x720 position 0 0\n' >"$work/config"
chmod 644 "$work/config"
env -u WAYLAND_DISPLAY -u DISPLAY XDG_RUNTIME_DIR="$work" HOME="$work" WLR_BACKENDS=headless \
  WLR_LIBINPUT_NO_DEVICES=1 WLR_RENDERER=pixman "${runas[@]}" sway -c "$work/config" >/dev/null 2>&1 & pids+=($!)
for i in $(seq 100); do ls "$work"/sway-ipc.* >/dev/null 2>&1 && ls "$work"/wayland-? >/dev/null 2>&1 && break; sleep 0.1; done
export XDG_RUNTIME_DIR=$work WAYLAND_DISPLAY=$(basename "$(ls "$work"/wayland-? | head -1)") SWAYSOCK=$(ls "$work"/sway-ipc.* | head -1)
export GDK_BACKEND=wayland TMPDIR=$work
unset DISPLAY
dbus-run-session -- bash -c '
  /usr/libexec/at-spi-bus-launcher --launch-immediately --a11y=1 >/dev/null 2>&1 &
  "$1/tests/fixtures/wayland_input_fixture" "Latency Fixture" >"$2/fixture.log" 2>/dev/null &
  "$1/tests/fixtures/wayland_input_fixture" "Latency Fixture 2" >"$2/fixture2.log" 2>/dev/null &
  for i in $(seq 100); do grep -q ready "$2/fixture.log" 2>/dev/null && grep -q ready "$2/fixture2.log" 2>/dev/null && break; sleep 0.1; done
  /usr/bin/python3 - "$1/MirvaneMacHelper" "$2" <<"PY"
import json, os, statistics, subprocess, sys, time
helper, work = sys.argv[1], sys.argv[2]
n = int(os.environ["N"])
p = subprocess.Popen([helper, "serve"], stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
def call(method, params):
    t = time.perf_counter()
    p.stdin.write(json.dumps({"jsonrpc": "2.0", "id": 1, "method": method, "params": params}) + "\n")
    p.stdin.flush()
    answer = json.loads(p.stdout.readline())
    if "result" not in answer: sys.exit(f"{method}: {answer}")
    return time.perf_counter() - t
def tool(argv):
    t = time.perf_counter()
    subprocess.run(argv, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=True)
    return time.perf_counter() - t
def row(name, samples, peer_name=None, peer=None):
    ms = lambda s: statistics.median(s) * 1000
    p95 = lambda s: sorted(s)[max(0, int(len(s) * 0.95) - 1)] * 1000
    line = f"| {name} | {ms(samples):.1f} | {p95(samples):.1f} |"
    if peer: line += f" {peer_name} {ms(peer):.1f} | {ms(peer) / ms(samples):.1f}x |"
    else: line += " | |"
    print(line)
call("display.list", {})
print("| Wayland call | p50 ms | p95 ms | peer p50 ms | ratio |")
print("|---|---|---|---|---|")
region = {"left": 0, "top": 0, "width": 1280, "height": 720, "outputPath": work + "/h.png"}
row("capture.region 1280x720", [call("capture.region", region) for _ in range(n)],
    "grim", [tool(["grim", "-g", "0,0 1280x720", work + "/g.png"]) for _ in range(n)])
row("keyboard.press a", [call("keyboard.press", {"key": "a"}) for _ in range(n)],
    "wtype", [tool(["wtype", "a"]) for _ in range(n)])
row("mouse.click", [call("mouse.click", {"x": 600, "y": 600}) for _ in range(n)])
row("window.list", [call("window.list", {}) for _ in range(n)])
# Focus alternates between the two windows; the helper also checks that the window came to the
# front, swaymsg only asks.
p.stdin.write(json.dumps({"jsonrpc": "2.0", "id": 2, "method": "window.list", "params": {}}) + "\n")
p.stdin.flush()
handles = [w["handle"] for w in json.loads(p.stdout.readline())["result"]["windows"]]
row("window.focus (verified)", [call("window.focus", {"handle": handles[i % 2]}) for i in range(n)],
    "swaymsg focus", [tool(["swaymsg", f"[con_id={handles[i % 2]}] focus"]) for i in range(n)])
row("display.list", [call("display.list", {}) for _ in range(n)])
p.stdin.close()
p.wait()
PY
' _ "$BUILD" "$work"
