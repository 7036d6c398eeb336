#!/usr/bin/env bash
# Builds the libFuzzer targets (preset fuzz: clang, ASan + UBSan) and runs each for the
# given time, starting from its seeds in fuzz/corpus/<name> (fuzz_<name> is the target). What a run finds on the
# way is kept in build/fuzz/corpus/<target>; a crashing input goes to
# build/fuzz/findings/<target>/ and makes the script fail.
# Usage: scripts/fuzz.sh SECONDS [TARGET...]   (default: every target)
#        scripts/fuzz.sh --available          exit 0 when clang can build fuzz targets here
#   scripts/fuzz.sh 600 fuzz_mail    ten minutes of the mail target
set -euo pipefail
cd "$(dirname "$0")/.."
root="$(pwd)"

# clang with its libFuzzer runtime (Debian: clang and libclang-rt-dev).
available() {
  command -v clang++ >/dev/null 2>&1 || return 1
  local dir
  dir="$(mktemp -d)"
  printf 'extern "C" int LLVMFuzzerTestOneInput(const unsigned char*, unsigned long) { return 0; }\n' \
    >"$dir/probe.cc"
  local ok=0
  clang++ -fsanitize=fuzzer,address,undefined "$dir/probe.cc" -o "$dir/probe" >/dev/null 2>&1 || ok=1
  rm -rf "$dir"
  return $ok
}

if [ "${1:-}" = --available ]; then
  available
  exit
fi
seconds="${1:?usage: scripts/fuzz.sh SECONDS [TARGET...]}"
shift
all=(fuzz_mail fuzz_options fuzz_format fuzz_description fuzz_sequential fuzz_keys fuzz_zero_runs
     fuzz_classic)
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=("${all[@]}")

if ! available; then
  echo "fuzz.sh: clang++ with libFuzzer is needed (apt-get install clang libclang-rt-dev)" >&2
  exit 1
fi
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz -j "$(nproc)" >/dev/null

failed=0
for t in "${targets[@]}"; do
  # Absolute paths: some targets work in a scratch directory of their own.
  seeds="$root/fuzz/corpus/${t#fuzz_}"
  work="$root/build/fuzz/corpus/$t"
  findings="$root/build/fuzz/findings/$t"
  mkdir -p "$work" "$findings"
  log="$root/build/fuzz/$t.log"
  # Seeds are read, never written: new inputs go to the work corpus.
  if build/fuzz/fuzz/"$t" -max_total_time="$seconds" -timeout=20 -print_final_stats=1 \
      -artifact_prefix="$findings/" "$work" "$seeds" >"$log" 2>&1; then
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
    echo "$t: ${runs:-?} inputs in ${seconds} s, no finding"
  else
    failed=1
    echo "$t: FINDING (see $log and $findings/)"
    grep -m 5 -E 'ERROR|SUMMARY|runtime error|deadly signal|exited' "$log" || true
  fi
done
exit $failed
