#!/usr/bin/env bash
# The smoke run of the import benchmark of the common SQLite layout: builds it with the
# release preset and imports 1,000 mail files into a base of 1,000 messages in each layout,
# three runs, under the benchmark lock that keeps benchmarks from sharing the machine. It
# fails when an import fails (a fatal error, mail left, messages missing); the figures are
# printed, never judged.
set -euo pipefail
cd "$(dirname "$0")/.."
cmake --preset release >/dev/null
cmake --build --preset release --target common_import_bench
flock /tmp/pelrix-bench.lock build/release/bench/common_import_bench --base 1000 --files 1000 --runs 3
