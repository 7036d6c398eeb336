#!/usr/bin/env bash
# Makes a working host BBS directory from the sample in examples/host: its option files,
# its MHS inbound directory with the sample mail, and the three record-manager files
# GALMSG.DAT, GALMHS.DAT and BBSVBL.DAT, created with the recman utility from the
# description files and loaded with the sample records.
# Usage: scripts/make-host.sh DIR
#   DIR must not exist or be empty. The recman utility is taken from $RECMAN, else from
#   build/release/tools/recman.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
sample="$root/examples/host"
dir="${1:?usage: make-host.sh DIR}"
recman="${RECMAN:-$root/build/release/tools/recman}"

if [ ! -x "$recman" ]; then
  echo "make-host.sh: no recman utility at $recman (build the target recman_tool)" >&2
  exit 1
fi
if [ -e "$dir" ] && [ -n "$(ls -A "$dir")" ]; then
  echo "make-host.sh: $dir is not empty; give a new directory" >&2
  exit 1
fi

mkdir -p "$dir/MHS/OUT"
cp "$sample/GALMS.MSG" "$sample/BBSMAJOR.MSG" "$dir/"
cp -R "$sample/MHS/IN" "$dir/MHS/"

records="$(mktemp -d)"
trap 'rm -rf "$records"' EXIT
"$sample/make-records.sh" "$records"

for f in BBSVBL GALMHS GALMSG; do
  lower="$(tr '[:upper:]' '[:lower:]' <<<"$f")"
  "$recman" create "$dir/$f.DAT" "$sample/descriptions/$lower.des" >/dev/null
  "$recman" load "$records/$lower.seq" "$dir/$f.DAT" >/dev/null
done
