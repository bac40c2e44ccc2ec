#!/usr/bin/env bash
# The main job, run against the staged root (KV_ROOT): what the suite can do so far.
set -euo pipefail
bin="$1"
build="${2:-}"
root="${KV_ROOT:?}"
etc="$root/usr/kestrovane/etc"

echo "== message catalog, through msgtext =="
"$bin/msgtext" -n GENBigError
"$bin/msgtext" -e 384
"$bin/msgtext" 384 kvfoo
"$bin/msgtext" 301 formatter.c 42
"$bin/msgtext" -s 2
"$bin/msgtext" 2457; echo

echo
echo "== compiled definitions =="
ls "$etc/pdd/bin" "$etc/ddd/bin"
echo "-- desc.file:"
cat "$etc/pdd/bin/desc.file"

echo
echo "== job options of the PCL laser printer definition, through tagview =="
"$bin/tagview" -f laser5 -j

# A real LP spooler does not exist on Debian: the recording stand-in plays its six commands in
# the staged root, where the installer finds them. Each run starts from an empty spool tree.
build="$2"
spool="$root/usr/spool/kestrovane"
rm -rf "$spool" "$root/fakelp"
mkdir -p "$root/fakelp/queues" "$root/fakelp/jobs" "$root/fakelp/fail"
for cmd in usr/lib/lpadmin usr/lib/accept usr/lib/reject usr/bin/enable usr/bin/disable usr/bin/lpstat; do
  mkdir -p "$root/$(dirname "$cmd")"
  ln -sfn "$build/tests/bin/kv_fake_lp" "$root/$cmd"
done

echo
echo "== a network device and a queue, made with mkvtrdev and mkvtrque =="
# No print server answers here, so the port is given rather than learnt.
"$bin/mkvtrdev" -NS -c -d net1 -net -h 127.0.0.1 -p 1 \
  -o transport_type=network_ejn kv_server_hostname=127.0.0.1 administrator=root ir_user=mail
"$bin/mkvtrque" -NS -c -q lj -b Laser -d net1 -p laser5.b -s pcl -o pcl_copies=1 pcl_banner_page=yes
echo "-- device file:"
cat "$spool/vir_devices/net1"
echo "-- queue file (first lines):"
head -6 "$spool/vir_queues/lj/.lj"
echo "-- spooler commands run:"
tr '\t' ' ' <"$root/fakelp/log"

echo
echo "== listed with lsvtrdev and lsvtrque =="
"$bin/lsvtrdev" -NS -c -d net1
"$bin/lsvtrque" -NS -c -q lj
echo; echo "(both found: exit status 0)"

echo
echo "== one job for queue lj, as the LP interface script runs it =="
out="$(mktemp)"
trap 'rm -f "$out"' EXIT
"$bin/formatter" -q lj -u ann -h lab -s "q3 report" -b >"$out"
printf 'PAGE ONE\f' | "$bin/formatter" -q lj -u ann -h lab -s "q3 report" -p "copies=2" >>"$out"
echo "printer bytes: $(wc -c <"$out"), first lines:"
head -c 400 "$out" | cat -v | head -12
echo
echo "-- back end the transport program names:"
"$bin/transport" -q lj -u ann -h lab -j "q3 report"

echo
echo "== removed again with rmvtrque and rmvtrdev =="
: >"$root/fakelp/log"
"$bin/rmvtrque" -NS -q lj
"$bin/rmvtrdev" -NS -d net1
echo "-- spooler commands run:"
tr '\t' ' ' <"$root/fakelp/log"
echo "-- spool tree left:"
find "$spool" -mindepth 1 | sed "s|^$root||"

# The management server is not part of the suite; where no real one exists, the simulated one
# from the test tree stands in for it.
sim="${build:+$build/tests/bin/kvsimserver}"
if [ -n "$sim" ] && [ -x "$sim" ]; then
  echo
  echo "== printers of the management server (simulated), through lsvtrprt =="
  here="$(cd "$(dirname "$0")/.." && pwd)"
  addr=127.0.0.77
  simlog="$(mktemp)"
  "$sim" -a "$addr" -s "$here/tests/support/simserver/scenarios/basic.scn" -t 60 >"$simlog" 2>&1 &
  simpid=$!
  for _ in $(seq 50); do grep -q '^ready' "$simlog" && break; sleep 0.1; done
  "$bin/lsvtrprt" -S "$addr" -a -f
  echo "-- long layout with status:"
  "$bin/lsvtrprt" -S "$addr" -a -l
  kill "$simpid" 2>/dev/null || true
  wait "$simpid" 2>/dev/null || true
  rm -f "$simlog"
fi
