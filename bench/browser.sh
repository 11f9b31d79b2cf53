#!/usr/bin/env bash
# Side by side: "browser.getPageStructure" and "browser.getText" through the helper, and the same
# structure JavaScript through Playwright's page.evaluate and Playwright's innerText('body')
# (playwright-core from npm, driving the same Debian Chromium over CDP), on a page of 500
# interactive elements and on big pages of 20,000 and 50,000 elements. Runs on its own private
# desktop.
#   bench/browser.sh [build-dir] [rounds] [element counts, default "500 20000 50000"]
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$PWD
BUILD=$(realpath "${1:-build}")
ROUNDS=${2:-100}
COUNTS=${3:-500 20000 50000}
cmake --build "$BUILD" --target MirvaneMacHelper page_structure_js >/dev/null
PW_DIR=${MIRVANE_PLAYWRIGHT_DIR:-$HOME/.cache/mirvane-bench/playwright}
if [ ! -d "$PW_DIR/node_modules/playwright-core" ]; then
  mkdir -p "$PW_DIR"
  npm install --prefix "$PW_DIR" --no-audit --no-fund playwright-core@1 >/dev/null
fi
work=$(mktemp -d)
pids=()
cleanup() { for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done; wait 2>/dev/null || true; rm -rf "$work"; }
trap cleanup EXIT

# The pages: 500 buttons and links with short texts; big pages of paragraphs, each holding a
# text, a link and a button (three elements a row).
{
  echo '<!doctype html><html><head><meta charset="utf-8"><title>Five hundred controls</title></head><body>'
  for i in $(seq 0 249); do echo "<button onclick=\"this.dataset.hit=1\">Button $i</button> <a href=\"#l$i\">Link $i</a><br>"; done
  echo '</body></html>'
} >"$work/page500.html"
for count in $COUNTS; do
  [ "$count" = 500 ] && continue
  awk -v rows=$((count / 3)) 'BEGIN {
    print "<!doctype html><html><head><meta charset=\"utf-8\"><title>Big page</title></head><body>"
    for (i = 0; i < rows; i++) printf "<p>Paragraph %d of the big page <a href=\"#l%d\">Link %d</a> <button>Button %d</button></p>\n", i, i, i, i
    print "</body></html>" }' >"$work/page$count.html"
done
(cd "$work" && exec /usr/bin/python3 -m http.server 0 --bind 127.0.0.1 >"$work/http.log" 2>&1) & pids+=($!)
for i in $(seq 100); do grep -q "port" "$work/http.log" 2>/dev/null && break; sleep 0.05; done
http_port=$(grep -o 'port [0-9]*' "$work/http.log" | head -1 | cut -d' ' -f2)

fifo="$work/fifo"; mkfifo "$fifo"
Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp 3>"$fifo" >/dev/null 2>&1 & pids+=($!)
read -r display <"$fifo"
export DISPLAY=":$display"
openbox --sm-disable >/dev/null 2>&1 & pids+=($!)
/usr/bin/chromium --no-sandbox --disable-gpu --disable-quic --no-first-run --disable-background-networking \
  --disable-component-update --disable-sync --user-data-dir="$work/profile" --remote-debugging-port=0 \
  --window-size=1400,1000 about:blank >/dev/null 2>&1 & pids+=($!)
for i in $(seq 200); do [ -s "$work/profile/DevToolsActivePort" ] && break; sleep 0.05; done
devtools_port=$(head -1 "$work/profile/DevToolsActivePort")
sleep 1

"$BUILD/bench/page_structure_js" 0 500 >"$work/structure.js"
echo "machine: $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | xargs), $(nproc) cores, load $(cut -d' ' -f1-3 /proc/loadavg)"
for count in $COUNTS; do
  echo "== page of $count elements"
  node "$ROOT/bench/browser_structure.mjs" "$BUILD/MirvaneMacHelper" "$PW_DIR" "$devtools_port" \
    "http://127.0.0.1:$http_port/page$count.html" "$work/structure.js" "$ROUNDS"
done
