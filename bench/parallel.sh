#!/usr/bin/env bash
# Compress on several threads against pigz: builds the Release programs, makes the inputs
# in a temporary folder and prints the table. Extra arguments go to bench/parallel.py
# (--runs N, --level L, --scale N for a quick try). VELLOX_BENCH_DIR chooses where the
# temporary folder goes (it needs about 400 MB free).
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh pigz python3

jobs="$(($(nproc) < 4 ? $(nproc) : 4))"
cmake --preset linux-release >/dev/null
cmake --build --preset linux-release -j "$jobs" \
  --target vellox_cli vellox_bench_inputs vellox_bench_probe >/dev/null

work="$(mktemp -d "${VELLOX_BENCH_DIR:-/tmp}/vellox-parallel.XXXXXX")"
trap 'rm -rf "$work"' EXIT
/usr/bin/python3 bench/parallel.py --native build/linux-release --work "$work" "$@"
