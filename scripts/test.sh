#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test: unit, contract, desktop end-to-end and
# the Debian package's contents.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh test
cd build
ctest --output-on-failure --timeout 600 -j2
