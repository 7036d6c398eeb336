#!/usr/bin/env bash
# Checks that every place that states PELRIX's version agrees with the one that sets it,
# the project version in CMakeLists.txt (X.Y.Z): the newest entry of debian/changelog
# (X.Y.Z, with or without a Debian revision), the manual pages ("PELRIX X.YY", the
# program's own form: the minor number in two digits) and, when given, what the built
# programs print for --version.
# Usage: scripts/check-version.sh [PELRIX RECMAN [PELRIX-LIST]]
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"

version="$(sed -n 's/^project(pelrix VERSION \([0-9]*\.[0-9]*\.[0-9]*\).*/\1/p' "$root/CMakeLists.txt")"
if [ -z "$version" ]; then
  echo "check-version.sh: no project version X.Y.Z in CMakeLists.txt" >&2
  exit 1
fi
IFS=. read -r major minor _ <<<"$version"
short="$major.$(printf %02d "$minor")"

faults=0
differs() {  # where, what it says, what it should say
  if [ "$2" != "$3" ]; then
    echo "check-version.sh: $1 says \"$2\", not \"$3\" (CMakeLists.txt: $version)" >&2
    faults=$((faults + 1))
  fi
}

entry="$(sed -n '1s/^pelrix (\([^)]*\)).*/\1/p' "$root/debian/changelog")"
differs debian/changelog "${entry%%-*}" "$version"
for page in pelrix recman pelrix-list; do
  th="$(sed -n '1s/^\.TH [A-Z-]* 1 "[^"]*" "\([^"]*\)".*/\1/p' "$root/docs/man/$page.1")"
  differs "docs/man/$page.1" "$th" "PELRIX $short"
done
if [ $# -ge 2 ]; then
  differs "$1 --version" "$("$1" --version)" "PELRIX Version $short, MHS importer"
  differs "$2 --version" "$("$2" --version)" "recman $version (PELRIX record-manager utility)"
fi
if [ $# -ge 3 ]; then
  differs "$3 --version" "$("$3" --version)" "pelrix-list $version (PELRIX message listing)"
fi

if [ "$faults" -gt 0 ]; then
  exit 1
fi
echo "check-version.sh: version $version (PELRIX $short) everywhere"
