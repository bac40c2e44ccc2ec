#!/usr/bin/env bash
# Sets up a fresh machine, builds the suite, stages it into a root inside the build tree and
# runs the main job against it. The main job works in a root of its own (build/main-job/root),
# so what a user made in build/root stays as it was.
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
bash "$here/scripts/deps.sh"
build="${KV_RUN_BUILD:-$here/build}"
cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKV_DEV_ROOT=ON
cmake --build "$build" -j "$(nproc)"
exec bash "$here/scripts/main-job.sh" "$build/root/usr/kestrovane/bin" "$build"
