#!/usr/bin/env bash
# main-job.sh BIN-DIR BUILD-DIR
#
# The main job: the suite's main work as an administrator meets it, run against the installed
# programs in BIN-DIR, the data staged in BUILD-DIR/root and the fixtures of BUILD-DIR (the simulated management server, the recording
# LP spooler stand-in, a fake print server and real snmpd agents). It works in an installation
# root of its own (BUILD-DIR/main-job/root, made afresh each run), never in the root a user works
# in. Each step is a headed section; what a step writes on standard error is shown after it,
# marked "stderr|". One summary line ends the run; the exit status is 0 only when every step
# worked, 1 when one failed, 77 when none failed but one could not run on this host. KV_MAIN_JOB_DIR names another directory for the job's root and files.
set -uo pipefail

if [ $# -ne 2 ]; then
  echo "usage: main-job.sh bin-dir build-dir" >&2
  exit 2
fi
bin="$(cd "$1" && pwd)" || exit 2
build="$(cd "$2" && pwd)" || exit 2
here="$(cd "$(dirname "$0")/.." && pwd)"
tbin="$build/tests/bin"

# Every address the job uses is a loopback one; in a network namespace of its own (when the
# process may make one) nothing it does can reach another host, and no name lookup leaves the
# machine. Without one (it takes root) the steps that talk to a server or to the agents are
# skipped.
if [ -z "${KV_MAIN_JOB_INSIDE:-}" ]; then
  if [ "$(id -u)" = 0 ] && unshare --net true 2>/dev/null; then
    exec unshare --net -- env KV_MAIN_JOB_INSIDE=netns bash -c 'ip link set lo up && exec bash "$0" "$@"' \
      "$0" "$@"
  fi
  export KV_MAIN_JOB_INSIDE=host
fi

for p in kvsimserver kvfakeprinter kv_fake_lp kvcmibwrite kvsnmpagents; do
  if [ ! -x "$tbin/$p" ]; then
    echo "main job: $tbin/$p is missing; build the whole tree first (cmake --build $build)" >&2
    exit 1
  fi
done
for p in lsvtrprt mkvtrdev mkvtrque lsvtrdev lsvtrque rmvtrque rmvtrdev formatter transport quorvel; do
  if [ ! -x "$bin/$p" ]; then
    echo "main job: $bin/$p is missing; build the whole tree first (cmake --build $build)" >&2
    exit 1
  fi
done

work="${KV_MAIN_JOB_DIR:-$build/main-job}"
root="$work/root"
rm -rf "$work"
mkdir -p "$work/tmp" || exit 1
export KV_ROOT="$root"
export TMPDIR="$work/tmp"
pids=()
cleanup() {
  local p
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null; done
  for p in "${pids[@]}"; do wait "$p" 2>/dev/null; done
}
trap cleanup EXIT

passed=0
failed=()
skipped=()

# section TITLE FUNCTION: runs the function in a subshell that stops at its first failing command;
# a status of 77 means the step could not run here.
section() {
  local title="$1" fn="$2" err="$work/tmp/stderr"
  printf '\n== %s ==\n' "$title"
  ( set -e; "$fn" ) 2>"$err" &
  wait $!
  local rc=$?
  if [ -s "$err" ]; then
    # Control bytes of a program's messages never reach the terminal.
    sed -e 's/[[:cntrl:]]/?/g' -e 's/^/stderr| /' "$err"
  fi
  if [ "$rc" = 0 ]; then
    passed=$((passed + 1))
  elif [ "$rc" = 77 ]; then
    skipped+=("$title")
  else
    echo "-> step failed (status $rc)"
    failed+=("$title")
  fi
  return 0
}

# The simulated server's control channel: one command, its answer on standard output.
sim_control() {
  printf '%s\n' "$1" | socat -t 5 - "UNIX-CONNECT:$work/sim.ctl"
}
sim_counter() {
  local answer
  answer="$(sim_control "counter $1")" || return 1
  [ "${answer%% *}" = ok ] || return 1
  echo "${answer#ok }"
}

# start_on_free_address PREFIX NAME OUTFILE COMMAND...: starts a fixture with "-a ADDRESS" added on
# the first of PREFIX.1 to PREFIX.20 that is free (the fixtures end with status 2 when the address
# and port are taken) and waits for its "ready" line. Sets started_address and started_pid.
start_on_free_address() {
  local prefix="$1" name="$2" out="$3" n a i
  shift 3
  for n in $(seq 1 20); do
    a="$prefix.$n"
    "$@" -a "$a" >"$out" 2>&1 &
    local pid=$!
    for i in $(seq 300); do
      grep -q '^ready' "$out" && break
      kill -0 "$pid" 2>/dev/null || break
      sleep 0.1
    done
    if grep -q '^ready' "$out"; then
      started_address="$a"
      started_pid="$pid"
      pids+=("$pid")
      return 0
    fi
    wait "$pid" 2>/dev/null
    local rc=$?
    if [ "$rc" != 2 ]; then
      echo "main job: $name did not start on $a (status $rc):" >&2
      sed 's/^/  /' "$out" >&2
      return 1
    fi
  done
  echo "main job: no free loopback address for $name: $prefix.1 to $prefix.20 are all taken" >&2
  return 1
}

echo "main job: installation root $root"
[ "$KV_MAIN_JOB_INSIDE" = netns ] && echo "main job: in a network namespace of its own (loopback only)"

# ---- setting up: the root, the management server, the server's installation files --------------

step_root() {
  mkdir -p "$root/usr/kestrovane"
  # The programs are the installed ones; the data is a copy, so the job's changes stay here.
  ln -s "$bin" "$root/usr/kestrovane/bin"
  cp -a "$build/root/usr/kestrovane/etc" "$root/usr/kestrovane/etc"
  # No System V LP spooler on this host: the recording stand-in plays its six commands.
  mkdir -p "$root/fakelp/queues" "$root/fakelp/jobs" "$root/fakelp/fail"
  local cmd
  for cmd in usr/lib/lpadmin usr/lib/accept usr/lib/reject usr/bin/enable usr/bin/disable usr/bin/lpstat; do
    mkdir -p "$root/$(dirname "$cmd")"
    ln -s "$tbin/kv_fake_lp" "$root/$cmd"
  done
  echo "programs: $bin"
  echo "definitions: $(ls "$root/usr/kestrovane/etc/pdd/bin" | tr '\n' ' ')"
}
section "an installation root of the job's own" step_root

# The management server is not part of the suite: the simulated one stands in for it, with the
# three printers of its basic scenario and the print server the job below prints to.
server=""
fakeprn=""
printf '\n== the management server (simulated), on a free loopback address ==\n'
mkdir -p "$work/prn"
# The programs look the printers' addresses up: outside a namespace of its own that could send
# name queries off the machine, so everything that talks to a server is left out there.
if [ "$KV_MAIN_JOB_INSIDE" != netns ]; then
  echo "skipped: no network namespace of the job's own (run it as root)"
  skipped+=("the management server")
elif start_on_free_address 127.0.77 "the fake print server" "$work/prn.out" \
     "$tbin/kvfakeprinter" -d "$work/prn" -P 9400,9200 -j 42 -H -t 600 2>"$work/tmp/prn.err" &&
   fakeprn="$started_address" &&
   cp "$here/tests/support/simserver/scenarios/basic.scn" "$work/server.scn" &&
   printf 'printer prn4 adapter 1:%s:1 name "prn4" desc "Print server of the job" model 4 type 2 features 0x1c1\n' \
     "$fakeprn" >>"$work/server.scn" &&
   start_on_free_address 127.0.78 "the simulated server" "$work/sim.out" \
     "$tbin/kvsimserver" -s "$work/server.scn" -c "$work/sim.ctl" -l "$work/sim.log" -t 600 &&
   server="$started_address" &&
   [ "$(sim_control ping)" = "ok pong" ] &&
   bash "$here/tests/support/simserver/stage-server-files.sh" "$build" "$root" "$server"; then
  echo "server: $server (kv_server_host in $root/usr/kestrovane/etc/kv_server_hostname)"
  echo "compiled MIB of the server's installation: $root/etc/kestrovaned.cmib"
  echo "fake print server: $fakeprn, ports 9400 (NPA jobs) and 9200 (notices)"
  passed=$((passed + 1))
else
  server=""
  echo "-> step failed: no simulated server (the steps that need it cannot run)"
  failed+=("the management server")
fi

need_server() {
  if [ "$KV_MAIN_JOB_INSIDE" != netns ]; then
    echo "skipped: no network namespace of the job's own (run it as root)" >&2
    return 77
  fi
  if [ -z "$server" ]; then
    echo "no management server" >&2
    return 1
  fi
}

# ---- the server's printers ------------------------------------------------------------------------

step_printers() {
  need_server
  local before after
  before="$(sim_counter req.6.1)"
  # No -S: the server comes from the server-host file, as for an administrator.
  "$bin/lsvtrprt" -a -l
  after="$(sim_counter req.6.1)"
  # The server that answered must be the one started above.
  if [ "$after" -le "$before" ]; then
    echo "lsvtrprt did not register with the simulated server at $server" >&2
    return 1
  fi
}
section "the server's printers with their status (lsvtrprt -a -l)" step_printers

step_settings() {
  need_server
  "$bin/lsvtrprt" -a -v -h 10.1.0.5:1
}
section "one printer's settings (lsvtrprt -a -v -h 10.1.0.5:1)" step_settings

# ---- a device and a queue ---------------------------------------------------------------------------

spool="$root/usr/spool/kestrovane"
step_device_queue() {
  need_server
  "$bin/mkvtrdev" -NS -c -d net1 -net -h "$fakeprn" -p 1 \
    -o transport_type=network_ejn "kv_server_hostname=$server" administrator=root ir_user=none \
    pr_user=none ir_admin=none
  "$bin/mkvtrque" -NS -c -q lj -b Laser -d net1 -p laser5.b -s pcl -o pcl_copies=1 pcl_banner_page=yes
  echo "-- device file $spool/vir_devices/net1 (communities hidden):"
  sed 's/^\(read_net_host_comm\|write_net_host_comm\)=.*/\1=********/' "$spool/vir_devices/net1"
  echo "-- queue file $spool/vir_queues/lj/.lj (first lines):"
  head -6 "$spool/vir_queues/lj/.lj"
  echo "-- spooler commands run:"
  tr '\t' ' ' <"$root/fakelp/log"
  echo "-- listed again (lsvtrdev -c, lsvtrque -c):"
  "$bin/lsvtrdev" -NS -c -d net1 >"$work/tmp/lsdev"
  "$bin/lsvtrque" -NS -c -q lj >"$work/tmp/lsque"
  # The listing's body, from its title to the key line, communities hidden.
  sed -n '/\[ Virtual Device net1 \]/,/^\[r\]/p' "$work/tmp/lsdev" | grep -v -E -e '^\[r\]' -e '^-+[[:space:]]*$' |
    sed 's/^\(Read Community\|Write Community\)\( *\).*/\1\2********/'
  grep -m1 -e 'Virtual Queue lj' "$work/tmp/lsque"
  grep -E '^(Virtual Devices|Printer Definitions|Data Stream|Copies) ' "$work/tmp/lsque"
  grep -q 'Printer Host  *127' "$work/tmp/lsdev"
}
section "a network device and a queue (mkvtrdev, mkvtrque)" step_device_queue

# ---- a job through the queue ------------------------------------------------------------------------

step_job() {
  need_server
  [ -f "$spool/vir_queues/lj/.lj" ]
  local job="$work/tmp/job" out="$work/tmp/printer-bytes" cmd
  printf 'QUARTERLY REPORT, PAGE ONE\f' >"$job"
  # As the LP interface script runs the print path: banner page, job, then the back end.
  "$bin/formatter" -q lj -u ann -h lab -s "q3 report" -b >"$out"
  "$bin/formatter" -q lj -u ann -h lab -f "$job" -s "q3 report" -p "copies=2" >>"$out"
  echo "formatter: $(wc -c <"$out") bytes for the printer (banner page and job)"
  cmd="$("$bin/transport" -q lj -u ann -h lab -j "q3 report")"
  echo "transport: $cmd"
  sh -c "$cmd" <"$out"
  local i
  for i in $(seq 300); do
    grep -q '^eof 9400 1' "$work/prn/events" 2>/dev/null && break
    sleep 0.1
  done
  grep -q '^eof 9400 1' "$work/prn/events"
  # The NPA stream frames the job in packets: every byte is there, and more.
  local got want
  got="$(wc -c <"$work/prn/9400-1.bin")" want="$(wc -c <"$out")"
  echo "fake print server: $got bytes received on port 9400 (the job's $want bytes in NPA packets)"
  [ "$got" -gt "$want" ]
  for i in $(seq 300); do
    [ "$(sim_counter jobs)" -ge 1 ] && break
    sleep 0.1
  done
  echo "jobs the server tracks: $(sim_counter jobs)"
  [ "$(sim_counter jobs)" -ge 1 ]
}
section "a job printed through queue lj to the fake print server" step_job

# ---- discovery ----------------------------------------------------------------------------------------

step_discovery() {
  need_server
  local a1=127.0.79.1 a2=127.0.79.2 agents_out="$work/agents.out"
  "$tbin/kvsnmpagents" "$a1|IBM Network Printer 24" "$a2|Caboril print server|Colour Laser" \
    >"$agents_out" 2>&1 &
  local apid=$!
  local i
  for i in $(seq 300); do
    grep -q '^ready' "$agents_out" && break
    kill -0 "$apid" 2>/dev/null || break
    sleep 0.1
  done
  if ! grep -q '^ready' "$agents_out"; then
    cat "$agents_out" >&2
    return 1
  fi
  echo "-- sweep of $a1-127.0.79.4 (quorvel -r):"
  "$bin/quorvel" -I -t 1,0 -r "$a1-127.0.79.4" "$work/printers.db"
  echo "-- database $work/printers.db (write community masked here; the file is 0600):"
  awk '{ $4 = "********"; print }' "$work/printers.db"
  echo "-- added to the server (quorvel -a):"
  "$bin/quorvel" -a -I "$work/printers.db"
  kill "$apid"
  wait "$apid" || true
  echo "-- the server's printers now (lsvtrprt -a -d -q):"
  "$bin/lsvtrprt" -a -d -q >"$work/tmp/after"
  cat "$work/tmp/after"
  grep -q "^$a1:" "$work/tmp/after"
  grep -q "^$a2:" "$work/tmp/after"
}
section "printers found on loopback agents and added to the server (quorvel)" step_discovery

# ---- removed again ------------------------------------------------------------------------------------

step_remove() {
  if [ ! -d "$spool/vir_queues/lj" ]; then
    echo "skipped: no queue was made" >&2
    return 77
  fi
  : >"$root/fakelp/log"
  "$bin/rmvtrque" -NS -q lj
  "$bin/rmvtrdev" -NS -d net1
  echo "-- spooler commands run:"
  tr '\t' ' ' <"$root/fakelp/log"
  [ ! -e "$spool/vir_queues/lj" ] && [ ! -e "$spool/vir_devices/net1" ]
}
section "the queue and the device removed again (rmvtrque, rmvtrdev)" step_remove

# ---- summary --------------------------------------------------------------------------------------------

echo
total=$((passed + ${#failed[@]} + ${#skipped[@]}))
if [ ${#failed[@]} -eq 0 ] && [ ${#skipped[@]} -eq 0 ]; then
  echo "main job: all $total steps worked"
  exit 0
fi
joined() {
  local out="$1"
  shift
  for t in "$@"; do out+=" / $t"; done
  echo "$out"
}
summary="main job: $passed of $total steps worked"
[ ${#failed[@]} -gt 0 ] && summary+="; failed: $(joined "${failed[@]}")"
[ ${#skipped[@]} -gt 0 ] && summary+="; skipped: $(joined "${skipped[@]}")"
echo "$summary"
# 77: nothing failed, but a step could not run here (a test runner counts that as skipped).
[ ${#failed[@]} -eq 0 ] && exit 77
exit 1
