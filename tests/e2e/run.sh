#!/usr/bin/env bash
# Runs the real-window scenarios: a private X server (Xvfb) and a D-Bus session with the
# accessibility bus, the scenarios driven by the system Python with pyatspi and xdotool.
#     tests/e2e/run.sh [BUILD_DIR] [SCENARIO ...]
set -euo pipefail
cd "$(dirname "$0")/../.."
build=${1:-build}
shift || true

mkdir -p "$build/e2e"
displayfile=$(mktemp)
Xvfb -displayfd 3 -screen 0 1280x1024x24 -br -nolisten tcp 3>"$displayfile" >"$build/e2e/xvfb.log" 2>&1 &
xvfb=$!
trap 'kill $xvfb 2>/dev/null || true; rm -f "$displayfile"' EXIT
# shellcheck source=../support/waituntil.sh
. tests/support/waituntil.sh
display_named() { [ -s "$displayfile" ] || { kill -0 $xvfb 2>/dev/null && return 1; return 2; }; }
wait_until 60 display_named || { echo "e2e: Xvfb did not start" >&2; exit 1; }
export DISPLAY=":$(head -1 "$displayfile")"
display_answers() { xdpyinfo >/dev/null 2>&1; }
wait_until 60 display_answers || { echo "e2e: Xvfb does not answer on $DISPLAY" >&2; exit 1; }
export NO_AT_BRIDGE=0 QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1
# The session bus starts the accessibility bus on first use (at-spi2-core's D-Bus service).
dbus-run-session -- /usr/bin/python3 tests/e2e/runner.py "$build" "$@"
