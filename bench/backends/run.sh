#!/usr/bin/env bash
# The network back ends against netcat and socat sending the same job to the same listener, and
# the parallel back end against cat into the same file. Prints wall times and ratios.
# Usage: run.sh BUILD_DIR   (KV_BENCH_MB sets the job size in MiB, default 64)
set -euo pipefail
build="${1:?usage: run.sh BUILD_DIR}"
bin="$build/root/usr/kestrovane/bin"
fake="$build/tests/bin/kvfakeprinter"
sim="$build/tests/bin/kvsimserver"
for p in "$bin/sockfeed" "$bin/jobfeed" "$bin/lptfeed" "$fake" "$sim"; do
  [ -x "$p" ] || { echo "missing $p; build first" >&2; exit 1; }
done
mb="${KV_BENCH_MB:-64}"
rounds="${KV_BENCH_ROUNDS:-5}"
addr="127.0.0.$(( (RANDOM % 200) + 20 ))"

work="$(mktemp -d "${TMPDIR:-/tmp}/kvbench-be.XXXXXX")"
pids=()
cleanup() { for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done; rm -rf "$work"; }
trap cleanup EXIT

job="$work/job.bin"
head -c "$((mb * 1024 * 1024))" /dev/urandom >"$job"
cat "$job" >/dev/null

# One listener for every sender: 9100 raw, 9400 NPA (job id 1), counting only.
mkdir -p "$work/prn"
"$fake" -a "$addr" -d "$work/prn" -P 9100,9400 -j 1 -q -t 3600 >"$work/ready" &
pids+=($!)
for _ in $(seq 100); do grep -q ready "$work/ready" 2>/dev/null && break; sleep 0.05; done
grep -q ready "$work/ready" || { echo "fake print server did not start" >&2; exit 1; }

# The simulated management server on the same address, for jobfeed's lookup and tracking.
# It knows the print server as an NPA printer, so that every jobfeed run goes the same way.
printf 'printer p1 adapter 1:%s:1 name bench features 65\n' "$addr" >"$work/scenario"
"$sim" -a "$addr" -s "$work/scenario" -t 3600 >"$work/sim-ready" &
pids+=($!)
for _ in $(seq 100); do grep -q ready "$work/sim-ready" 2>/dev/null && break; sleep 0.05; done

root="$work/root"
mkdir -p "$root/usr/kestrovane/etc"
export KV_ROOT="$root" LANG=C

best() {
  local cmd="$1" b=""
  for _ in $(seq "$rounds"); do
    local s e t
    s=$(date +%s%N)
    bash -c "$cmd" >/dev/null 2>&1 || true
    e=$(date +%s%N)
    t=$((e - s))
    if [ -z "$b" ] || [ "$t" -lt "$b" ]; then b=$t; fi
  done
  echo "$b"
}

declare -A ns
ns[sockfeed]=$(best "'$bin/sockfeed' -u bench '$addr' < '$job'")
have_nc=0; have_socat=0
if command -v nc >/dev/null; then have_nc=1; ns[nc]=$(best "nc -N '$addr' 9100 < '$job'"); fi
if command -v socat >/dev/null; then have_socat=1; ns[socat]=$(best "socat -u 'FILE:$job' 'TCP:$addr:9100'"); fi
# jobfeed waits 2 s before and 5 s after every job: it gets one round.
rounds_saved=$rounds; rounds=1
ns[jobfeed]=$(best "'$bin/jobfeed' -u bench -S '$addr' '$addr' < '$job'")
# The same run with an empty job: the fixed waits and the management-server round trips alone.
ns[jobfeed_empty]=$(best "'$bin/jobfeed' -u bench -S '$addr' '$addr' < /dev/null")
rounds=$rounds_saved
# jobfeed's packet path: the job's NPA data packets, apart from the fixed part of every job.
ns[jobfeed_packets]=$(( ns[jobfeed] - ns[jobfeed_empty] ))
[ "${ns[jobfeed_packets]}" -gt 0 ] || ns[jobfeed_packets]=1
ns[lptfeed]=$(best "'$bin/lptfeed' -d '$work/lp0' < '$job'")
ns[cat]=$(best "cat '$job' > '$work/lp1'")

ms() { awk -v t="$1" 'BEGIN { printf "%.1f", t / 1000000 }'; }
rate() { awk -v t="$1" -v mb="$mb" 'BEGIN { printf "%.1f", mb * 1000000000 / t }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }

echo "job: $mb MiB to $addr (best of $rounds)"
printf '%-16s %10s %10s\n' "sender" "ms" "MiB/s"
for k in sockfeed nc socat jobfeed jobfeed_empty jobfeed_packets lptfeed cat; do
  [ -n "${ns[$k]:-}" ] || continue
  printf '%-16s %10s %10s\n' "$k" "$(ms "${ns[$k]}")" "$(rate "${ns[$k]}")"
done
[ $have_nc -eq 1 ] && echo "sockfeed / nc      = $(ratio "${ns[sockfeed]}" "${ns[nc]}")"
[ $have_socat -eq 1 ] && echo "sockfeed / socat   = $(ratio "${ns[sockfeed]}" "${ns[socat]}")"
echo "lptfeed / cat      = $(ratio "${ns[lptfeed]}" "${ns[cat]}")"
echo "jobfeed / sockfeed = $(ratio "${ns[jobfeed]}" "${ns[sockfeed]}") (jobfeed includes its fixed 7 s of waits)"
echo "jobfeed fixed part = $(ms "${ns[jobfeed_empty]}") ms (an empty job: 2 s + 5 s of waits, the server round trips)"
echo "jobfeed packets / sockfeed = $(ratio "${ns[jobfeed_packets]}" "${ns[sockfeed]}") (1019-byte packets, one in flight)"
[ $have_nc -eq 1 ] && echo "jobfeed packets / nc       = $(ratio "${ns[jobfeed_packets]}" "${ns[nc]}")"
