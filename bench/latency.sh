#!/usr/bin/env bash
# The published latency table: one representative call of every method family through one
# running helper (p50 and p95 of N calls), next to the tool a user would otherwise run for the
# same job (xdotool, wmctrl, scrot, convert, tesseract, pyatspi, Playwright), on a private desktop
# with real clients: the GTK fixture, a second window, Chromium on a local page. Ends by itself:
# every call is bounded, and the whole run stops after LIMIT seconds (default 1200).
#   bench/latency.sh [build-dir]        (N=20 calls per family, N_OCR=5 for text recognition)
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD=$(realpath "${1:-build}")
export N=${N:-20} N_OCR=${N_OCR:-5}
LIMIT=${LIMIT:-1200}
cmake --build "$BUILD" --target MirvaneMacHelper ax_fixture page_structure_js >/dev/null
PW_DIR=${MIRVANE_PLAYWRIGHT_DIR:-$HOME/.cache/mirvane-bench/playwright}
if [ ! -d "$PW_DIR/node_modules/playwright-core" ]; then
  mkdir -p "$PW_DIR"
  npm install --prefix "$PW_DIR" --no-audit --no-fund playwright-core@1 >/dev/null
fi
exec timeout --kill-after=10 "$LIMIT" dbus-run-session -- bash -c '
set -euo pipefail
BUILD=$1 PW_DIR=$2
work=$(mktemp -d)
pids=()
cleanup() { for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done; wait 2>/dev/null || true; rm -rf "$work"; }
trap cleanup EXIT
fifo=$work/fifo; mkfifo "$fifo"
Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp 3>"$fifo" >/dev/null 2>&1 & pids+=($!)
read -r display <"$fifo"
export DISPLAY=":$display" GSETTINGS_BACKEND=memory TMPDIR=$work
/usr/libexec/at-spi-bus-launcher --launch-immediately --a11y=1 >/dev/null 2>&1 & pids+=($!)
openbox --sm-disable >/dev/null 2>&1 & pids+=($!)
# The window manager is up once it answers; under load that takes more than a second.
for i in $(seq 200); do wmctrl -m >/dev/null 2>&1 && break; sleep 0.05; done
sleep 0.2

# A page with text and 100 controls, served on loopback.
{
  echo "<!doctype html><html><head><meta charset=\"utf-8\"><title>Latency page</title></head><body><h1>Latency page</h1>"
  for i in $(seq 0 49); do
    echo "<p>Paragraph $i of the page, with a few words to read.</p><button onclick=\"this.dataset.hit=1\">Button $i</button> <a href=\"#l$i\">Link $i</a>"
  done
  echo "</body></html>"
} >"$work/page.html"
(cd "$work" && exec /usr/bin/python3 -m http.server 0 --bind 127.0.0.1 >"$work/http.log" 2>&1) & pids+=($!)
for i in $(seq 100); do grep -q "port" "$work/http.log" 2>/dev/null && break; sleep 0.05; done
http_port=$(grep -o "port [0-9]*" "$work/http.log" | head -1 | cut -d" " -f2)

log=$work/fixture.log
"$BUILD/tests/fixtures/ax_fixture" --log "$log" --title "Mirvane Fixture" >/dev/null 2>&1 & pids+=($!)
fixture=$!
xmessage -geometry 300x120+1500+700 -title "Second window" "second" >/dev/null 2>&1 & pids+=($!)
for i in $(seq 100); do grep -q ready "$log" 2>/dev/null && break; sleep 0.1; done

/usr/bin/python3 bench/latency.py "$BUILD/MirvaneMacHelper" "$fixture" "$work" >"$work/rows.jsonl"

/usr/bin/chromium --no-sandbox --disable-gpu --disable-quic --no-first-run --disable-background-networking \
  --disable-component-update --disable-sync --user-data-dir="$work/profile" --remote-debugging-port=0 \
  --window-size=1400,1000 about:blank >/dev/null 2>&1 & pids+=($!)
for i in $(seq 200); do [ -s "$work/profile/DevToolsActivePort" ] && break; sleep 0.05; done
devtools_port=$(head -1 "$work/profile/DevToolsActivePort")
"$BUILD/bench/page_structure_js" 0 500 >"$work/structure.js"
node bench/latency_browser.mjs "$BUILD/MirvaneMacHelper" "$PW_DIR" "$devtools_port" \
  "http://127.0.0.1:$http_port/page.html" "$work/structure.js" "$N" >>"$work/rows.jsonl"

/usr/bin/python3 bench/latency_table.py "$work/rows.jsonl"
' bash "$BUILD" "$PW_DIR"
