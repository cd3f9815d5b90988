#!/usr/bin/env bash
# Checks the installation: the desktop entry and the AppStream metadata validate, `cmake --install`
# lays out the program folder, CPack builds the .deb, and the package unpacked into a scratch root
# with `dpkg -x` runs the batch tool on a demo video and starts the desktop program from its own
# folder (offscreen, until its main window is up).
#     tests/install/check.sh [BUILD_DIR]
set -euo pipefail
cd "$(dirname "$0")/../.."
build=${1:-build}
resources=resources/analysis

desktop-file-validate "$resources/com.vornlab.Kelvora.desktop"
appstreamcli validate --no-net "$resources/com.vornlab.Kelvora.metainfo.xml"

scratch="$build/install-check"
rm -rf "$scratch"
mkdir -p "$scratch"
DESTDIR="$PWD/$scratch/tree" cmake --install "$build" --prefix /usr >/dev/null
for f in usr/bin/kelvora usr/lib/kelvora/kelvora usr/lib/kelvora/traceserver \
         usr/lib/kelvora/GUICoreRC.rcc usr/lib/kelvora/VideoPCRC.rcc usr/lib/kelvora/default.up \
         usr/lib/kelvora/help/index.html usr/share/applications/com.vornlab.Kelvora.desktop \
         usr/share/icons/hicolor/scalable/apps/kelvora.svg \
         usr/share/metainfo/com.vornlab.Kelvora.metainfo.xml; do
  [ -e "$scratch/tree/$f" ] || { echo "install: $f is missing" >&2; exit 1; }
done

(cd "$build" && cpack -G DEB -B "$PWD/../$scratch/package" >/dev/null)
deb=$(ls "$scratch"/package/kelvora_*.deb)
[ "$(dpkg-deb --field "$deb" Package)" = kelvora ] || { echo "install: $deb is not the kelvora package" >&2; exit 1; }
dpkg -x "$deb" "$scratch/root"
root="$PWD/$scratch/root"

"$build/bin/kelvora-demovideo" --width 160 --height 120 --seconds 6 "$scratch/demo.avi" >/dev/null
"$root/usr/bin/kelvora-analyse" --text "$scratch/result.txt" "$scratch/demo.avi" >/dev/null
[ "$(grep -c "" "$scratch/result.txt")" -eq 2 ] || { echo "install: no results from the package" >&2; exit 1; }

# The desktop program starts from the package's folder and reaches its main loop.
export XDG_CONFIG_HOME="$PWD/$scratch/config" KELVORA_TRACE_SERVER= QT_QPA_PLATFORM=offscreen
"$root/usr/bin/kelvora" "$scratch/demo.avi" >"$scratch/kelvora.out" 2>&1 &
pid=$!
trace="$root/usr/lib/kelvora/trace-Kelvora.csv"
# shellcheck source=../support/waituntil.sh
. tests/support/waituntil.sh
reached_loop() {
  grep -q "from the command line" "$trace" 2>/dev/null && return 0
  kill -0 $pid 2>/dev/null && return 1
  return 2
}
started=0
wait_until 60 reached_loop && started=1
kill $pid 2>/dev/null || true
wait $pid 2>/dev/null || true
[ $started -eq 1 ] || { echo "install: the packaged program did not start" >&2; cat "$scratch/kelvora.out" >&2; exit 1; }
echo "install: the package installs and runs"
