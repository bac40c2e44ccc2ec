#!/usr/bin/env bash
# The main job, run against the staged root (KV_ROOT): what the suite can do so far.
set -euo pipefail
bin="$1"
echo "== message catalog, through msgtext =="
if [ -x "$bin/msgtext" ]; then
  "$bin/msgtext" -n GENBigError
  "$bin/msgtext" -e 384
  "$bin/msgtext" 384 kvfoo
  "$bin/msgtext" 301 formatter.c 42
  "$bin/msgtext" -s 2
  "$bin/msgtext" 2457; echo
else
  echo "msgtext is not built yet"
fi
