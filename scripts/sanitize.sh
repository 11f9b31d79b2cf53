#!/usr/bin/env bash
# Sanitizer runs, each in a build folder of its own; any sanitizer report fails the run.
#   asan: AddressSanitizer + UndefinedBehaviorSanitizer (leaks included) over the unit and backend
#         tests, then a hostile load through every method of the helper on a private desktop.
#   tsan: ThreadSanitizer over the unit and backend tests, then over the helper's own threads (the clipboard
#         owner, the window and monitor watches, the accessibility event watches, the PNG strips,
#         the MCP input reader, the stop signal that ends its input) under a load that keeps them busy.
#   scripts/sanitize.sh [asan|tsan|all]   (default all; see docs/sanitizers.md)
#   scripts/sanitize.sh load [helper]     (the hostile load alone, on a helper already built)
#   scripts/sanitize.sh threads [helper] [fixture]  (the thread load alone, on a ThreadSanitizer build)
set -euo pipefail
cd "$(dirname "$0")/.."
what=${1:-all}
export CCACHE_BASEDIR="$PWD" CCACHE_NOHASHDIR=1  # the shared cache gives objects back to every worktree
logs=$(mktemp -d)
# Reports go to files of their own (stderr of the helper is also the keeper's and the children's).
failed=0

configure_and_build() {  # folder, sanitizer flags, targets...
  local folder=$1 flags=$2
  shift 2
  cmake -S . -B "$folder" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER_LAUNCHER=ccache \
    -DCMAKE_C_COMPILER_LAUNCHER=ccache "-DCMAKE_CXX_FLAGS=$flags -fno-omit-frame-pointer" \
    "-DCMAKE_C_FLAGS=$flags -fno-omit-frame-pointer" "-DCMAKE_EXE_LINKER_FLAGS=$flags" >/dev/null
  cmake --build "$folder" --target "$@"
}

# Fails the run when a sanitizer wrote a report into the log files named `prefix`*.
check_reports() {  # prefix, what ran
  local found
  found=$(ls "$1".* 2>/dev/null || true)
  if [ -n "$found" ]; then
    echo "sanitizer reports from $2:" >&2
    cat $found >&2
    failed=1
  else
    echo "$2: no sanitizer report"
  fi
}

# Every method the helper has (from its own MCP tool list, plus hello), each called with every
# hostile value for each of its parameters in turn: extreme and wrong-typed numbers, empty, long,
# NUL-bearing and special-file strings, wrong types; then raw hostile lines. Every request must be
# answered and the helper must still answer hello at the end. Paths stay inside a scratch folder.
hostile_load() {  # helper binary
  local scratch
  scratch=$(mktemp -d)
  mkfifo "$scratch/fifo"
  /usr/bin/python3 - "$1" "$scratch" <<'PY'
import json, os, subprocess, sys
helper, scratch = sys.argv[1], sys.argv[2]
def tools():
    p = subprocess.run([helper, "mcp"], capture_output=True, text=True, input="\n".join(json.dumps(m) for m in [
        {"jsonrpc": "2.0", "id": 1, "method": "initialize",
       "params": {"protocolVersion": "2025-03-26", "capabilities": {}, "clientInfo": {"name": "load", "version": "1"}}},
        {"jsonrpc": "2.0", "method": "notifications/initialized"},
        {"jsonrpc": "2.0", "id": 2, "method": "tools/list"}]) + "\n", timeout=60)
    return json.loads(p.stdout.strip().splitlines()[-1])["result"]["tools"]
def method_of(tool):  # mouse_get_position -> mouse.getPosition
    first, second, *rest = tool.split("_")
    return first + "." + second + "".join(w.capitalize() for w in rest)
paths = [scratch + "/out.png", scratch + "/made/for/it/x.mov", scratch + "/fifo", "/dev/zero", "/dev/null",
         scratch + "/../" + os.path.basename(scratch) + "/rel.png", "", "a\u0000b", scratch + "/" + "é" * 200]
strings = ["", "x", "a\u0000b", "\ud7ff" * 10, "é" * 3000, "x" * 200000, "javascript:alert(1)", "file:///etc/shadow",
           "../../../../etc/passwd", "%s%n%x", "\u202e\u0301"]
def values(name, schema):
    kind = schema.get("type")
    timed = any(w in name.lower() for w in ("ms", "duration", "attempts", "wait", "timeout", "delay"))
    if "enum" in schema:
        return schema["enum"] + ["bogus", 7]
    if kind == "integer":
        big = [] if timed else [2**31, -2**31 - 1, 2**63 - 1, -2**63]
        return [0, -1, 1.5, "12", None, 10**30] + big
    if kind == "number":
        return [0, -1e308, 1e308, "1", None]
    if kind == "boolean":
        return [True, False, "yes", 0]
    if kind == "string":
        return paths if "path" in name.lower() else strings
    return [[], {}, [[[[]]]], "x"]
methods = [(method_of(t["name"]), t["inputSchema"].get("properties", {})) for t in tools()] + [("hello", {})]
assert len(methods) == 59, f"{len(methods)} methods"
p = subprocess.Popen([helper, "serve"], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                     env=dict(os.environ, TMPDIR=scratch))  # default captures and movies stay in the scratch folder
sent = 0
def ask(line):
    global sent
    sent += 1
    p.stdin.write(line.encode("utf-8", "surrogatepass") + b"\n"); p.stdin.flush()
    answer = p.stdout.readline()
    if not answer: sys.exit(f"the helper ended after {line[:200]!r}")
    return answer
for method, properties in methods:
    if method in ("app.launch", "record.start"):
        properties = {k: v for k, v in properties.items() if k != "query"}  # launches nothing at random
    ask(json.dumps({"jsonrpc": "2.0", "id": sent, "method": method, "params": {}}))
    for name, schema in properties.items():
        for value in values(name, schema):
            if method == "app.launch" and isinstance(value, str): continue
            ask(json.dumps({"jsonrpc": "2.0", "id": sent, "method": method, "params": {name: value}}))
    ask(json.dumps({"jsonrpc": "2.0", "id": sent, "method": method, "params": "not an object"}))
ask(json.dumps({"jsonrpc": "2.0", "id": sent, "method": "record.stop"}))
for line in ["[" * 100000 + "]" * 100000, '{"method":"hello","id":1' + "9" * 400 + "}", '{"method":"hello","id":1e400}',
             '{"method":"mouse.move","id":1,"params":{"x":1e400}}', '{"method":"hello","id":"\\ud800"}', "not json",
             '{"method":"hello","id":"' + "x" * 5_000_000 + '"}', '{"method":"hello","id":[1,{"a":2}]}']:
    ask(line)
assert json.loads(ask('{"jsonrpc":"2.0","id":"last","method":"hello"}'))["result"]["name"] == "MirvaneMacHelper"
p.stdin.close()
if p.wait(timeout=60) != 0: sys.exit(f"the helper exited with {p.returncode}")
print(f"hostile load: {sent} requests over {len(methods)} methods, each answered")
PY
  rm -rf "$scratch"
}

