#!/usr/bin/env bash
# Builds the Debian package pelrix_VERSION_ARCH.deb from the tree with debhelper
# (dpkg-buildpackage -b -us -uc) and checks it with lintian: no error, and no warning
# that debian/pelrix.lintian-overrides does not explain. The build runs in a copy of the
# tree (the files git knows, or would add), so the tree and its build/ stay as they are;
# DEB_BUILD_OPTIONS passes through (nocheck: no test suite). The package, its debug
# symbols, the .changes and .buildinfo files and the build's output (.build) end up in
# OUTDIR.
# Usage: scripts/build-deb.sh [OUTDIR]   (default: build/deb)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
out="${1:-$root/build/deb}"
mkdir -p "$out"
out="$(cd "$out" && pwd)"

"$root/scripts/deps.sh" deb
"$root/scripts/check-version.sh"

version="$(dpkg-parsechangelog -l "$root/debian/changelog" -S Version)"
arch="$(dpkg-architecture -q DEB_HOST_ARCH)"
scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT
src="$scratch/pelrix-$version"
mkdir "$src"
if git -C "$root" rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  git -C "$root" ls-files -z --cached --others --exclude-standard |
    tar -C "$root" --null -T - --ignore-failed-read -cf - | tar -xf - -C "$src"
else
  tar -C "$root" --exclude=./build --exclude=./sample --exclude=./.git -cf - . |
    tar -xf - -C "$src"
fi

# At most 8 jobs: the machine is shared.
jobs="$(nproc)"
if [ "$jobs" -gt 8 ]; then jobs=8; fi
case " ${DEB_BUILD_OPTIONS:-} " in
  *" parallel="*) ;;
  *) export DEB_BUILD_OPTIONS="${DEB_BUILD_OPTIONS:+$DEB_BUILD_OPTIONS }parallel=$jobs" ;;
esac

log="$out/pelrix_${version}_${arch}.build"
(cd "$src" && dpkg-buildpackage -b -us -uc) >"$log" 2>&1 || {
  tail -n 60 "$log" >&2
  echo "build-deb.sh: dpkg-buildpackage failed (the last lines of $log above)" >&2
  exit 1
}

deb="pelrix_${version}_${arch}.deb"
for f in "$scratch"/*.deb "$scratch"/*.ddeb "$scratch"/*.changes "$scratch"/*.buildinfo; do
  if [ -e "$f" ]; then mv -f "$f" "$out/"; fi
done
if [ ! -f "$out/$deb" ]; then
  echo "build-deb.sh: dpkg-buildpackage made no $deb" >&2
  exit 1
fi

lintian --fail-on error,warning --display-info --show-overrides "$out/$deb"
echo "build-deb.sh: $out/$deb"
