#!/usr/bin/env bash
# Installs the Debian package into a fresh, minimal Debian 12 root and checks
# it as a new sysop would: the files are in place, the system user murmelan
# and /var/lib/murmelan exist, murmhost --version runs, the service's settings
# start the host as that user, the unit passes systemd-analyze verify, the
# logrotate rule reads, and a purge removes the data. Needs root (chroot).
#   scripts/deb-test.sh [PACKAGE.deb]    # default: builds it with scripts/package.sh
set -euo pipefail
cd "$(dirname "$0")/.."
[ "$(id -u)" = 0 ] || { echo "needs root (chroot, mounts)" >&2; exit 2; }
deb=${1:-}
if [ -z "$deb" ]; then deb=$(scripts/package.sh | tail -n 1); fi
[ -f "$deb" ] || { echo "no package $deb" >&2; exit 2; }

# The minimal root is made once with debootstrap and kept as a tar.
cache=${XDG_CACHE_HOME:-$HOME/.cache}/fresh-debian
base=$cache/bookworm-minbase.tar
if [ ! -f "$base" ]; then
  command -v debootstrap >/dev/null || apt-get install -y -qq debootstrap
  mkdir -p "$cache"
  tmp=$(mktemp -d)
  echo "making the minimal Debian 12 root once (a few minutes)..."
  debootstrap --variant=minbase bookworm "$tmp/rootfs" >"$cache/debootstrap.log" 2>&1 ||
    { echo "debootstrap failed, see $cache/debootstrap.log" >&2; exit 2; }
  tar -C "$tmp/rootfs" -cf "$base.part" . && mv "$base.part" "$base" && rm -rf "$tmp"
fi
root=$(mktemp -d)
cleanup() {
  for m in dev/pts dev sys proc; do umount -l "$root/$m" 2>/dev/null || true; done
  rm -rf --one-file-system "$root"
}
trap cleanup EXIT
tar -C "$root" -xf "$base"
cp /etc/resolv.conf "$root/etc/resolv.conf" 2>/dev/null || true
cp "$deb" "$root/tmp/murmelan.deb"
mount -t proc proc "$root/proc"
mount --rbind /sys "$root/sys"
mount --rbind /dev "$root/dev"

echo "installing $(basename "$deb") in a fresh Debian 12 root"
chroot "$root" /usr/bin/env -i HOME=/root PATH=/usr/sbin:/usr/bin:/sbin:/bin DEBIAN_FRONTEND=noninteractive \
  bash -euo pipefail -c '
fail() { echo "FAIL: $*" >&2; exit 1; }
apt-get update -qq
apt-get install -y -qq --no-install-recommends /tmp/murmelan.deb >/tmp/apt.log 2>&1 || { cat /tmp/apt.log; fail "apt-get install"; }
echo "installed; its dependencies came with it"
for f in /usr/bin/murmhost /usr/lib/murmelan/libmurmelan.so /usr/lib/murmelan/libmurmhost_core.so \
         /usr/lib/murmelan/MURMELAN.MDF /usr/lib/murmelan/MURMELAN.MCV /usr/lib/murmelan/MURMELAN.ACT \
         /etc/murmelan/murmhost.conf \
         /etc/logrotate.d/murmelan /usr/lib/systemd/system/murmelan.service \
         /usr/share/doc/murmelan/README.md /usr/share/doc/murmelan/murmhost.conf \
         /usr/share/murmelan/starter/MURMELAN.XLT; do
  [ -e "$f" ] || fail "$f missing"
done
echo "files in place"
entry=$(getent passwd murmelan) || fail "no user murmelan"
uid=$(echo "$entry" | cut -d: -f3)
[ "$uid" -lt 1000 ] || fail "murmelan is not a system user ($entry)"
case "$entry" in *nologin) ;; *) fail "murmelan can log in ($entry)";; esac
[ "$(stat -c %U:%G:%a /var/lib/murmelan)" = murmelan:murmelan:700 ] || fail "/var/lib/murmelan: $(stat -c %U:%G:%a /var/lib/murmelan)"
[ "$(stat -c %U /var/lib/murmelan/MURMELAN.XLT)" = murmelan ] || fail "starter file not in the data directory"
[ "$(stat -c %U:%G:%a /etc/murmelan/murmhost.conf)" = root:murmelan:640 ] || fail "/etc/murmelan/murmhost.conf: $(stat -c %U:%G:%a /etc/murmelan/murmhost.conf)"
echo "user: $entry; /var/lib/murmelan murmelan:murmelan 700; murmhost.conf root:murmelan 640"
murmhost --version
murmhost --version | grep -q "modules in /usr/lib/murmelan" || fail "module directory"
murmhost --help | grep -q -- "--audit_syslog" || fail "--help"