thread_load() {  # helper binary (built with ThreadSanitizer), accessibility fixture
  # The fixture is ours only to be read through the accessibility bus: what it reports of GTK
  # is not the helper's.
  env -u TSAN_OPTIONS /usr/bin/python3 - "$1" "$2" "$TSAN_OPTIONS" <<'PY'
import json, os, signal, subprocess, sys, time
helper_path, fixture_path, tsan = sys.argv[1:4]
env = dict(os.environ, TSAN_OPTIONS=tsan)
p = subprocess.Popen([helper_path, "serve"], stdin=subprocess.PIPE, stdout=subprocess.PIPE, env=env)
def call(method, params=None, i=[0]):
    i[0] += 1
    p.stdin.write((json.dumps({"jsonrpc": "2.0", "id": i[0], "method": method, "params": params or {}}) + "\n").encode())
    p.stdin.flush()
    answer = p.stdout.readline()
    if not answer: sys.exit("the helper ended")
    return json.loads(answer)
# An application on the accessibility bus whose tree changes while the helper follows it.
app = subprocess.Popen([fixture_path, "--title", "Thread Load"], stderr=subprocess.DEVNULL)
for _ in range(100):
    if call("ax.find", {"pid": app.pid, "name": "Save", "matchMode": "exact"}).get("result", {}).get("elements"): break
    time.sleep(0.2)
else:
    sys.exit("the fixture never showed on the accessibility bus")
xterms = []
for i in range(60):
    call("clipboard.setText", {"text": f"thread load {i} " + "x" * (i * 5000)})  # the clipboard thread serves it
    subprocess.run(["xclip", "-o", "-selection", "clipboard"], stdout=subprocess.DEVNULL, timeout=20)
    call("clipboard.getText")
    call("window.list")                                     # the window watch
    call("display.list")                                    # the monitor watch
    if i % 10 == 0:
        subprocess.run(["xrandr", "--fb", f"{1800 + i}x1000"], stderr=subprocess.DEVNULL)
        xterms.append(subprocess.Popen(["xmessage", f"window {i}"]))
    if i % 3 == 0:                                          # the accessibility event watches
        app.send_signal(signal.SIGUSR1)
        call("ax.list", {"pid": app.pid})
        call("ax.type", {"pid": app.pid, "automationId": "emptyField", "text": f"{i}"})
    call("capture.screen")                                  # PNG strips
for x in xterms: x.kill()
# A stop signal ends the input while the watches and the clipboard thread still run.
call("clipboard.setText", {"text": "held while stopping"})
p.send_signal(signal.SIGTERM)
if p.wait(timeout=60) != 0: sys.exit(f"the helper exited with {p.returncode}")

# The MCP front end reads its input on a thread of its own while a tool runs: pings are answered
# and a cancellation reaches the running call.
m = subprocess.Popen([helper_path, "mcp"], stdin=subprocess.PIPE, stdout=subprocess.PIPE, env=env)
def send(message):
    m.stdin.write((json.dumps(message) + "\n").encode()); m.stdin.flush()
send({"jsonrpc": "2.0", "id": 0, "method": "initialize",
      "params": {"protocolVersion": "2025-03-26", "capabilities": {}, "clientInfo": {"name": "load", "version": "1"}}})
send({"jsonrpc": "2.0", "method": "notifications/initialized"})
for round in range(10):
    send({"jsonrpc": "2.0", "id": f"move{round}", "method": "tools/call",
          "params": {"name": "mouse_move", "arguments": {"x": 100 + round * 50, "y": 300, "durationMs": 400}}})
    for k in range(5): send({"jsonrpc": "2.0", "id": f"ping{round}.{k}", "method": "ping"})
    if round % 2:
        send({"jsonrpc": "2.0", "method": "notifications/cancelled", "params": {"requestId": f"move{round}"}})
m.stdin.close()
answered = {json.loads(line).get("id") for line in m.stdout}
missing = [f"ping{r}.{k}" for r in range(10) for k in range(5) if f"ping{r}.{k}" not in answered]
if missing: sys.exit(f"pings not answered: {missing}")
if m.wait(timeout=60) != 0: sys.exit(f"the MCP helper exited with {m.returncode}")
app.kill()
print("thread load: 60 rounds of serve and 10 of MCP, every request answered")
PY
}

