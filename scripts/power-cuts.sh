#!/usr/bin/env bash
# The crash model's long mode (testsupport/CRASH_MODEL.md): a Release build, then CUTS
# power cuts (100,000 by default) through pelrix's runs, as many through `recman
# create` and `recman load`, and as many through `recman convert`, shared by JOBS processes (8 by default); each test prints its
# figures: cuts, states judged, lost, duplicated, damaged, left behind.
# Usage: scripts/power-cuts.sh [CUTS] [JOBS]
set -euo pipefail
cd "$(dirname "$0")/.."
cuts="${1:-100000}"
jobs="${2:-8}"
cmake --preset release >/dev/null
cmake --build --preset release -j "$jobs" --target test_power_cut test_utility_power_cut \
  test_convert_power_cut
status=0
for test in build/release/import/test_power_cut build/release/tools/test_utility_power_cut \
  build/release/tools/test_convert_power_cut; do
  PELRIX_POWER_CUTS="$cuts" PELRIX_POWER_CUT_JOBS="$jobs" "$test" || status=1
done
exit "$status"
