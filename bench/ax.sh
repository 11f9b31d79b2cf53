#!/usr/bin/env bash
# Side by side: a full "ax.list" walk of a GTK fixture (over 2,000 elements) by the helper,
# and the same walk reading the same attributes in Python pyatspi; then "observation.snapshot"
# (the median of calls that find the tree kept, and the first call of a fresh helper).
# Runs on its own private desktop and session bus. Prints medians and the ratio.
#   bench/ax.sh [build-dir] [extra-elements] [gtk3|gtk4]
# gtk3 (the default) walks the C fixture; gtk4 the GTK 4 form fixture with the extra labels.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD=${1:-build}
EXTRA=${2:-2000}
TOOLKIT=${3:-gtk3}
exec dbus-run-session -- bash -c '
set -euo pipefail
BUILD=$1; EXTRA=$2; TOOLKIT=$3
pids=()
cleanup() { for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done; wait 2>/dev/null || true; }
trap cleanup EXIT
fifo=$(mktemp -u); mkfifo "$fifo"
Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp 3>"$fifo" >/dev/null 2>&1 & pids+=($!)
read -r display <"$fifo"; rm -f "$fifo"
export DISPLAY=":$display" GSETTINGS_BACKEND=memory
/usr/libexec/at-spi-bus-launcher --launch-immediately --a11y=1 >/dev/null 2>&1 & pids+=($!)
openbox --sm-disable >/dev/null 2>&1 & pids+=($!)
sleep 1
log=$(mktemp)
if [ "$TOOLKIT" = gtk4 ]; then
  /usr/bin/python3 tests/fixtures/gtk4_form_fixture.py --extra "$EXTRA" --log "$log" >/dev/null 2>&1 & pids+=($!)
  window="Mirvane GTK 4 Form" button="Press Me"
else
  "$BUILD/tests/fixtures/ax_fixture" --elements "$EXTRA" --log "$log" >/dev/null 2>&1 & pids+=($!)
  window="Mirvane Fixture" button="Save"
fi
fixture=$!
for i in $(seq 600); do grep -q ready "$log" 2>/dev/null && break; sleep 0.1; done
/usr/bin/python3 bench/ax_walk.py "$BUILD/MirvaneMacHelper" "$fixture" "$window" "$button"
' bash "$BUILD" "$EXTRA" "$TOOLKIT"
