"""Times the helper's "ax.list" walk and the same walk in pyatspi; then "observation.snapshot".

The pyatspi walk keeps the helper's order and limits: depth-first pre-order from the fixture's
window, at most 25 levels below it and 5000 elements, reading per element the name (the
description only when the name is empty), role, identifier, extents and children."""
import json
import statistics
import subprocess
import sys
import time

import pyatspi

helper_path, fixture_pid = sys.argv[1], int(sys.argv[2])
# The fixture's window title and a button of it, to know when it is on the bus.
window_title = sys.argv[3] if len(sys.argv) > 3 else "Mirvane Fixture"
button = sys.argv[4] if len(sys.argv) > 4 else "Save"
RUNS = 5

helper = subprocess.Popen([helper_path, "serve"], stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
next_id = 0


def call(method, params):
    global next_id
    next_id += 1
    helper.stdin.write(json.dumps({"jsonrpc": "2.0", "id": next_id, "method": method, "params": params}) + "\n")
    helper.stdin.flush()
    return json.loads(helper.stdout.readline())


# Wait until the fixture is on the accessibility bus.
for _ in range(100):
    if call("ax.find", {"pid": fixture_pid, "name": button, "matchMode": "exact"}).get("result", {}).get("elements"):
        break
    time.sleep(0.1)


def helper_walk():
    start = time.perf_counter()
    response = call("ax.list", {"pid": fixture_pid, "maxResults": 200})
    if "result" not in response:
        sys.exit(f"ax.list failed: {response}")
    result = response["result"]
    return time.perf_counter() - start, result["total"]


def pyatspi_walk():
    start = time.perf_counter()
    app = next(a for a in pyatspi.Registry.getDesktop(0) if a and a.get_process_id() == fixture_pid)
    root = next(w for w in app if w.name == window_title)
    count = 0

    def visit(element, depth):
        nonlocal count
        if depth > 25 or count >= 5000:
            return
        name = element.name or element.description
        role = element.getRoleName()
        ident = element.accessibleId
        try:
            extents = element.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
        except NotImplementedError:
            extents = None
        count += 1
        for child in element:
            visit(child, depth + 1)

    visit(root, 0)
    return time.perf_counter() - start, count


def median(fn):
    times, counts = [], set()
    for _ in range(RUNS):
        t, n = fn()
        times.append(t)
        counts.add(n)
    return statistics.median(times), counts


h, hn = median(helper_walk)
p, pn = median(pyatspi_walk)
print(f"elements walked: helper {sorted(hn)}, pyatspi {sorted(pn)}")
print(f"ax.list full walk: helper {h * 1000:.0f} ms, pyatspi {p * 1000:.0f} ms, ratio {p / h:.2f}x")

snaps = []
for _ in range(21):
    start = time.perf_counter()
    call("observation.snapshot", {})
    snaps.append(time.perf_counter() - start)
snap = statistics.median(snaps) * 1000
print(f"observation.snapshot: median {snap:.1f} ms (goal < 10 ms: {'met' if snap < 10 else 'missed'})")
helper.stdin.close()
helper.wait()

# The first snapshot of a helper started afresh, which has no tree of the application kept yet.
# Several fresh helpers, one after the other, each answering one snapshot: their median.
firsts = []
for _ in range(3):
    cold = subprocess.Popen([helper_path, "serve"], stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
    start = time.perf_counter()
    cold.stdin.write(json.dumps({"jsonrpc": "2.0", "id": 1, "method": "observation.snapshot", "params": {}}) + "\n")
    cold.stdin.flush()
    cold.stdout.readline()
    firsts.append((time.perf_counter() - start) * 1000)
    cold.stdin.close()
    cold.wait()
first = statistics.median(firsts)
print(f"observation.snapshot, first call of a fresh helper: median {first:.1f} ms of {', '.join(f'{t:.0f}' for t in firsts)} "
      f"(goal < 100 ms: {'met' if first < 100 else 'missed'})")
