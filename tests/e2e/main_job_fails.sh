#!/usr/bin/env bash
# main_job_fails.sh SOURCE-DIR BIN-DIR BUILD-DIR: the main job ends non-zero, and its summary names
# the step, when one step fails. Here the transport program of the installation is one that fails.
set -uo pipefail
src="$1" bin="$2" build="$3"
tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT
mkdir -p "$tmp/bin"
for p in "$bin"/*; do ln -s "$p" "$tmp/bin/$(basename "$p")"; done
rm "$tmp/bin/transport"
printf '#!/bin/sh\necho "transport: broken on purpose" >&2\nexit 1\n' >"$tmp/bin/transport"
chmod +x "$tmp/bin/transport"
KV_MAIN_JOB_DIR="$tmp/job" bash "$src/scripts/main-job.sh" "$tmp/bin" "$build" >"$tmp/out" 2>&1
rc=$?
last="$(tail -1 "$tmp/out")"
if [ "$rc" != 1 ]; then
  echo "FAIL: the main job ended $rc although transport failed"; cat "$tmp/out"; exit 1
fi
case "$last" in
  "main job: "*" steps worked; failed: a job printed through queue lj to the fake print server"*) ;;
  *) echo "FAIL: unexpected summary: $last"; cat "$tmp/out"; exit 1 ;;
esac
grep -q '^stderr| transport: broken on purpose$' "$tmp/out" || { echo "FAIL: stderr not shown"; cat "$tmp/out"; exit 1; }
echo "ok: $last"
