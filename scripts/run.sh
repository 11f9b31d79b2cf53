#!/usr/bin/env bash
# Builds the helper if needed, then serves JSON-RPC on standard input and output; its arguments
# are the helper's own (`run.sh mcp` serves MCP), `serve` when there are none. With an X display it
# drives that desktop; without one it starts a private virtual desktop and stops it on exit.
# Everything but the helper's answers goes to standard error: standard output is the protocol.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh run 1>&2

if [ -z "${DISPLAY:-}" ]; then
  source scripts/private-desktop.sh
  start_private_desktop
  trap stop_private_desktop EXIT
  trap "exit 130" INT TERM HUP
fi
build/MirvaneMacHelper "$@"
