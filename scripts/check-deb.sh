#!/usr/bin/env bash
# Installs the Debian package into this machine (as root; CI runs as root), checks what
# it installed, and removes it again: the files are where they belong, both programs
# start and print the package's version, an import on a copy of the sample host made by
# the installed make-host.sh with the installed programs processes what the sample
# says, and so does one on a copy in the common SQLite layout (GALMSG.db and the rest,
# no .DAT), whose files then hold the same messages, systemd-analyze verify passes on an instance of the units (and fails on one
# without its drop-in), the service counts every exit status as success but pelrix's
# fatal ones and systemd's own, and the logrotate example rotates a host's run log.
# systemd does not run here: the units are verified, not run.
# Usage: scripts/check-deb.sh DEB
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
deb="$(cd "$(dirname "${1:?usage: check-deb.sh DEB}")" && pwd)/$(basename "$1")"

if [ "$(id -u)" -ne 0 ]; then
  echo "check-deb.sh: installs the package into this machine: run it as root" >&2
  exit 1
fi
if dpkg-query -W -f='${Status}' pelrix 2>/dev/null | grep -q 'install ok installed'; then
  echo "check-deb.sh: pelrix is installed here already; it would be replaced and removed" >&2
  exit 1
fi
"$root/scripts/deps.sh" deb

scratch="$(mktemp -d)"
installed=0
cleanup() {
  if [ "$installed" -eq 1 ]; then
    apt-get purge -y -qq -o DPkg::Lock::Timeout=300 pelrix >/dev/null || true
  fi
  rm -rf "$scratch"
}
trap cleanup EXIT
fail() {
  echo "check-deb.sh: $*" >&2
  exit 1
}

export DEBIAN_FRONTEND=noninteractive
version="$(dpkg-deb -f "$deb" Version)"
installed=1
apt-get install -y -qq -o DPkg::Lock::Timeout=300 "$deb" >"$scratch/install.log" 2>&1 ||
  { cat "$scratch/install.log" >&2; fail "apt-get install $deb failed"; }
echo "check-deb.sh: installed pelrix $version"

doc=/usr/share/doc/pelrix
unitdir="$(pkg-config --variable=systemdsystemunitdir systemd)"
for f in /usr/bin/pelrix /usr/bin/recman /usr/share/man/man1/pelrix.1.gz \
  /usr/share/man/man1/recman.1.gz "$doc/sysop-guide.md.gz" "$doc/copyright" \
  "$doc/examples/make-host.sh" "$doc/examples/pelrix.logrotate" \
  "$doc/examples/host/GALMS.MSG" "$doc/examples/host/MHS/IN/00000113" \
  "$unitdir/pelrix@.service" "$unitdir/pelrix@.path" "$unitdir/pelrix@.timer"; do
  [ -f "$f" ] || fail "the package installed no $f"
done
pelrix --version
recman --version
# The programs print the version the package has (its upstream part).
bash "$root/scripts/check-version.sh" /usr/bin/pelrix /usr/bin/recman
[ "$(recman --version)" = "recman ${version%%-*} (PELRIX record-manager utility)" ] ||
  fail "recman --version does not give the package's version $version"

# An import on a copy of the sample host, all with the installed files.
host="$scratch/host"
RECMAN=/usr/bin/recman "$doc/examples/make-host.sh" "$host"
status=0
(cd "$host" && /usr/bin/pelrix </dev/null >"$scratch/run.out" 2>"$scratch/run.err") || status=$?
cat "$scratch/run.out"
[ ! -e "$host/CATASTRO.TXT" ] || fail "the import met a fatal error: $(cat "$host/CATASTRO.TXT")"
[ "$status" -eq 8 ] ||
  fail "the import ended with status $status, not 8 (the sample's count): $(cat "$scratch/run.err")"
grep -q '^Processed 8 Messages, left 5 for the BBS to process\.\.\.' "$scratch/run.out" ||
  fail "the import's summary is not the sample's"
left="$(find "$host/MHS/IN" -mindepth 1 -maxdepth 1 | wc -l)"
[ "$left" -eq 5 ] || fail "the import left $left mail files, not 5"
echo "check-deb.sh: the installed pelrix imported the sample host (status 8, 5 files left)"

# The same on a copy of the sample host whose three files are in the common SQLite layout,
# as a host whose engine keeps FILE.DB has them: the same fates, the same messages in
# the .db files as in the recman-layout host (the minute of posting aside), no .DAT made.
common="$scratch/common"
RECMAN=/usr/bin/recman "$doc/examples/make-host.sh" --layout common "$common"
status=0
(cd "$common" && /usr/bin/pelrix </dev/null >"$scratch/common.out" 2>"$scratch/common.err") ||
  status=$?
[ ! -e "$common/CATASTRO.TXT" ] ||
  fail "the import on the common layout met a fatal error: $(cat "$common/CATASTRO.TXT")"
[ "$status" -eq 8 ] ||
  fail "the import on the common layout ended with status $status, not 8: $(cat "$scratch/common.err")"
grep -q '^Processed 8 Messages, left 5 for the BBS to process\.\.\.' "$scratch/common.out" ||
  fail "the import's summary on the common layout is not the sample's"
