#!/usr/bin/env bash
# Runs the MCP end-to-end tests on a private desktop of their own (the one scripts/run.sh makes).
# Usage: run-on-private-desktop.sh <path of MirvaneMacHelper>
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
# Nothing of the caller's desktop or session bus: the tests must not touch the user's windows.
unset DISPLAY DBUS_SESSION_BUS_ADDRESS
source "$here/../../scripts/private-desktop.sh"
start_private_desktop 2>/dev/null
trap stop_private_desktop EXIT
node "$here/helper.test.mjs" "$1"
