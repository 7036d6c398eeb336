#!/usr/bin/env bash
# Makes a working host BBS directory from the sample in examples/host: its option files,
# its MHS inbound directory with the sample mail, and the three record-manager files
# GALMSG.DAT, GALMHS.DAT and BBSVBL.DAT, created with the recman utility from the
# description files and loaded with the sample records.
# Usage: scripts/make-host.sh DIR
#   DIR must not exist or be empty. The sample is the host/ beside this script where it
#   is installed (the package's /usr/share/doc/pelrix/examples), else the tree's
#   examples/host. The recman utility is taken from $RECMAN, else from the tree's
#   build/release/tools/recman, else from PATH.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
if [ -d "$here/host" ]; then
  sample="$here/host"
  built=""
else
  sample="$here/../examples/host"
  built="$here/../build/release/tools/recman"
fi
if [ -n "${RECMAN:-}" ]; then
  recman="$RECMAN"
elif [ -n "$built" ] && [ -x "$built" ]; then
  recman="$built"
else
  recman="$(command -v recman || true)"
fi
dir="${1:?usage: make-host.sh DIR}"

if [ -z "$recman" ] || [ ! -x "$recman" ]; then
  echo "make-host.sh: no recman utility${recman:+ at $recman} (build the target recman_tool, or set RECMAN)" >&2
  exit 1
fi
if [ -e "$dir" ] && [ -n "$(ls -A "$dir")" ]; then
  echo "make-host.sh: $dir is not empty; give a new directory" >&2
  exit 1
fi

mkdir -p "$dir/MHS/OUT"
cp "$sample/GALMS.MSG" "$sample/BBSMAJOR.MSG" "$dir/"
cp -R "$sample/MHS/IN" "$dir/MHS/"
# The sample mail was delivered long ago; a run passes over files changed within its
# settle time of two seconds, as a writer may not be done with them.
find "$dir/MHS/IN" -type f -exec touch -d '1 hour ago' {} +

records="$(mktemp -d)"
trap 'rm -rf "$records"' EXIT
bash "$sample/make-records.sh" "$records"

for f in BBSVBL GALMHS GALMSG; do
  lower="$(tr '[:upper:]' '[:lower:]' <<<"$f")"
  "$recman" create "$dir/$f.DAT" "$sample/descriptions/$lower.des" >/dev/null
  "$recman" load "$records/$lower.seq" "$dir/$f.DAT" >/dev/null
done
