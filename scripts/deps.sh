#!/usr/bin/env bash
# Makes sure the Debian packages that building and testing PELRIX need are installed;
# with "deb", also those that build the Debian package and check it (scripts/build-deb.sh,
# scripts/check-deb.sh). As root it installs what is missing; otherwise it prints the
# apt-get line and fails.
# Usage: scripts/deps.sh [deb]
set -euo pipefail

packages=(g++ cmake ninja-build libsqlite3-dev libgtest-dev libgmock-dev
          libbenchmark-dev libncurses-dev)
case "${1:-}" in
  "") ;;
  deb) packages+=(debhelper dpkg-dev lintian pkgconf systemd logrotate) ;;
  *) echo "usage: scripts/deps.sh [deb]" >&2; exit 2 ;;
esac

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

if [ "$(id -u)" -eq 0 ]; then
  echo "Installing missing packages: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq "${missing[@]}"
else
  echo "These Debian packages are missing: ${missing[*]}" >&2
  echo "Install them with:" >&2
  echo "  sudo apt-get install -y ${missing[*]}" >&2
  exit 1
fi
