#!/usr/bin/env bash
# Makes a working host BBS directory from the sample in examples/host: its option files,
# its MHS inbound directory with the sample mail, and the three record-manager files
# GALMSG.DAT, GALMHS.DAT and BBSVBL.DAT, created with the recman utility from the
# description files and loaded with the sample records.
# Usage: scripts/make-host.sh [--layout recman|common] DIR
#   --layout common makes the three files in the common SQLite layout, as a host whose
#   engine keeps each FILE.DAT as FILE.db has them: GALMSG.db, GALMHS.db and BBSVBL.db,
#   and no .DAT at all; recman (the default) makes them in recman's own layout.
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
usage="usage: make-host.sh [--layout recman|common] DIR"
layout=recman
case "${1:-}" in
  --layout=*)
    layout="${1#--layout=}"
    shift
    ;;
  --layout)
    layout="${2:-}"
    shift 2 || shift
    ;;
esac
if [ "$layout" != recman ] && [ "$layout" != common ]; then
  echo "make-host.sh: --layout takes recman or common, not \"$layout\"" >&2
  echo "$usage" >&2
  exit 2
fi
if [ "$#" -ne 1 ] || [ -z "$1" ]; then
  echo "$usage" >&2
  exit 2
fi
dir="$1"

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
  # In the common layout, create makes $f.db beside the name given, and the load of the
  # name goes into it: there is no $f.DAT.
  "$recman" create --layout "$layout" "$dir/$f.DAT" "$sample/descriptions/$lower.des" >/dev/null
  "$recman" load "$records/$lower.seq" "$dir/$f.DAT" >/dev/null
done
