#!/usr/bin/env bash
# Installs what is missing, builds, and runs Kelvora. Until the desktop program exists this runs the
# batch analysis: with no arguments on the demo video (made once, in build/demo/), otherwise with
# the arguments given (see build/bin/kelvora-analyse --help).
set -euo pipefail
cd "$(dirname "$0")"
./setup.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build -j "$(nproc)"

if [ $# -gt 0 ]; then
  exec build/bin/kelvora-analyse "$@"
fi
demo=build/demo/kelvora-demo.avi
if [ ! -f "$demo" ]; then
  mkdir -p build/demo
  echo "Making the demo video $demo (a hand trembling at 5.5 Hz, 20 s at 25 fps) ..."
  build/bin/kelvora-demovideo "$demo"
fi
echo "Analysing $demo:"
exec build/bin/kelvora-analyse --bitmap build/demo/kelvora-demo-summary.bmp "$demo"
