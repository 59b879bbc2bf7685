#!/usr/bin/env bash
# Builds the release preset and runs the scan benchmarks: random bytes and many streams
# (arguments go to that program: MiB of random bytes, default 256; a folder for the
# files, default a temporary one), then the inputs crafted against scanners.
set -euo pipefail
cd "$(dirname "$0")/../.."
cmake --preset linux-release >/dev/null
cmake --build --preset linux-release --target vellox_scan_bench vellox_scan_crafted_bench -j 4 >/dev/null
build/linux-release/bench/scan/vellox_scan_bench "$@"
build/linux-release/bench/scan/vellox_scan_crafted_bench
