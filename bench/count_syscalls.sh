#!/usr/bin/env bash
# The system calls of one engine read beside those of the same read directly through
# SQLite: runs read_calls under strace -f -c with no reads and with N reads of each kind,
# and prints the difference per read, in total and by call.
# Usage: bench/count_syscalls.sh [READ_CALLS] [N]
#   READ_CALLS the driver (build/release/bench/read_calls); N reads per kind (20000).
set -euo pipefail
bin=${1:-build/release/bench/read_calls}
n=${2:-20000}
command -v strace >/dev/null || { echo "count_syscalls: strace is not installed" >&2; exit 1; }
dir=$(mktemp -d "${TMPDIR:-/tmp}/pelrix-syscalls-XXXXXX")
trap 'rm -rf "$dir"' EXIT
"$bin" "$dir" make

# The calls of each system call in an strace -c summary, as "name count" lines.
calls() {
  awk '$NF != "total" && $4 ~ /^[0-9]+$/ { print $NF, $4 }' "$1"
}

printf '%-14s %10s  %s\n' "read" "calls/read" "by call (per read)"
for op in engine-equal sqlite-equal engine-next sqlite-next engine-walk sqlite-walk; do
  strace -f -c -o "$dir/none" "$bin" "$dir" "$op" 0
  strace -f -c -o "$dir/many" "$bin" "$dir" "$op" "$n"
  calls "$dir/none" > "$dir/none.calls"
  calls "$dir/many" > "$dir/many.calls"
  awk -v n="$n" -v op="$op" '
    FNR == NR { before[$1] = $2; next }
    { d = $2 - before[$1]; if (d > 0) { per[$1] = d / n; total += d / n } }
    END {
      line = ""
      for (c in per) if (per[c] >= 0.005) line = line sprintf(" %s %.2f", c, per[c])
      printf "%-14s %10.2f %s\n", op, total, line
    }' "$dir/none.calls" "$dir/many.calls"
done
