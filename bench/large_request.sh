#!/usr/bin/env bash
# A 20 MB request ("clipboard.setText" with 20 MB of text) through one running helper on a private
# Xvfb: the time from the first byte written to the answer (goal: under 3 s), and the helper's peak
# memory for it in copies of the line (its peak resident size over what it held just before, divided
# by the line's length; goal: about one), then the same text read back with "clipboard.getText" to
# show it arrived whole. Ends by itself (LIMIT seconds).
#   bench/large_request.sh [build-dir] [megabytes]
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD=$(realpath "${1:-build}")
MB=${2:-20}
cmake --build "$BUILD" --target MirvaneMacHelper >/dev/null
fifo=$(mktemp -u)
mkfifo "$fifo"
Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp 3>"$fifo" >/dev/null 2>&1 &
xvfb=$!
trap 'kill $xvfb 2>/dev/null || true; wait 2>/dev/null || true' EXIT
read -r display <"$fifo"
rm -f "$fifo"
export DISPLAY=":$display"
timeout --kill-after=10 "${LIMIT:-300}" /usr/bin/python3 - "$BUILD/MirvaneMacHelper" "$MB" <<'PY'
import json, subprocess, sys, threading, time
helper_path, mb = sys.argv[1], int(sys.argv[2])
helper = subprocess.Popen([helper_path, "serve"], stdin=subprocess.PIPE, stdout=subprocess.PIPE)

def call(line):
    start = time.perf_counter()
    # Written from a second thread, so that neither side waits on a full pipe.
    writer = threading.Thread(target=lambda: (helper.stdin.write(line), helper.stdin.flush()))
    writer.start()
    answer = json.loads(helper.stdout.readline())
    writer.join()
    return answer, time.perf_counter() - start

def resident(field):  # kB, from the kernel's account of the helper
    with open(f"/proc/{helper.pid}/status") as status:
        return next(int(l.split()[1]) for l in status if l.startswith(field + ":"))

def reset_peak():  # the kernel's peak for the helper starts again from what it holds now
    global before
    with open(f"/proc/{helper.pid}/clear_refs", "w") as clear:
        clear.write("5")
    before = resident("VmRSS")

call(b'{"jsonrpc":"2.0","id":0,"method":"clipboard.getText"}\n')  # opens the display
size = mb * 1024 * 1024
text = ("0123456789 abcdefghijklmnopqrstuvwxyz \u00e9\u4e2d " * (size // 40 + 1)).encode()[:size].decode("utf-8", "ignore")
def request(method):
    return (json.dumps({"jsonrpc": "2.0", "id": 1, "method": method, "params": {"text": text}},
                       ensure_ascii=False) + "\n").encode()
def copies():  # the peak so far over what was held before, in lines
    return (resident("VmHWM") - before) * 1024 / len(line)
# Reading and parsing alone: "hello" ignores the text. First as a member of the request itself,
# where the ordinary parser reads it (the id's level is kept as written), then inside its params.
line = (json.dumps({"jsonrpc": "2.0", "id": 1, "method": "hello", "text": text}, ensure_ascii=False) + "\n").encode()
reset_peak()
call(line)
print(f"reading and parsing a {len(line) / 1e6:.1f} MB line, text at the top level: peak {copies():.2f} copies of the line")
line = request("hello")
reset_peak()
call(line)
print(f"reading and parsing a {len(line) / 1e6:.1f} MB line, text in params: peak {copies():.2f} copies of the line "
      "(goal: about 1)")
line = request("clipboard.setText")
reset_peak()
answer, seconds = call(line)
verdict = "met" if seconds < 3 and "result" in answer else "missed"
print(f"clipboard.setText with a {len(line) / 1e6:.1f} MB line: answered in {seconds:.2f} s (goal < 3 s: {verdict}), "
      f"peak {copies():.2f} copies of the line (the clipboard keeps its own), answer {json.dumps(answer)[:120]}")
answer, seconds = call(b'{"jsonrpc":"2.0","id":2,"method":"clipboard.getText"}\n')
same = answer.get("result", {}).get("text") == text
print(f"clipboard.getText: {seconds:.2f} s, text {'identical' if same else 'DIFFERENT'}")
helper.stdin.close()
helper.wait(timeout=30)
PY
