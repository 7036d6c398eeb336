#!/usr/bin/env bash
# Installs what is missing, configures, builds and runs every test.
# Usage: scripts/run-tests.sh [dev|release|sanitize]   (default: dev)
set -euo pipefail
cd "$(dirname "$0")/.."
preset="${1:-dev}"
scripts/deps.sh
cmake --preset "$preset" >/dev/null
cmake --build --preset "$preset" -j "$(nproc)"
ctest --preset "$preset" -j "$(nproc)"
