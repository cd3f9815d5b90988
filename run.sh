#!/usr/bin/env bash
# Installs what is missing, builds, and starts Kelvora on the demo video (made once, in build/demo/).
#     ./run.sh                 the desktop program on the demo video
#     ./run.sh FILE            the desktop program on a video or a saved project (.vp)
#     ./run.sh --OPTION ...    the batch tool with these arguments, as before the desktop program
#     ./run.sh --batch ARGS    the batch tool (see build/bin/kelvora-analyse --help)
# Without a display ($DISPLAY and $WAYLAND_DISPLAY empty) the desktop program cannot show a window:
# the batch analysis of the demo video (or of FILE) runs instead.
set -euo pipefail
cd "$(dirname "$0")"
./setup.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build -j "$(nproc)"

if [ "${1:-}" = "--batch" ]; then
  shift
  exec build/bin/kelvora-analyse "$@"
fi
first=${1:-}
if [ $# -gt 1 ] || [ "${first:0:1}" = "-" ]; then
  exec build/bin/kelvora-analyse "$@"
fi
demo=build/demo/kelvora-demo.avi
if [ ! -f "$demo" ]; then
  mkdir -p build/demo
  echo "Making the demo video $demo (a hand trembling at 5.5 Hz, 20 s at 25 fps) ..."
  build/bin/kelvora-demovideo "$demo"
fi
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "No display (\$DISPLAY and \$WAYLAND_DISPLAY are empty), so the desktop program cannot open"
  if [ $# -eq 1 ]; then
    echo "its window. Running the batch analysis of $1 instead:"
    exec build/bin/kelvora-analyse "$1"
  fi
  echo "its window. Running the batch analysis of the demo video instead:"
  exec build/bin/kelvora-analyse --bitmap build/demo/kelvora-demo-summary.bmp "$demo"
fi
echo "Starting Kelvora on ${1:-$demo}: click the trembling hand, press F5, and save the results"
echo "from the File menu when the summary page appears."
exec build/bin/kelvora "${1:-$demo}"
