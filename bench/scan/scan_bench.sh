#!/usr/bin/env bash
# Builds the release preset and runs the scan benchmark; arguments go to the program
# (MiB of random bytes, default 256; a folder for the files, default a temporary one).
set -euo pipefail
cd "$(dirname "$0")/../.."
cmake --preset linux-release >/dev/null
cmake --build --preset linux-release --target vellox_scan_bench -j 4 >/dev/null
exec build/linux-release/bench/scan/vellox_scan_bench "$@"
