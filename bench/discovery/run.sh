#!/usr/bin/env bash
# The discovery sweep against a sequential snmpget loop over the same loopback addresses: a few
# live snmpd agents among silent addresses, one-second time-outs and no retries for both.
# Usage: run.sh BUILD_DIR   (needs root for port 161; KV_BENCH_DISCOVERY_ADDRS, _LIVE to resize)
set -euo pipefail
build="${1:?build directory}"
addrs="${KV_BENCH_DISCOVERY_ADDRS:-40}"
live="${KV_BENCH_DISCOVERY_LIVE:-8}"
net=127.0.9
quorvel="$build/root/usr/kestrovane/bin/quorvel"
[ -x "$quorvel" ] || { echo "discovery: $quorvel not built"; exit 1; }
[ "$(id -u)" = 0 ] || { echo "discovery: skipped (snmpd needs root for port 161)"; exit 0; }
command -v snmpget >/dev/null && [ -x /usr/sbin/snmpd ] || { echo "discovery: skipped (snmp, snmpd missing)"; exit 0; }
[ "$addrs" -ge 1 ] && [ "$addrs" -le 254 ] && [ "$live" -le "$addrs" ] || { echo "discovery: bad sizes"; exit 1; }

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
t0=$(now)
KV_ROOT="$work/root" "$quorvel" -I -t 1,0 -r "$net.1-$net.$addrs" "$work/db" >/dev/null
t1=$(now)
found=$(wc -l <"$work/db")
t2=$(now)
answered=0
for i in $(seq 1 "$addrs"); do
  if MIBS= snmpget -v1 -c vorneh -t 1 -r 0 -Oqv "$net.$i" .1.3.6.1.2.1.1.1.0 >/dev/null 2>&1; then answered=$((answered + 1)); fi
done
t3=$(now)
awk -v a="$addrs" -v l="$live" -v f="$found" -v n="$answered" -v t0="$t0" -v t1="$t1" -v t2="$t2" -v t3="$t3" 'BEGIN {
  q = t1 - t0; s = t3 - t2
  printf "addresses %d, live agents %d\n", a, l
  printf "quorvel sweep      %8.2f s  (%d printers found)\n", q, f
  printf "sequential snmpget %8.2f s  (%d answered)\n", s, n
  printf "ratio snmpget/quorvel: %.1fx\n", s / q
}'
