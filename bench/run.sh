#!/usr/bin/env bash
# The benchmark: builds the Release programs (native, and the Windows one for Wine), makes
# the inputs in a temporary folder, runs every contestant several times and prints the
# table. Extra arguments go to bench/bench.py (--runs N, --scale N for a quick try).
# VELLOX_BENCH_DIR chooses where the temporary folder goes (it needs about 1.5 GB free).
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh
bench_packages=(qpdf pigz strace python3)
missing=()
for package in "${bench_packages[@]}"; do
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" ||
    missing+=("$package")
done
if [ "${#missing[@]}" -gt 0 ]; then
  echo "installing: ${missing[*]}"
  as_root() { if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi; }
  as_root apt-get update -qq
  as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends \
    "${missing[@]}" >/dev/null
fi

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
  wineserver -k 2>/dev/null || true
  rm -rf "$work"
  [ -n "${VELLOX_WINEPREFIX:-}" ] || rm -rf "$WINEPREFIX"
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
