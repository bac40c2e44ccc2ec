#!/usr/bin/env bash
# One request/reply exchange of the client library against a plain UDP echo round trip, and the
# load of 10, 100, 1000 and 5000 printers from the simulated management server through the reply
# dispatcher and the printer lists, all on loopback.
# Usage: run.sh BUILD_DIR   (KV_BENCH_ROUNDS sets the number of single exchanges, default 2000)
set -euo pipefail
build="${1:?usage: run.sh BUILD_DIR}"
bin="$build/bench/bin/bench_client"
[ -x "$bin" ] || { echo "no $bin; build first" >&2; exit 1; }
export KV_TEST_BIN="$build/tests/bin"
[ -x "$KV_TEST_BIN/kvsimserver" ] || { echo "no kvsimserver in $KV_TEST_BIN; build first" >&2; exit 1; }
"$bin" "${KV_BENCH_ROUNDS:-2000}"
