#!/usr/bin/env bash
# The fuzz campaign: every fuzz target built as a real libFuzzer binary (clang, ASan + UBSan),
# run for a fixed time each, a few at a time, at low priority. Afterwards the inputs that reached
# new coverage are merged (minimised) into the seed corpus that the test build replays, and every
# crash, leak, time-out or out-of-memory input is listed; the script then exits 1.
#
# Usage: fuzz/campaign.sh [options] [TARGET...]
#   -b DIR   build directory (default: build-fuzz in the source tree)
#   -m MIN   minutes per target (default 10)
#   -j N     targets run at the same time (default 4)
#   -n       do not merge new coverage into the seed corpora
#   -B       use the build directory as it is (no configure or build)
#   -R       no runs: only merge and summarise an earlier campaign in the same directory
# Without TARGET names every target is run. Results: DIR/campaign/<target>/ (log, work corpus,
# artifacts) and DIR/campaign/summary.txt.
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
build="$here/build-fuzz"
minutes=10
jobs=4
merge=1
do_build=1
do_run=1
while getopts "b:m:j:nBR" opt; do
  case $opt in
    b) build="$OPTARG" ;;
    m) minutes="$OPTARG" ;;
    j) jobs="$OPTARG" ;;
    n) merge=0 ;;
    B) do_build=0 ;;
    R) do_run=0; do_build=0 ;;
    *) sed -n '2,15p' "$0" >&2; exit 2 ;;
  esac
done
shift $((OPTIND - 1))
build="$(mkdir -p "$build" && cd "$build" && pwd)"

# name corpus-directory, one line per kv_fuzz_target() call of fuzz/*/
manifest() {
  local f dir
  for f in "$here"/fuzz/*/CMakeLists.txt "$here"/fuzz/*/*.cmake; do
    [ -e "$f" ] || continue
    dir="$(dirname "$f")"
    sed -n 's/^[[:space:]]*kv_fuzz_target([[:space:]]*\([^[:space:]]*\)[[:space:]]\+[^[:space:]]*[[:space:]]\+\([^[:space:])]*\).*/\1 \2/p' "$f" |
      while read -r name corpus; do echo "$name $dir/$corpus"; done
  done
}

mapfile -t all < <(manifest)
declare -A corpus_of=()
for line in "${all[@]}"; do corpus_of["${line%% *}"]="${line#* }"; done
if [ $# -gt 0 ]; then
  targets=("$@")
  for t in "${targets[@]}"; do [ -n "${corpus_of[$t]:-}" ] || { echo "campaign: no fuzz target $t" >&2; exit 2; }; done
else
  targets=()
  for line in "${all[@]}"; do targets+=("${line%% *}"); done
fi

if [ $do_build -eq 1 ]; then
  # The libraries get coverage instrumentation too, not only the entry points.
  CC=clang CXX=clang++ cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DKV_SANITIZE=ON -DKV_FUZZ=ON -DKV_BUILD_X=OFF \
    -DCMAKE_C_FLAGS="-fsanitize=fuzzer-no-link" -DCMAKE_CXX_FLAGS="-fsanitize=fuzzer-no-link" >/dev/null
  nice -n 10 ninja -C "$build" -j "$jobs" "${targets[@]}"
fi

targets_to_run=("${targets[@]}")
out="$build/campaign"
mkdir -p "$out"
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1:symbolize=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"

run_one() {
  local t="$1" seeds="${corpus_of[$1]}" d="$out/$1"
  # Findings of an earlier run stay for reference; this run starts with none.
  if [ -d "$d/artifacts" ] && [ -n "$(ls -A "$d/artifacts")" ]; then mv "$d/artifacts" "$d/artifacts.$(date +%s)"; fi
  mkdir -p "$d/work" "$d/artifacts"
  # New inputs go to the work corpus; the seed corpus is only read.
  nice -n 10 "$build/tests/bin/$t" -max_total_time=$((minutes * 60)) -print_final_stats=1 \
    -close_fd_mask=1 -timeout=25 -rss_limit_mb=2048 -artifact_prefix="$d/artifacts/" \
    "$d/work" "$seeds" >"$d/log" 2>&1 || true
}

running=0
[ $do_run -eq 1 ] || targets_to_run=()
for t in "${targets_to_run[@]}"; do
  run_one "$t" &
  running=$((running + 1))
  if [ $running -ge "$jobs" ]; then
    wait -n || true
    running=$((running - 1))
  fi
done
wait

summary="$out/summary.txt"
: >"$summary"
findings=0
for t in "${targets[@]}"; do
  d="$out/$t"
  execs="$(sed -n 's/^stat::number_of_executed_units: *//p' "$d/log" | tail -1)"
  secs="$(sed -n 's/.*Done [0-9]* runs in \([0-9]*\) second.*/\1/p' "$d/log" | tail -1)"
  cov="$(grep -o 'cov: [0-9]*' "$d/log" | tail -1 || true)"
  arts=()
  for a in "$d"/artifacts/*; do [ -e "$a" ] && arts+=("$a"); done
  added=0
  if [ $merge -eq 1 ] && [ ${#arts[@]} -eq 0 ]; then
    before=$(find "${corpus_of[$t]}" -type f | wc -l)
    nice -n 10 "$build/tests/bin/$t" -merge=1 -close_fd_mask=1 -timeout=25 "${corpus_of[$t]}" "$d/work" \
      >"$d/merge.log" 2>&1 || echo "campaign: merge of $t failed (see $d/merge.log)" >&2
    added=$(($(find "${corpus_of[$t]}" -type f | wc -l) - before))
  fi
  printf '%-24s %6ss  %12s execs  %-10s  %3d new seed inputs  %d findings\n' \
    "$t" "${secs:-?}" "${execs:-?}" "${cov:-cov: ?}" "$added" "${#arts[@]}" | tee -a "$summary"
  for a in "${arts[@]}"; do
    echo "  finding: $a" | tee -a "$summary"
    findings=$((findings + 1))
  done
done
[ $findings -eq 0 ] || { echo "campaign: $findings finding(s); fix each and add its input to the target's seed corpus" >&2; exit 1; }
