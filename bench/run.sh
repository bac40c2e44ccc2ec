#!/usr/bin/env bash
# Runs every benchmark of bench/*/run.sh against a release build and prints their ratios.
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
bash "$here/scripts/deps.sh"
build="${KV_BENCH_BUILD:-$here/build-bench}"
cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DKV_DEV_ROOT=ON -DKV_BUILD_TESTS=ON >/dev/null
cmake --build "$build" -j "$(nproc)"
export KV_ROOT="$build/root" KV_BUILD_DIR="$build"
found=0
for b in "$here"/bench/*/run.sh; do
  [ -e "$b" ] || continue
  found=1
  echo "== $(basename "$(dirname "$b")") =="
  bash "$b" "$build"
done
[ $found -eq 1 ] || echo "no benchmarks yet"
