#!/usr/bin/env bash
# Pipes 200,000 "hello" lines through the helper and, in the same run, through the minimal C
# reference (one byte per read, a fixed answer in two writes): what reading a byte per call costs.
# Reports both rates, their ratio (goal: the helper at least 4x the reference), and the helper's
# peak resident memory (goal: under 16 MB).
set -euo pipefail
cd "$(dirname "$0")/.."
lines=${1:-200000}
cmake --build build --target MirvaneMacHelper rpc_reference >/dev/null
input=$(mktemp)
trap 'rm -f "$input"' EXIT
awk -v n="$lines" 'BEGIN { for (i = 0; i < n; i++) print "{\"jsonrpc\":\"2.0\",\"method\":\"hello\",\"id\":1}" }' >"$input"

measure() {  # prints: seconds peak_kb; the lines come through a pipe, as from the helper's parent
  local out
  out=$( { cat "$input" | /usr/bin/time -f '%e %M' "$@" >/dev/null; } 2>&1 | tail -1)
  echo "$out"
}
read -r ref_s ref_kb < <(measure build/bench/rpc_reference)
read -r hlp_s hlp_kb < <(DISPLAY= measure build/MirvaneMacHelper serve)
awk -v n="$lines" -v rs="$ref_s" -v hs="$hlp_s" -v hk="$hlp_kb" 'BEGIN {
  rr = n / rs; hr = n / hs;
  printf "reference: %d lines in %.2f s = %.0f lines/s\n", n, rs, rr;
  printf "helper:    %d lines in %.2f s = %.0f lines/s, peak RSS %.1f MB\n", n, hs, hr, hk / 1024;
  printf "ratio helper/reference: %.2f (goal >= 4: %s), memory goal < 16 MB: %s\n", hr / rr, (hr >= 4 * rr ? "met" : "missed"), (hk < 16384 ? "met" : "missed");
}'
