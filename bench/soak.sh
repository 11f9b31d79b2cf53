#!/usr/bin/env bash
# Soak: 20,000 mixed requests (moves, captures, window lists, element searches on a GTK dialog,
# clipboard, snapshots, bad input) to one helper on a private desktop. Prints the helper's
# memory, descriptors, threads and children after a warm-up, half-way and at the end: they should
# stay flat. Beside the resident size it prints the bytes the helper's allocator holds in use
# (malloc_stats, called through gdb when it is installed): resident memory that rises while the
# bytes in use stay flat is the allocator's, not a growing structure of the helper.
#   bench/soak.sh [requests]   (default 20000)
set -euo pipefail
cd "$(dirname "$0")/.."
requests=${1:-20000}
cmake --build build --target MirvaneMacHelper mirvane-clipboard-keeper ax_fixture >/dev/null
source scripts/private-desktop.sh
unset DISPLAY DBUS_SESSION_BUS_ADDRESS
start_private_desktop
export GSETTINGS_BACKEND=memory
build/tests/fixtures/ax_fixture --title "Soak Dialog" >/dev/null 2>&1 &
fixture=$!
trap 'kill $fixture 2>/dev/null || true; stop_private_desktop' EXIT
out=$(mktemp -d)
/usr/bin/python3 - "$requests" "$fixture" "$out" <<'PY'
import json, os, subprocess, sys, time
requests, fixture, out = int(sys.argv[1]), int(sys.argv[2]), sys.argv[3]
stats = out + ".stderr"  # beside the captures' folder, which is cleared as it fills
p = subprocess.Popen(["build/MirvaneMacHelper", "serve"], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                     stderr=open(stats, "w"))
next_id = 0
def ask(line):
    p.stdin.write(line.encode() + b"\n"); p.stdin.flush()
    answer = p.stdout.readline()
    if not answer: sys.exit("the helper ended")
    return json.loads(answer)
def call(method, params=None):
    global next_id
    next_id += 1
    return ask(json.dumps({"jsonrpc": "2.0", "id": next_id, "method": method, "params": params or {}}))
def figures():
    status = dict(l.split(":", 1) for l in open(f"/proc/{p.pid}/status"))
    children = sum(1 for d in os.listdir("/proc") if d.isdigit() and _ppid(d) == p.pid)
    return {"rss_kb": int(status["VmRSS"].split()[0]), "in_use_kb": in_use_kb(),
            "fds": len(os.listdir(f"/proc/{p.pid}/fd")), "threads": int(status["Threads"]), "children": children}
def in_use_kb():  # the allocator's own total of bytes in use, all arenas and mmapped blocks
    try:
        subprocess.run(["gdb", "-p", str(p.pid), "-batch", "-ex", "call (void)malloc_stats()"],
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=120)
    except (OSError, subprocess.TimeoutExpired):
        return -1
    totals = [l for l in open(stats) if l.startswith("in use bytes")]
    return int(totals[-1].split("=")[1]) // 1024 if totals else -1
def _ppid(d):
    try: return int(open(f"/proc/{d}/stat").read().rsplit(")", 1)[1].split()[1])
    except Exception: return -1
for _ in range(100):  # the fixture's window and accessibility tree are there
    if call("window.get", {"title": "Soak Dialog"}).get("result"): break
    time.sleep(0.2)
n = 0
def mix(i):
    k = i % 12
    if k == 0: return call("mouse.move", {"x": 100 + i % 500, "y": 100 + i % 300, "smooth": False})
    if k == 1: return call("capture.region", {"left": i % 300, "top": 50, "width": 200, "height": 150,
                                              "outputPath": f"{out}/c{i % 50}-{i}.png"})
    if k == 2: return call("window.list")
    if k == 3: return call("ax.find", {"pid": fixture, "name": "save"})
    if k == 4: return call("clipboard.setText", {"text": f"soak {i} — 한글"})
    if k == 5: return call("clipboard.getText")
    if k == 6: return call("observation.snapshot", {"pid": fixture})
    if k == 7: return ask("this is not json")
    if k == 8: return call("no.such.method")
    if k == 9: return call("mouse.move", {"x": "left"})
    if k == 10: return call("ax.list", {"pid": fixture, "controlType": "button", "limit": 5})
    return call("capture.screen") if i % 120 == 11 else call("display.list")
errors = {}
def run(count, start):
    for i in range(start, start + count):
        a = mix(i)
        if "error" in a:
            errors[a["error"]["message"][:60]] = errors.get(a["error"]["message"][:60], 0) + 1
        if i % 500 == 0:
            for f in os.listdir(out): os.unlink(os.path.join(out, f))  # captures are ours to clear
warm = 240
run(warm, 0)
before = figures(); t0 = time.time()
half = (requests - warm) // 2
run(half, warm)
middle = figures()
run(requests - warm - half, warm + half)
after = figures(); took = time.time() - t0
for f in os.listdir(out): os.unlink(os.path.join(out, f))
os.rmdir(out)
os.unlink(stats)
print(f"{requests} requests ({requests - warm} measured) in {took:.0f} s")
for key in before:
    print(f"{key:>9}: before {before[key]:>8}  half-way {middle[key]:>8}  after {after[key]:>8}")
for key in ("rss_kb", "in_use_kb"):
    first, second = (middle[key] - before[key]) * 1024 / half, (after[key] - middle[key]) * 1024 / (requests - warm - half)
    print(f"{key:>9}: {first:+.1f} bytes per request in the first half, {second:+.1f} in the second")
print("error answers by message:", json.dumps(errors, ensure_ascii=False, indent=1))
p.stdin.close(); p.wait()
PY
