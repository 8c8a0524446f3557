#!/usr/bin/env bash
# A short run of the hand-measurement scripts in bench/ against a host of
# this build, so that a change to the host's dialogs or to the scripts
# cannot leave them broken unnoticed. It checks that each runs to its end
# and prints its figures; the figures themselves are not judged here.
#   bench/scripts_smoke.sh MURMHOST
set -euo pipefail
host_bin=$1
here=$(cd "$(dirname "$0")" && pwd)
data=$(mktemp -d)
pid=
cleanup() {
  [ -n "$pid" ] && kill "$pid" 2>/dev/null && wait "$pid" 2>/dev/null
  rm -rf "$data"
}
trap cleanup EXIT

"$host_bin" --data_dir "$data" --port 0 --ssh_port -1 --web_port -1 --audit_console no >"$data/console.log" 2>&1 &
pid=$!
for _ in $(seq 1 100); do
  [ -s "$data/murmhost.port" ] && grep -q '^web ' "$data/murmhost.port" && [ -s "$data/sysop-password.txt" ] && break
  sleep 0.1
done
telnet_port=$(head -n 1 "$data/murmhost.port")
ssh_port=$(awk '$1 == "ssh" {print $2}' "$data/murmhost.port")
web_port=$(awk '$1 == "web" {print $2}' "$data/murmhost.port")
password=$(sed -n 2p "$data/sysop-password.txt")
[ -n "$telnet_port" ] && [ -n "$ssh_port" ] && [ -n "$web_port" ] && [ -n "$password" ] || {
  echo "the host did not start:" >&2; cat "$data/console.log" >&2; exit 1; }

out=$(timeout 60 python3 "$here/admission_flood.py" "$telnet_port" "$ssh_port" "$web_port" Sysop "$password" 2 3)
echo "$out"
echo "$out" | grep -Eq '^2 addresses: [1-9][0-9]*/[0-9]+ logins, [0-9]+ within 5 s' || {
  echo "admission_flood.py: no real caller logged in" >&2; exit 1; }

out=$(timeout 60 python3 "$here/ssh_kex_stall.py" --pid "$pid" --port "$telnet_port" --ssh-port "$ssh_port" \
  --clients 2 --seconds 2)
echo "$out"
echo "$out" | grep -Eq '^key exchanges: [1-9][0-9]*, host CPU' || {
  echo "ssh_kex_stall.py: no key exchange was timed" >&2; exit 1; }
