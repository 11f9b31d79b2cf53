#!/usr/bin/env bash
# "window.list" through the running helper against one `wmctrl -lpG` run, 40 windows open on a
# private Xvfb desktop, under openbox and under xfwm4 with its compositor (or the managers named
# after the run count); reports both medians and their ratio (goal: helper <= 1/20 of wmctrl).
set -euo pipefail
cd "$(dirname "$0")/.."
cmake --build build --target bench_windows >/dev/null
runs=${1:-200}
shift || true
managers=("$@")
[ ${#managers[@]} -gt 0 ] || managers=(openbox xfwm4)
build/bench/bench_windows "$runs" "${managers[@]}"
