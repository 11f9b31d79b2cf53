#!/usr/bin/env bash
# Sends the hostile lines (100,000 nested brackets, a 50 MB line, a 400-digit number, lone
# surrogates) to one helper and reports each answer and the resident memory before and after.
set -euo pipefail
cd "$(dirname "$0")/.."
cmake --build build --target MirvaneMacHelper >/dev/null
/usr/bin/python3 - <<'PY'
import json, subprocess, os
p = subprocess.Popen(["build/MirvaneMacHelper", "serve"], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                     env={k: v for k, v in os.environ.items() if k != "DISPLAY"})
def rss():
    with open(f"/proc/{p.pid}/status") as f:
        return next(int(l.split()[1]) for l in f if l.startswith("VmRSS")) / 1024
def ask(line):
    p.stdin.write(line.encode() + b"\n"); p.stdin.flush()
    return json.loads(p.stdout.readline())
ask('{"method":"hello","id":0}')
print(f"idle RSS {rss():.1f} MB")
cases = {
    "100k brackets": "[" * 100000 + "]" * 100000,
    "50 MB line": '{"method":"hello","id":"' + "x" * (50 << 20) + '"}',
    "400 digits": '{"method":"hello","id":' + "9" * 400 + "}",
    "lone surrogate": '{"method":"hello","id":"\\ud800"}',
}
for name, line in cases.items():
    answer = ask(line)
    shown = answer.get("error", {}).get("message") or ("result, id of %d bytes" % len(json.dumps(answer.get("id"))))
    print(f"{name}: {shown}; RSS after {rss():.1f} MB")
p.stdin.close(); p.wait()
PY
