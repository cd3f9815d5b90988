#!/usr/bin/env bash
# Installs the Debian packages that Kelvora needs to build, test and run.
# Idempotent: only missing packages are installed. Works as root or through sudo.
set -euo pipefail

PACKAGES=(
  # build
  build-essential cmake ninja-build ccache pkg-config clang libclang-rt-14-dev clang-format
  # tests and benchmarks
  libgtest-dev libgmock-dev libbenchmark-dev libfftw3-dev ffmpeg valgrind linux-perf python3-jsonschema
  # window system and widgets
  qt6-base-dev qt6-base-dev-tools libgl-dev xvfb xauth
  # real-window tests: X server, D-Bus with the accessibility bus, AT-SPI from Python, input, pictures
  dbus-x11 at-spi2-core python3-pyatspi xdotool imagemagick x11-utils
  # video
  libavformat-dev libavcodec-dev libswscale-dev libavutil-dev libavdevice-dev
  # overlay drawing and its fonts
  libcairo2-dev fonts-liberation fonts-dejavu-core fontconfig
  # identifiers
  uuid-dev
  # installation checks: the desktop entry and the AppStream metadata
  desktop-file-utils appstream
)

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

SUDO=""
if [ "$(id -u)" -ne 0 ]; then
  SUDO="sudo"
fi

echo "setup: installing ${missing[*]}" >&2
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
