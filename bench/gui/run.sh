#!/usr/bin/env bash
# The Motif management window against the character front end on the same fleet of the
# simulated server, for 100, 1000 and 3000 printers: start to full list, pushed change to
# repainted row, client memory, and the windows the X client holds.
# Usage: run.sh BUILD_DIR   (KV_BENCH_FLEETS overrides the fleet sizes)
set -euo pipefail
build="${1:?usage: run.sh BUILD_DIR}"
bin="$build/bench/bin/bench_gui"
[ -x "$bin" ] || { echo "no $bin; build first" >&2; exit 1; }
export KV_TEST_BIN="$build/tests/bin" KV_STAGE="$build/root" KV_BUILD_DIR="$build" LANG=C
printf '%-6s %12s %12s %10s %12s %12s %10s %10s %9s\n' printers "x load ms" "char load ms" "load x/c" \
  "x push ms" "char push ms" "push x/c" "x/c RSS" "X windows"
for n in ${KV_BENCH_FLEETS:-100 1000 3000}; do
  c=$("$bin" char "$n")
  x=$("$bin" x "$n")
  read -r _ _ cl cp cr _ <<<"$c"
  read -r _ _ xl xp xr xw <<<"$x"
  awk -v n="$n" -v xl="$xl" -v cl="$cl" -v xp="$xp" -v cp="$cp" -v xr="$xr" -v cr="$cr" -v xw="$xw" 'BEGIN {
    printf "%-6d %12.1f %12.1f %10.2f %12.1f %12.1f %10.2f %10.2f %9d\n", n, xl, cl, xl / cl, xp, cp, xp / cp, xr / cr, xw }'
done
