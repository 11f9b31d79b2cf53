#!/usr/bin/env bash
# "window.list" through the running helper against one `wmctrl -lpG` run, 40 windows open on a
# private Xvfb desktop; reports both medians and their ratio (goal: helper <= 1/20 of wmctrl).
set -euo pipefail
cd "$(dirname "$0")/.."
cmake --build build --target bench_windows >/dev/null
build/bench/bench_windows "${1:-200}"