with_private_desktop() {  # command...
  (
    source scripts/private-desktop.sh
    unset DISPLAY DBUS_SESSION_BUS_ADDRESS
    start_private_desktop
    trap stop_private_desktop EXIT
    "$@"
  )
}

if [ "$what" = load ]; then  # the hostile load alone, on a helper already built
  with_private_desktop hostile_load "$(realpath "${2:-build/MirvaneMacHelper}")"
fi

# What is reported inside system libraries is suppressed there (each entry says why); a report
# with a frame of the helper's own code on top stays a fault.
tsan_options="log_path=$logs/tsan:second_deadlock_stack=1:suppressions=$PWD/scripts/tsan.supp"
if [ "$what" = threads ]; then  # the thread load alone, on a helper built with ThreadSanitizer
  export TSAN_OPTIONS=$tsan_options
  with_private_desktop thread_load "$(realpath "${2:-build-tsan/MirvaneMacHelper}")" \
    "$(realpath "${3:-build-tsan/tests/fixtures/ax_fixture}")"
  check_reports "$logs/tsan" "thread load"
fi

if [ "$what" = asan ] || [ "$what" = all ]; then
  configure_and_build build-asan "-fsanitize=address,undefined -fno-sanitize-recover=undefined" \
    unit_tests backend_tests MirvaneMacHelper mirvane-clipboard-keeper mirvane-browser-keeper
  export ASAN_OPTIONS="detect_leaks=1:log_path=$logs/asan"
  export UBSAN_OPTIONS="print_stacktrace=1:log_path=$logs/asan"
  build-asan/tests/unit_tests --gtest_brief=1
  build-asan/tests/backend_tests --gtest_brief=1
  check_reports "$logs/asan" "unit and backend tests"
  with_private_desktop hostile_load "$PWD/build-asan/MirvaneMacHelper"
  check_reports "$logs/asan" "hostile load"
  unset ASAN_OPTIONS UBSAN_OPTIONS
fi

if [ "$what" = tsan ] || [ "$what" = all ]; then
  began=$SECONDS
  configure_and_build build-tsan "-fsanitize=thread" unit_tests backend_tests MirvaneMacHelper \
    mirvane-clipboard-keeper mirvane-browser-keeper ax_fixture
  echo "tsan build: $(( (SECONDS - began) / 60 )) min"
  export TSAN_OPTIONS=$tsan_options
  build-tsan/tests/unit_tests --gtest_brief=1
  build-tsan/tests/backend_tests --gtest_brief=1
  check_reports "$logs/tsan" "unit and backend tests"
  began=$SECONDS
  with_private_desktop thread_load "$PWD/build-tsan/MirvaneMacHelper" "$PWD/build-tsan/tests/fixtures/ax_fixture"
  echo "thread load: $(( SECONDS - began )) s"
  check_reports "$logs/tsan" "thread load"
  unset TSAN_OPTIONS
fi

rm -rf "$logs"
exit $failed
