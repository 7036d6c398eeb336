#!/usr/bin/env bash
# Shows that the programs build without the test libraries and install under a prefix:
# configures with BUILD_TESTING=OFF while GoogleTest and Google Benchmark are hidden,
# builds, runs `cmake --install` into a scratch prefix, starts the installed programs and
# imports the hosts made from the installed sample in either layout of the host files.
# As root (as on CI) the libraries are hidden from the whole system by mounting empty
# files over them in a private mount namespace; otherwise CMake is told not to find them.
# Usage: scripts/check-install.sh [BUILD_DIR [PREFIX]]   (default: under a scratch directory)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"

if [ "${1:-}" = --hidden ]; then
  shift
  empty="$PELRIX_EMPTY_DIR"
  for d in /usr/include/gtest /usr/include/gmock /usr/include/benchmark; do
    if [ -d "$d" ]; then mount --bind "$empty" "$d"; fi
  done
  for d in /usr/lib/*/cmake/GTest /usr/lib/*/cmake/benchmark; do
    if [ -d "$d" ]; then mount --bind "$empty" "$d"; fi
  done
  for f in /usr/lib/*/libgtest*.a /usr/lib/*/libgmock*.a /usr/lib/*/libbenchmark*; do
    if [ -f "$f" ]; then mount --bind /dev/null "$f"; fi
  done
  hidden=()
  if [ -d /usr/include/gtest ] && [ -n "$(ls -A /usr/include/gtest)" ]; then
    echo "check-install.sh: GoogleTest is still in sight" >&2
    exit 1
  fi
else
  scratch="$(mktemp -d)"
  trap 'rm -rf "$scratch"' EXIT
  build="${1:-$scratch/build}"
  prefix="${2:-$scratch/prefix}"
  if [ "$(id -u)" -eq 0 ] && unshare -m true 2>/dev/null; then
    mkdir "$scratch/empty"
    PELRIX_EMPTY_DIR="$scratch/empty" unshare -m "$0" --hidden "$build" "$prefix"
    exit
  fi
  set -- "$build" "$prefix"
  hidden=(-DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON -DCMAKE_DISABLE_FIND_PACKAGE_benchmark=ON)
fi

build="$1"
prefix="$2"
rm -rf "$build" "$prefix"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF \
  -DCMAKE_INSTALL_PREFIX="$prefix" "${hidden[@]}" >/dev/null
cmake --build "$build" >/dev/null
cmake --install "$build"
"$prefix/bin/pelrix" --version
"$prefix/bin/recman" --version
"$prefix/bin/pelrix-list" --help >/dev/null
test -f "$prefix/share/man/man1/pelrix.1"
test -f "$prefix/share/man/man1/recman.1"
test -f "$prefix/share/man/man1/pelrix-list.1"
test -f "$prefix/share/doc/pelrix/sysop-guide.md"
test -f "$prefix/share/doc/pelrix/examples/pelrix.logrotate"
for unit in pelrix@.service pelrix@.path pelrix@.timer; do
  test -f "$prefix/lib/systemd/system/$unit"
done
grep -qx "ExecStart=$prefix/bin/pelrix" "$prefix/lib/systemd/system/pelrix@.service"
# The installed sample makes a host, in either layout, that the installed pelrix imports
# as the sample says.
for layout in recman common; do
  host="$(mktemp -d)"
  RECMAN="$prefix/bin/recman" "$prefix/share/doc/pelrix/examples/make-host.sh" --layout "$layout" \
    "$host/h"
  status=0
  (cd "$host/h" && "$prefix/bin/pelrix" </dev/null >/dev/null 2>&1) || status=$?
  rm -rf "$host"
  if [ "$status" -ne 8 ]; then
    echo "check-install.sh: the installed pelrix ended with $status on the installed sample" \
      "($layout layout), not 8" >&2
    exit 1
  fi
done
echo "check-install.sh: built without GoogleTest and Google Benchmark, installed in $prefix"
