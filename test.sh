#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test: the plain build, the same suite under
# AddressSanitizer + UndefinedBehaviorSanitizer, the threaded tests under ThreadSanitizer, and a short
# run of each fuzzer.
set -euo pipefail
cd "$(dirname "$0")"
./setup.sh

JOBS=$(nproc)
# Build trees in different folders share cache entries.
export CCACHE_BASEDIR="${CCACHE_BASEDIR:-$PWD}" CCACHE_NOHASHDIR=1
export QT_QPA_PLATFORM=offscreen
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:strict_string_checks=1
export LSAN_OPTIONS=suppressions=$PWD/tests/lsan.supp:print_suppressions=0
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
export TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1

# The plain build is the optimised one run.sh uses; the sanitizer builds compile at -O1 without
# debug-info bloat, which keeps the three builds within the time budget on two cores.
configure() { cmake -S . -B "$1" -G Ninja "${@:2}" >/dev/null; }

echo "== build and test"
configure build -DCMAKE_BUILD_TYPE=Release
cmake --build build -j "$JOBS"
ctest --test-dir build --output-on-failure -j "$JOBS"

echo "== real-window scenarios"
tests/e2e/run.sh build

echo "== installation: desktop entry, AppStream metadata, cmake --install, the .deb"
tests/install/check.sh build

echo "== AddressSanitizer + UndefinedBehaviorSanitizer"
configure build-asan -DCMAKE_BUILD_TYPE=Debug -DKELVORA_SANITIZE=address -DKELVORA_BENCH=OFF
cmake --build build-asan -j "$JOBS"
ctest --test-dir build-asan --output-on-failure -j "$JOBS"

echo "== ThreadSanitizer (threaded tests)"
configure build-tsan -DCMAKE_BUILD_TYPE=Debug -DKELVORA_SANITIZE=thread -DKELVORA_BENCH=OFF
threaded=$(ctest --test-dir build-tsan -N -L threaded | sed -n 's/^ *Test *#[0-9]*: //p')
if [ -n "$threaded" ]; then
  # shellcheck disable=SC2086
  cmake --build build-tsan -j "$JOBS" --target $threaded
  # Some kernels randomise mmap beyond what the sanitizer runtime accepts; setarch -R turns that off.
  setarch "$(uname -m)" -R ctest --test-dir build-tsan --output-on-failure -j "$JOBS" -L threaded
fi

if [ -n "$(ls fuzz/*_fuzz.cpp 2>/dev/null)" ]; then
  echo "== fuzzers"
  configure build-fuzz -DCMAKE_BUILD_TYPE=Debug -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
    -DKELVORA_FUZZ=ON -DKELVORA_SANITIZE=address -DKELVORA_BENCH=OFF
  for src in fuzz/*_fuzz.cpp; do
    name=$(basename "$src" .cpp)
    cmake --build build-fuzz -j "$JOBS" --target "$name"
    corpus="fuzz/corpus/$name"
    mkdir -p "build-fuzz/corpus-$name"
    build-fuzz/bin/"$name" -max_total_time="${KELVORA_FUZZ_SECONDS:-30}" -timeout=10 \
      "build-fuzz/corpus-$name" $( [ -d "$corpus" ] && echo "$corpus" ) 2>&1 | tail -3
  done
fi
echo "== all tests passed"
