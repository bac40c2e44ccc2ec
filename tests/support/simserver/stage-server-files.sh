#!/usr/bin/env bash
# stage-server-files.sh BUILD-DIR ROOT SERVER-ADDRESS
#
# Stands in for the management server's installation in an installation root: the compiled MIB
# the discovery tool reads (written by the test writer kvcmibwrite) and the server-host file that
# names the server for the administration program, the discovery tool and the NPA back end.
set -euo pipefail

if [ $# -ne 3 ]; then
  echo "usage: stage-server-files.sh build-dir root server-address" >&2
  exit 2
fi
build="$1" root="$2" server="$3"

writer="$build/tests/bin/kvcmibwrite"
if [ ! -x "$writer" ]; then
  echo "stage-server-files.sh: $writer is missing: build the target kvcmibwrite first" >&2
  exit 1
fi
if [ ! -d "$root/usr/kestrovane/etc" ]; then
  echo "stage-server-files.sh: $root is no installation root (no usr/kestrovane/etc)" >&2
  exit 1
fi
# One host name or dotted address: it becomes a line of the server-host file.
if ! [[ "$server" =~ ^[A-Za-z0-9][A-Za-z0-9.-]*$ ]]; then
  echo "stage-server-files.sh: '$server' is no host name or address" >&2
  exit 1
fi

# Each file is written beside its final name and moved there, so no half-written file is left.
mkdir -p "$root/etc"
"$writer" "$root/etc/kestrovaned.cmib.new"
mv -f "$root/etc/kestrovaned.cmib.new" "$root/etc/kestrovaned.cmib"

hostfile="$root/usr/kestrovane/etc/kv_server_hostname"
printf 'kv_server_host=%s\n' "$server" >"$hostfile.new"
mv -f "$hostfile.new" "$hostfile"
