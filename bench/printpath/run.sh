#!/usr/bin/env bash
# The formatter's job copy against dd bs=8192 (the same read/write pattern) and cat, on the same
# input and the same sink: /dev/null, and a pipe read by cat as a back end would read it.
# Usage: run.sh BUILD_DIR   (KV_BENCH_MB sets the job size in MiB, default 256)
set -euo pipefail
build="${1:?usage: run.sh BUILD_DIR}"
stage="$build/root"
formatter="$stage/usr/kestrovane/bin/formatter"
[ -x "$formatter" ] || { echo "no formatter in $stage; build first" >&2; exit 1; }
mb="${KV_BENCH_MB:-256}"
rounds="${KV_BENCH_ROUNDS:-3}"

work="$(mktemp -d "${TMPDIR:-/tmp}/kvbench.XXXXXX")"
trap 'rm -rf "$work"' EXIT

# A root of its own: the staged definitions and catalogs, and two queues.
root="$work/root"
mkdir -p "$root/usr/kestrovane/etc" "$root/usr/spool/kestrovane/vir_queues/raw" "$root/usr/spool/kestrovane/vir_queues/lj"
for d in pdd catalogs; do ln -s "$stage/usr/kestrovane/etc/$d" "$root/usr/kestrovane/etc/$d"; done
printf 'queue_name=raw\nds_list=passthrough\n' >"$root/usr/spool/kestrovane/vir_queues/raw/.raw"
printf 'queue_name=lj\npdd=laser5.b\nds_list=pcl\npcl_copies=1\npcl_duplex=on\npcl_paper=A4\n' \
  >"$root/usr/spool/kestrovane/vir_queues/lj/.lj"
export KV_ROOT="$root" LANG=C

input="$work/job.bin"
head -c "$((mb * 1024 * 1024))" /dev/urandom >"$input"
cat "$input" >/dev/null  # from the page cache from here on

# Best wall time in nanoseconds of `rounds` runs of a shell command.
best() {
  local cmd="$1" b=""
  for _ in $(seq "$rounds"); do
    local s e t
    s=$(date +%s%N)
    bash -c "$cmd"
    e=$(date +%s%N)
    t=$((e - s))
    if [ -z "$b" ] || [ "$t" -lt "$b" ]; then b=$t; fi
  done
  echo "$b"
}

declare -A secs
run() { secs["$1"]=$(best "$2"); }

for sink in devnull pipe; do
  if [ "$sink" = devnull ]; then to='>/dev/null'; else to='| cat >/dev/null'; fi
  run "dd/$sink" "dd if='$input' bs=8192 status=none $to"
  run "cat/$sink" "cat '$input' $to"
  run "formatter passthrough/$sink" "'$formatter' -q raw -f '$input' $to"
  run "formatter pcl/$sink" "'$formatter' -q lj -f '$input' $to"
done

printf '%s MiB job, best of %s runs\n' "$mb" "$rounds"
printf '%-36s %10s %10s %10s %10s\n' "copy" "seconds" "MiB/s" "vs dd 8k" "vs cat"
for sink in devnull pipe; do
  for what in dd cat "formatter passthrough" "formatter pcl"; do
    awk -v name="$what -> $sink" -v ns="${secs["$what/$sink"]}" -v dd="${secs["dd/$sink"]}" \
        -v cat="${secs["cat/$sink"]}" -v mb="$mb" \
        'BEGIN { s = ns / 1e9; printf "%-36s %10.3f %10.0f %9.2fx %9.2fx\n", name, s, mb / s, ns / dd, ns / cat }'
  done
done
echo "(ratios of times: 1.00x is as fast as the reference, more is slower)"