# The service settings, run as the service would (its UMask; port 0: any free one).
umask 077
cd /var/lib/murmelan
setpriv --reuid=murmelan --regid=murmelan --init-groups murmhost --config /etc/murmelan/murmhost.conf --port 0 >/tmp/host.log 2>&1 &
pid=$!
for i in $(seq 100); do [ -s /var/lib/murmelan/murmhost.port ] && break; sleep 0.2; done
[ -s /var/lib/murmelan/murmhost.port ] || { cat /tmp/host.log; fail "the host did not start"; }
echo "host started as murmelan on port $(cat /var/lib/murmelan/murmhost.port)"
grep -q "password is in /var/lib/murmelan/sysop-password.txt\|with password" /tmp/host.log || fail "no first-start notice"

apt-get install -y -qq --no-install-recommends systemd logrotate >/tmp/apt2.log 2>&1 || { cat /tmp/apt2.log; fail "systemd"; }
out=$(systemd-analyze verify /usr/lib/systemd/system/murmelan.service 2>&1) || fail "systemd-analyze verify: $out"
[ -z "$out" ] || fail "systemd-analyze verify remarks: $out"
echo "systemd-analyze verify: accepted, no remarks"
logrotate -d /etc/logrotate.d/murmelan >/tmp/logrotate.log 2>&1 || { cat /tmp/logrotate.log; fail "logrotate rule"; }
grep -qi "error" /tmp/logrotate.log && { cat /tmp/logrotate.log; fail "logrotate rule"; }
# A rotation while the host runs; no systemd runs here, so the SIGUSR1 that
# the rule sends through systemctl is sent by hand.
logrotate -f /etc/logrotate.d/murmelan || fail "rotation"
[ "$(stat -c %U:%a /var/lib/murmelan/AUDIT.LOG.1)" = murmelan:600 ] && [ "$(stat -c %U:%a /var/lib/murmelan/AUDIT.LOG)" = murmelan:600 ] || fail "rotation result"
kill -USR1 $pid
for i in $(seq 50); do grep -q "Host: audit trail reopened" /var/lib/murmelan/AUDIT.LOG && break; sleep 0.1; done
grep -q "Host: audit trail reopened" /var/lib/murmelan/AUDIT.LOG || fail "the trail was not reopened after rotation"
echo "logrotate rule reads and rotates (AUDIT.LOG.1, new AUDIT.LOG murmelan 600); SIGUSR1 reopened the trail"
kill -TERM $pid
rc=0; wait $pid || rc=$?; [ $rc = 0 ] || { cat /tmp/host.log; fail "the host did not stop cleanly (exit $rc)"; }
grep -q "Host: stopping  |  SIGTERM" /var/lib/murmelan/AUDIT.LOG || fail "the stop went elsewhere than the new AUDIT.LOG"
grep -q "actions stored from MURMELAN.ACT" /var/lib/murmelan/AUDIT.LOG.1 || fail "no starter actions from /usr/lib/murmelan"
grep -q "Host: stopping" /var/lib/murmelan/AUDIT.LOG.1 && fail "the old trail was written after the reopen"
echo "stopped cleanly on SIGTERM; entries after the rotation are in the new AUDIT.LOG only"

dpkg --purge murmelan >/dev/null
[ ! -e /var/lib/murmelan ] || fail "purge left /var/lib/murmelan"
[ ! -e /usr/bin/murmhost ] || fail "purge left /usr/bin/murmhost"
echo "purged: files and data directory gone"
echo "ALL CHECKS PASSED"
'
