#!/usr/bin/env bash
# The discovery sweep against the tools administrators compare it with, on the same loopback
# addresses (a few live snmpd agents among silent addresses, one-second time-outs, no retries):
# a sequential snmpget loop, and Debian's mass scanners onesixtyone and braa. A second, larger
# set (254 addresses, mostly silent) shows how close the sweep comes to the bound its window and
# time-out set: addresses / window x time-out.
# Usage: run.sh BUILD_DIR   (needs root for port 161; KV_BENCH_DISCOVERY_ADDRS, _LIVE to resize
# the first set)
set -euo pipefail
build="${1:?build directory}"
addrs="${KV_BENCH_DISCOVERY_ADDRS:-40}"
live="${KV_BENCH_DISCOVERY_LIVE:-8}"
big=254
net=127.0.9
quorvel="$build/root/usr/kestrovane/bin/quorvel"
[ -x "$quorvel" ] || { echo "discovery: $quorvel not built"; exit 1; }
[ "$(id -u)" = 0 ] || { echo "discovery: skipped (snmpd needs root for port 161)"; exit 0; }
[ "$addrs" -ge 1 ] && [ "$addrs" -le 254 ] && [ "$live" -le "$addrs" ] || { echo "discovery: bad sizes"; exit 1; }

# The scanners to compare with, from Debian, when they are missing.
need=()
command -v snmpget >/dev/null || need+=(snmp)
[ -x /usr/sbin/snmpd ] || need+=(snmpd)
command -v onesixtyone >/dev/null || need+=(onesixtyone)
command -v braa >/dev/null || need+=(braa)
if [ ${#need[@]} -gt 0 ]; then
  echo "installing: ${need[*]}"
  apt-get update -qq && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${need[@]}" >/dev/null ||
    echo "discovery: could not install ${need[*]}; those columns are left out"
fi

work="$(mktemp -d)"
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  for p in "${pids[@]}"; do wait "$p" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT

mkdir -p "$work/root/etc"
"$build/tests/bin/kvcmibwrite" "$work/root/etc/kestrovaned.cmib"
for i in $(seq 1 "$live"); do
  d="$work/agent$i"
  mkdir -p "$d"
  printf 'agentaddress udp:%s.%d:161\nrocommunity vorneh 127.0.0.0/8\nsysDescr IBM Network Printer %d\n' "$net" "$i" "$i" >"$d/conf"
  MIBS= SNMP_PERSISTENT_DIR="$d" /usr/sbin/snmpd -f -C -c "$d/conf" -Lf "$d/log" -I -all,+system_mib,+override,+vacm_conf,+snmp_mib &
  pids+=($!)
done
for i in $(seq 1 "$live"); do
  for _ in $(seq 1 100); do grep -q 'NET-SNMP version' "$work/agent$i/log" 2>/dev/null && break; sleep 0.05; done
done

now() { date +%s.%N; }
declare -A secs found

# run NAME N COMMAND...: times one scan of the first N addresses; its answers go to $work/NAME.N.
run() {
  local name="$1" n="$2"
  shift 2
  local t0 t1
  t0=$(now)
  "$@" >"$work/$name.$n" 2>/dev/null || true
  t1=$(now)
  secs[$name.$n]=$(awk -v a="$t0" -v b="$t1" 'BEGIN { printf "%.3f", b - a }')
}

snmpget_loop() {
  for i in $(seq 1 "$1"); do
    MIBS= snmpget -v1 -c vorneh -t 1 -r 0 -Oqv "$net.$i" .1.3.6.1.2.1.1.1.0 2>/dev/null || true
  done
}

scan_all() {
  local n="$1" with_loop="$2"
  printf '%s.%d\n' $(for i in $(seq 1 "$n"); do echo "$net $i"; done) >"$work/hosts.$n"
  run quorvel "$n" env KV_ROOT="$work/root" "$quorvel" -I -t 1,0 -d 8 -f "$work/trace.$n" -r "$net.1-$net.$n" "$work/db.$n"
  found[quorvel.$n]=$(wc -l <"$work/db.$n")
  if [ "$with_loop" = 1 ] && command -v snmpget >/dev/null; then
    run snmpget "$n" snmpget_loop "$n"
    found[snmpget.$n]=$(grep -c . "$work/snmpget.$n" || true)
  fi
  if command -v onesixtyone >/dev/null; then
    run onesixtyone "$n" onesixtyone -i "$work/hosts.$n" vorneh
    found[onesixtyone.$n]=$(grep -c '\[vorneh\]' "$work/onesixtyone.$n" || true)
  fi
  if command -v braa >/dev/null; then
    # -r 1: one try, as for the others; -t 1: one second for the answers.
    run braa "$n" braa -t 1 -r 1 "vorneh@$net.1-$net.$n:.1.3.6.1.2.1.1.1.0"
    found[braa.$n]=$(grep -c "^$net" "$work/braa.$n" || true)
  fi
}

report() {
  local n="$1" q="${secs[quorvel.$1]}"
  printf '%-12s %9s %12s %7s %14s\n' "scanner" "seconds" "addresses/s" "found" "time / quorvel"
  for t in quorvel snmpget onesixtyone braa; do
    [ -n "${secs[$t.$n]:-}" ] || continue
    awk -v t="$t" -v s="${secs[$t.$n]}" -v n="$n" -v f="${found[$t.$n]}" -v q="$q" \
      'BEGIN { printf "%-12s %9.2f %12.1f %7d %13.1fx\n", t, s, n / s, f, s / q }'
  done
}

scan_all "$addrs" 1
echo "set 1: $addrs addresses, $live live agents, 1 s time-out, no retries"
report "$addrs"
echo "  (onesixtyone waits a fixed time for answers after its last request; braa -t 1 waits 1 s)"

scan_all "$big" 0
window=$(sed -n 's/^Max_connections = \([0-9]*\)$/\1/p' "$work/trace.$big" | head -1)
echo "set 2: $big addresses, $live live agents (the sequential loop would take about $((big - live)) s)"
report "$big"
awk -v n="$big" -v w="${window:-236}" -v s="${secs[quorvel.$big]}" 'BEGIN {
  b = n / w * 1.0
  printf "sweep window %d, time-out 1 s: bound = addresses / (window x time-out) x 1 s = %.2f s\n", w, b
  printf "quorvel took %.2f s = %.1fx the bound (its first fill is spread over five one-second bursts)\n", s, s / b
}'
