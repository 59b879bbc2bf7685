#!/usr/bin/env bash
# The benchmark: builds the Release programs (native, and the Windows one for Wine), makes
# the inputs in a temporary folder, runs every contestant several times and prints the
# table. Extra arguments go to bench/bench.py (--runs N, --scale N for a quick try).
# VELLOX_BENCH_DIR chooses where the temporary folder goes (it needs about 1.5 GB free).
set -euo pipefail
cd "$(dirname "$0")/.."

# The contestants and strace, on top of what the build needs.
scripts/install-deps.sh qpdf pigz strace python3

jobs="$(($(nproc) < 4 ? $(nproc) : 4))"
for preset in linux-release windows-i686; do
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" -j "$jobs" --target vellox_cli vellox_bench_floor >/dev/null
done
cmake --build --preset linux-release -j "$jobs" --target vellox_bench_inputs vellox_bench_probe \
  >/dev/null

work="$(mktemp -d "${VELLOX_BENCH_DIR:-/tmp}/vellox-bench.XXXXXX")"
source scripts/wine-env.sh
cleanup() {
  rm -rf "$work"
  wine_teardown
}
trap cleanup EXIT
# One wine server for all runs, so each run pays for starting the program, not the server.
wineserver -p

free_kib="$(df -Pk "$work" | awk 'NR == 2 { print $4 }')"
if [ "$free_kib" -lt $((1536 * 1024)) ]; then
  echo "need 1.5 GB free in $work" >&2
  exit 1
fi

# The harness runs under Debian's own python3, which is also the Python contestant.
/usr/bin/python3 bench/bench.py --native build/linux-release --windows build/windows-i686 \
  --work "$work" "$@"
