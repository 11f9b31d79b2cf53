#!/usr/bin/env bash
# Fuzzes the line handler with libFuzzer for a bounded time (default 120 s). Not part of CI.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-120}
cmake -S . -B build-fuzz -G Ninja -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DMIRVANE_FUZZ=ON >/dev/null
cmake --build build-fuzz --target fuzz_line_handler
mkdir -p build-fuzz/corpus
cp bench/fuzz_seeds/* build-fuzz/corpus/ 2>/dev/null || true
build-fuzz/tests/fuzz_line_handler build-fuzz/corpus -max_total_time="$seconds" -max_len=4096 -rss_limit_mb=4096
