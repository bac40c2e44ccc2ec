#!/usr/bin/env bash
# Sets up a fresh machine, builds everything with ASan and UBSan, and runs every test.
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
bash "$here/scripts/deps.sh"
build="${KV_TEST_BUILD:-$here/build-test}"
jobs="$(nproc)"
cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DKV_SANITIZE=ON -DKV_DEV_ROOT=ON
cmake --build "$build" -j "$jobs"
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
cd "$build"
# The tests talk to loopback only. As root they run in a network namespace of their own with only
# loopback up, so that no lookup a program under test makes (a reverse lookup of a printer's
# address, say) can leave the machine.
if [ "$(id -u)" = 0 ] && unshare -n true 2>/dev/null; then
  exec unshare -n sh -c 'ip link set lo up && exec ctest --output-on-failure -j "$1" --timeout 600' sh "$jobs"
fi
ctest --output-on-failure -j "$jobs" --timeout 600
