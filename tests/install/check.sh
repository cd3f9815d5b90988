#!/usr/bin/env bash
# Checks the installation: the desktop entry and the AppStream metadata validate, `cmake --install`
# lays out the program folder, CPack builds the .deb, and the package unpacked into a scratch root
# with `dpkg -x` runs the batch tool on a demo video and starts the desktop program from its own
# folder (offscreen, until its main window is up), once as unpacked and once as a user who may not
# write the program folder, whose trace log goes to the user's state folder.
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

# Programs and libraries find their own libraries through $ORIGIN only: an empty entry in a search
# path would make the loader look in the folder the program was started from.
for f in "$build"/bin/* "$scratch"/tree/usr/lib/kelvora/*; do
  [ -f "$f" ] && [ "$(head -c4 "$f" | od -An -c | tr -d ' ')" = '177ELF' ] || continue
  path=$(readelf -d "$f" | sed -n 's/.*(RUNPATH).*\[\(.*\)\]/\1/p; s/.*(RPATH).*\[\(.*\)\]/\1/p')
  [ -n "$path" ] || continue
  case ":$path:" in
    *::*) echo "install: $f searches the current folder for libraries (\"$path\")" >&2; exit 1 ;;
  esac
done

(cd "$build" && cpack -G DEB -B "$PWD/../$scratch/package" >/dev/null)
deb=$(ls "$scratch"/package/kelvora_*.deb)
[ "$(dpkg-deb --field "$deb" Package)" = kelvora ] || { echo "install: $deb is not the kelvora package" >&2; exit 1; }
dpkg -x "$deb" "$scratch/root"
root="$PWD/$scratch/root"

"$build/bin/kelvora-demovideo" --width 160 --height 120 --seconds 6 "$scratch/demo.avi" >/dev/null
"$root/usr/bin/kelvora-analyse" --text "$scratch/result.txt" "$scratch/demo.avi" >/dev/null
[ "$(grep -c "" "$scratch/result.txt")" -eq 2 ] || { echo "install: no results from the package" >&2; exit 1; }

# The desktop program starts from the package's folder and reaches its main loop, which its trace
# log shows. The log goes beside the program when that folder can be written, else to the user's
# state folder (an installed program's folder is not the user's).
# shellcheck source=../support/waituntil.sh
. tests/support/waituntil.sh
folder="$root/usr/lib/kelvora"
export QT_QPA_PLATFORM=offscreen KELVORA_TRACE_CHANNEL="kelvora install check $$"
# run_program TRACE [COMMAND PREFIX...]: starts the program, waits for TRACE to show its main loop.
run_program() {
  trace=$1
  shift
  "$@" "$root/usr/bin/kelvora" "$scratch/demo.avi" >"$scratch/kelvora.out" 2>&1 &
  pid=$!
  started=0
  wait_until 60 reached_loop && started=1
  kill $pid 2>/dev/null || true
  wait $pid 2>/dev/null || true
  [ $started -eq 1 ] || {
    echo "install: the packaged program did not start (no trace log $trace)" >&2
    cat "$scratch/kelvora.out" >&2
    exit 1
  }
}
reached_loop() {
  grep -q "from the command line" "$trace" 2>/dev/null && return 0
  kill -0 $pid 2>/dev/null && return 1
  return 2
}

# As unpacked: the folder is the user's own, unless the scratch root is not.
export XDG_CONFIG_HOME="$PWD/$scratch/config" XDG_STATE_HOME="$PWD/$scratch/state" KELVORA_TRACE_SERVER=
if [ -w "$folder" ]; then
  run_program "$folder/trace-Kelvora.csv"
else
  run_program "$XDG_STATE_HOME/Vornlab/Kelvora/trace-Kelvora.csv"
fi

# As installed for a user who may not write the program folder, with the trace server it starts:
# both must write to the user's state folder. Root writes into any folder, so root runs this case
# as the unprivileged user "nobody".
unset KELVORA_TRACE_SERVER
rm -f "$folder/trace-Kelvora.csv"
user="$PWD/$scratch/user"
mkdir -p "$user"
trace="$user/state/Vornlab/Kelvora/trace-Kelvora.csv"
checked=1
if [ "$(id -u)" -ne 0 ]; then
  chmod a-w "$folder"
  trap 'chmod u+w "$folder"' EXIT
  HOME="$user" XDG_CONFIG_HOME="$user/config" XDG_STATE_HOME="$user/state" run_program "$trace"
  chmod u+w "$folder"
elif nobody=$(id -u nobody 2>/dev/null) && command -v setpriv >/dev/null &&
     chown "$nobody" "$user" &&
     setpriv --reuid="$nobody" --regid="$nobody" --clear-groups \
       test -r "$scratch/demo.avi" -a -x "$folder/kelvora" -a ! -w "$folder"; then
  HOME="$user" XDG_CONFIG_HOME="$user/config" XDG_STATE_HOME="$user/state" \
    run_program "$trace" setpriv --reuid="$nobody" --regid="$nobody" --clear-groups
else
  checked=0
  echo "install: not checked: the trace log of a user who may not write the program folder" \
       "(as root this needs the user nobody, setpriv and a scratch folder that nobody can read)"
fi
if [ $checked -eq 1 ]; then
  grep -q "Connected to trace server." "$trace" ||
    { echo "install: the trace server did not write $trace" >&2; exit 1; }
  [ ! -e "$folder/trace-Kelvora.csv" ] ||
    { echo "install: a trace log appeared in the read-only program folder" >&2; exit 1; }
fi
echo "install: the package installs and runs"
