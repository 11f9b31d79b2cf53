#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test: unit, contract and desktop end-to-end.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
cd build
ctest --output-on-failure --timeout 600 -j2
