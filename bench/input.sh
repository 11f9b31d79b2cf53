#!/usr/bin/env bash
# Pointer moves side by side with xdotool, on a private Xvfb so that no real desktop is disturbed:
#  - 2,000 instant moves ("mouse.move" with smooth false) through one running helper, one at a
#    time (a request, its answer, the next: goal at least 2x), against the same 2,000 moves
#    chained in one xdotool process, in ROUNDS rounds that alternate the two (default 7): where
#    the scheduler puts the client, the helper and Xvfb on few cores moves single runs a lot, so
#    the medians of the rounds are reported. Two clients drive the helper: a C one, which costs
#    next to nothing itself, and a Python one, as a scripting parent would;
#  - the same moves pipelined, and the real duration of an automatic eased move over 1000 points
#    against its planned 450 ms.
# Reports rates and ratios.
set -euo pipefail
cd "$(dirname "$0")/.."
moves=${1:-2000}
rounds=${ROUNDS:-7}
cmake --build build --target MirvaneMacHelper lockstep_client >/dev/null

fifo=$(mktemp -u)
mkfifo "$fifo"
Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp 3>"$fifo" >/dev/null 2>&1 &
xvfb=$!
trap 'kill $xvfb 2>/dev/null || true; wait 2>/dev/null || true' EXIT
read -r display <"$fifo"
rm -f "$fifo"
export DISPLAY=":$display"

# The same path for all: a zigzag over the screen.
args=()
for ((i = 0; i < moves; i++)); do args+=(mousemove $((100 + (i * 37) % 1700)) $((100 + (i * 53) % 900))); done
xdo_rates=() c_rates=()
for ((r = 0; r < rounds; r++)); do
  start=$(date +%s.%N)
  xdotool "${args[@]}"
  end=$(date +%s.%N)
  xdo_rates+=("$(awk -v n="$moves" -v s="$start" -v e="$end" 'BEGIN { printf "%.0f", n / (e - s) }')")
  c_rates+=("$(build/bench/lockstep_client "$moves" build/MirvaneMacHelper serve)")
done

/usr/bin/python3 - "$moves" "$rounds" "${xdo_rates[*]}" "${c_rates[*]}" <<'PY'
import json, statistics, subprocess, sys, threading, time
moves, rounds = int(sys.argv[1]), int(sys.argv[2])
xdo_rates = [float(r) for r in sys.argv[3].split()]
c_rates = [float(r) for r in sys.argv[4].split()]
helper = subprocess.Popen(["build/MirvaneMacHelper", "serve"], stdin=subprocess.PIPE, stdout=subprocess.PIPE)

def line(i, method, params):
    return (json.dumps({"jsonrpc": "2.0", "id": i, "method": method, "params": params}, separators=(",", ":")) + "\n").encode()

def pipelined(data, count):
    # Writes from a second thread, so that neither side's pipe fills while the other waits.
    writer = threading.Thread(target=lambda: (helper.stdin.write(data), helper.stdin.flush()))
    t0 = time.perf_counter()
    writer.start()
    for _ in range(count):
        assert helper.stdout.readline()
    writer.join()
    return count / (time.perf_counter() - t0)

def move(i):
    return line(i, "mouse.move", {"x": 100 + (i * 37) % 1700, "y": 100 + (i * 53) % 900, "smooth": False})

# Warm up: the X connection opens on the first move.
helper.stdin.write(move(0)); helper.stdin.flush(); helper.stdout.readline()

batched = pipelined(b"".join(move(i) for i in range(1, moves + 1)), moves)

def lockstep():
    t0 = time.perf_counter()
    for i in range(1, moves + 1):
        helper.stdin.write(move(i)); helper.stdin.flush()
        helper.stdout.readline()
    return moves / (time.perf_counter() - t0)

py_rates = [lockstep() for _ in range(rounds)]

# The floor that one-byte reads put under any request of this length: "hello" lines padded to the
# same size (the padding is an ignored member).
pad = len(move(moves)) - len(line(0, "hello", {}))
hello = (json.dumps({"jsonrpc": "2.0", "id": 1, "method": "hello", "params": {}, "p": "x" * max(0, pad - 7)},
                    separators=(",", ":")) + "\n").encode()
floor = pipelined(hello * moves, moves)

# Eased move over 1000 points: planned 450 ms (28 steps of 16071 us, then the final event).
helper.stdin.write(line(1, "mouse.move", {"x": 100, "y": 500, "smooth": False})); helper.stdin.flush(); helper.stdout.readline()
samples = []
for _ in range(5):
    for target in (1100, 100):
        t0 = time.perf_counter()
        helper.stdin.write(line(2, "mouse.move", {"x": target, "y": 500})); helper.stdin.flush()
        helper.stdout.readline()
        samples.append((time.perf_counter() - t0) * 1000)
helper.stdin.close(); helper.wait()

samples.sort()
median = samples[len(samples) // 2]
xdo_rate = statistics.median(xdo_rates)

def verdict(rates):
    ratio = statistics.median(rates) / xdo_rate
    return (f"median {statistics.median(rates):.0f} moves/s (range {min(rates):.0f}-{max(rates):.0f}), "
            f"ratio to xdotool's median {ratio:.2f} (goal >= 2: {'met' if ratio >= 2 else 'missed'})")

print(f"xdotool:           {moves} chained moves, median {xdo_rate:.0f} moves/s "
      f"(range {min(xdo_rates):.0f}-{max(xdo_rates):.0f}) over {rounds} rounds")
print(f"helper one by one, C client:      {verdict(c_rates)}")
print(f"helper one by one, Python client: {verdict(py_rates)}")
print(f"helper pipelined:  {batched:.0f} moves/s, ratio to xdotool {batched / xdo_rate:.2f}")
print(f"same-length hello: {floor:.0f} lines/s (the read floor), moves reach {batched / floor:.2f} of it")
off = (median / 450 - 1) * 100
print(f"eased move over 1000 points: median {median:.1f} ms of planned 450 ms "
      f"({off:+.1f} %, goal within 5 %: {'met' if abs(off) <= 5 else 'missed'}), range {samples[0]:.1f}-{samples[-1]:.1f} ms")
PY
