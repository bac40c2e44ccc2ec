#!/usr/bin/env bash
# The main job, run against the staged root (KV_ROOT): what the suite can do so far.
set -euo pipefail
bin="$1"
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

# A virtual device and queue as the installer writes them.
spool="$root/usr/spool/kestrovane"
mkdir -p "$spool/vir_devices" "$spool/vir_queues/lj"
cat > "$spool/vir_devices/net1" <<TAGS
device_name=net1
transport_type=network_ejn
network_host=ps1.example
quenra_ports=1
logfile=none
kv_server_hostname=mgmt
administrator=root
ir_user=mail
pr_user=none
ir_admin=none
alt_mail_hostname=
alt_kv_server_hostname=
TAGS
cat > "$spool/vir_queues/lj/.lj" <<TAGS
queue_name=lj
device_name=net1
pdd=laser5.b
printer_desc=Laser
ds_list=pcl
pcl_jobname=yes
pcl_copies=1
pcl_duplex=off
pcl_banner_page=yes
pcl_execute_banner=yes
pcl_banner_file=coverpage5
pcl_banner_paper_size=letter
TAGS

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
