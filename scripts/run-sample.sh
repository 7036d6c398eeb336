#!/usr/bin/env bash
# Runs PELRIX on the sample host: installs what is missing, builds pelrix, the recman
# utility and pelrix-list (release preset), makes a fresh copy of the sample host in
# ./sample, runs pelrix there, and shows what it posted (pelrix-list), what its run log
# says, and what it left in the inbound directory.
# Usage: scripts/run-sample.sh [--layout recman|common]
#   --layout common makes the sample's three host files in the common SQLite layout
#   (GALMSG.db, GALMHS.db, BBSVBL.db, as a host whose engine keeps FILE.DB has them);
#   recman's own layout is the default.
set -euo pipefail
cd "$(dirname "$0")/.."
root="$(pwd)"
layout=recman
case "$#:${1:-}" in
  0:) ;;
  1:--layout=*) layout="${1#--layout=}" ;;
  2:--layout) layout="$2" ;;
  *)
    echo "usage: scripts/run-sample.sh [--layout recman|common]" >&2
    exit 2
    ;;
esac
if [ "$layout" != recman ] && [ "$layout" != common ]; then
  echo "run-sample.sh: --layout takes recman or common, not \"$layout\"" >&2
  exit 2
fi

scripts/deps.sh
cmake --preset release >/dev/null
cmake --build --preset release --target pelrix recman_tool pelrix_list

build="$root/build/release"
rm -rf "$root/sample"
RECMAN="$build/tools/recman" scripts/make-host.sh --layout "$layout" "$root/sample"
inbound="$root/sample/MHS/IN"
mail_files=$(ls "$inbound" | wc -l)

echo
echo "=== Sample host in ./sample ($layout layout: $(cd "$root/sample" && echo BBSVBL.* GALMHS.* GALMSG.*)): $mail_files mail files in MHS/IN; running pelrix there ==="
echo
status=0
(cd "$root/sample" && "$build/import/pelrix") || status=$?
echo
echo "=== pelrix ended with exit status $status (the number of mail files it processed) ==="

# pelrix's exit status is its processed count, so success is told by the fatal log:
# a fatal error appends a line to CATASTRO.TXT and ends with 90 (80 on a second entry).
if [ -e "$root/sample/CATASTRO.TXT" ]; then
  echo "pelrix stopped on a fatal error; CATASTRO.TXT holds:" >&2
  cat "$root/sample/CATASTRO.TXT" >&2
  exit 1
fi
if [ "$status" -gt "$mail_files" ]; then
  echo "pelrix ended with status $status, more than the $mail_files mail files it had" >&2
  exit 1
fi

echo
echo "=== What the host files hold now (messages up to #1042 were there before the run) ==="
echo
"$build/tools/pelrix-list" --text "$root/sample"
echo
echo "=== The run log, sample/PELRIX.LOG ==="
echo
cat "$root/sample/PELRIX.LOG"
echo
echo "=== Left in MHS/IN for the BBS ==="
ls -l "$inbound" | tail -n +2
exit 0
