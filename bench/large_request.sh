#!/usr/bin/env bash
# A 20 MB request ("clipboard.setText" with 20 MB of text) through one running helper on a private
# Xvfb: the time from the first byte written to the answer (goal: under 3 s), then the same text
# read back with "clipboard.getText" to show it arrived whole. Ends by itself (LIMIT seconds).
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

call(b'{"jsonrpc":"2.0","id":0,"method":"clipboard.getText"}\n')  # opens the display
size = mb * 1024 * 1024
text = ("0123456789 abcdefghijklmnopqrstuvwxyz \u00e9\u4e2d " * (size // 40 + 1)).encode()[:size].decode("utf-8", "ignore")
line = (json.dumps({"jsonrpc": "2.0", "id": 1, "method": "clipboard.setText", "params": {"text": text}},
                   ensure_ascii=False) + "\n").encode()
answer, seconds = call(line)
verdict = "met" if seconds < 3 and "result" in answer else "missed"
print(f"clipboard.setText with a {len(line) / 1e6:.1f} MB line: answered in {seconds:.2f} s (goal < 3 s: {verdict}), "
      f"answer {json.dumps(answer)[:120]}")
answer, seconds = call(b'{"jsonrpc":"2.0","id":2,"method":"clipboard.getText"}\n')
same = answer.get("result", {}).get("text") == text
print(f"clipboard.getText: {seconds:.2f} s, text {'identical' if same else 'DIFFERENT'}")
helper.stdin.close()
helper.wait(timeout=30)
PY