left="$(find "$common/MHS/IN" -mindepth 1 -maxdepth 1 | wc -l)"
[ "$left" -eq 5 ] || fail "the import on the common layout left $left mail files, not 5"
for f in BBSVBL GALMHS GALMSG; do
  [ -f "$common/$f.db" ] || fail "the common-layout host has no $f.db"
  [ ! -e "$common/$f.DAT" ] || fail "the import on the common layout made $f.DAT"
done
listing() { /usr/bin/pelrix-list --text "$1" | sed -E 's/[0-9]{4}-[0-9]{2}-[0-9]{2} [0-9]{2}:[0-9]{2}/(posted)/'; }
listing "$host" >"$scratch/recman.list"
listing "$common" >"$scratch/common.list"
grep -q '^15 messages$' "$scratch/common.list" ||
  fail "the common-layout host does not list 15 messages: $(tail -n 1 "$scratch/common.list")"
diff "$scratch/recman.list" "$scratch/common.list" >&2 ||
  fail "the common-layout host holds other messages than the recman-layout host"
echo "check-deb.sh: the installed pelrix imported the sample host in the common layout (the same 15 messages)"

# systemd-analyze verify on an instance whose drop-ins name the sample host copy; the
# drop-ins lie in a unit directory of their own in front of the system's.
units="$scratch/units"
mkdir -p "$units/pelrix@ci.service.d" "$units/pelrix@ci.path.d"
printf '[Service]\nWorkingDirectory=%s\nUser=root\nGroup=root\nReadWritePaths=%s\n' \
  "$host" "$host" >"$units/pelrix@ci.service.d/host.conf"
printf '[Path]\nPathChanged=%s\n' "$host/MHS/IN" >"$units/pelrix@ci.path.d/inbound.conf"
SYSTEMD_UNIT_PATH="$units:" systemd-analyze verify pelrix@ci.service pelrix@ci.path \
  pelrix@ci.timer >"$scratch/verify.out" 2>&1 || true
if [ -s "$scratch/verify.out" ]; then  # a warning, such as an unknown key, is a fault too
  cat "$scratch/verify.out" >&2
  fail "systemd-analyze verify finds fault with the instance pelrix@ci"
fi
SYSTEMD_UNIT_PATH="$units:" systemd-analyze verify pelrix@bare.path >"$scratch/bare.out" 2>&1 || true
grep -q 'lacks path setting' "$scratch/bare.out" ||
  fail "systemd-analyze verify did not refuse a path instance that names no inbound directory"
echo "check-deb.sh: systemd-analyze verify passes the instance pelrix@ci"

# Success: every status but pelrix's fatal ones (80, 90) and the block of those systemd
# gives when it cannot set a run up (its own class as systemd-analyze lists it, from the
# lowest to the highest below 255).
success="$(sed -n 's/^SuccessExitStatus=//p' "$unitdir/pelrix@.service" | tr '\n' ' ')"
read -r low high < <(systemd-analyze exit-status |
  awk '$3 == "systemd" && $2 < 255 { if (!l || $2 < l) l = $2; if ($2 > h) h = $2 } END { print l, h }')
[ "$low" -ge 200 ] && [ "$high" -ge "$low" ] || fail "systemd-analyze exit-status lists no systemd class"
for s in $(seq 1 255); do
  if [ "$s" -eq 80 ] || [ "$s" -eq 90 ] || { [ "$s" -ge "$low" ] && [ "$s" -le "$high" ]; }; then
    want=no
  else
    want=yes
  fi
  case " $success " in
    *" $s "*) got=yes ;;
    *) got=no ;;
  esac
  [ "$want" = "$got" ] || fail "pelrix@.service: exit status $s counts as success: $got, should: $want"
done
echo "check-deb.sh: SuccessExitStatus= holds every status but 80, 90 and systemd's own ($low to $high)"

# The logrotate example, written for the copy of the host (owner root here): two forced
# rotations keep the first rotated log uncompressed and compress the one before it.
log="$host/PELRIX.LOG"
if [ ! -s "$log" ]; then
  echo "check-deb.sh: this pelrix wrote no PELRIX.LOG; the rotation check rotates a stand-in"
  echo "stand-in line" >>"$log"
fi
sed -e "s|/srv/bbs/PELRIX.LOG|$log|" -e 's/ bbs bbs$/ root root/' "$doc/examples/pelrix.logrotate" \
  >"$scratch/logrotate.conf"
logrotate -s "$scratch/logrotate.state" -f "$scratch/logrotate.conf"
[ -f "$log.1" ] && [ -f "$log" ] && [ ! -s "$log" ] || fail "logrotate did not rotate $log"
[ "$(stat -c %a "$log")" = 664 ] || fail "logrotate made $log with mode $(stat -c %a "$log")"
(cd "$host" && /usr/bin/pelrix </dev/null >/dev/null 2>&1) || true
[ -s "$log" ] || echo "stand-in line" >>"$log"
logrotate -s "$scratch/logrotate.state" -f "$scratch/logrotate.conf"
[ -f "$log.1" ] && [ -f "$log.2.gz" ] || fail "the second rotation did not keep $log.1 and compress $log.2.gz"
echo "check-deb.sh: the logrotate example rotates the run log"

apt-get purge -y -qq -o DPkg::Lock::Timeout=300 pelrix >/dev/null
installed=0
[ ! -e /usr/bin/pelrix ] && [ ! -e "$unitdir/pelrix@.service" ] || fail "removing the package left its files"
echo "check-deb.sh: pelrix $version installed, checked and removed"
