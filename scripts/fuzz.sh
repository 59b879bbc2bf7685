#!/usr/bin/env bash
# Builds the libFuzzer targets (clang, with AddressSanitizer and UndefinedBehaviorSanitizer),
# writes their seed corpora and runs each target for a while.
#
#   scripts/fuzz.sh [SECONDS [TARGET...]]    SECONDS per target (default 60);
#                                            TARGET: hex_offset, conversion, scan (default all)
#
# Each target grows its corpus in build/linux-fuzz/corpus/TARGET and keeps its log in
# build/linux-fuzz/logs/TARGET.log. An input that breaks a promise is saved as
# build/linux-fuzz/artifacts/TARGET-*; replay it with build/linux-fuzz/tests/fuzz/vellox_fuzz_TARGET FILE.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds="${1:-60}"
shift || true
targets=("$@")
[ "${#targets[@]}" -gt 0 ] || targets=(hex_offset conversion scan)

build=build/linux-fuzz
cmake --preset linux-fuzz >/dev/null
cmake --build --preset linux-fuzz -j "$(nproc)" >/dev/null

rm -rf "$build/seeds"
"$build/tests/fuzz/vellox_fuzz_seeds" "$build/seeds/hex_offset" "$build/seeds/conversion" \
  "$build/seeds/scan"
mkdir -p "$build/artifacts" "$build/logs"

failed=0
for target in "${targets[@]}"; do
  mkdir -p "$build/corpus/$target"
  log="$build/logs/$target.log"
  # -timeout: an input that hangs the run for 10 s is a failure too.
  if "$build/tests/fuzz/vellox_fuzz_$target" -max_total_time="$seconds" -timeout=10 \
    -print_final_stats=1 -artifact_prefix="$build/artifacts/$target-" \
    "$build/corpus/$target" "$build/seeds/$target" >"$log" 2>&1; then
    echo "$target: $(grep -m1 '^stat::number_of_executed_units' "$log" | awk '{print $2}') runs" \
      "in $seconds s, no failure; corpus $(find "$build/corpus/$target" -type f | wc -l) inputs"
  else
    echo "$target: FAILED (full log: $log)"
    tail -n 40 "$log"
    failed=1
  fi
done
exit "$failed"
