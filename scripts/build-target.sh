#!/usr/bin/env bash
# Installs what the build needs, configures PRESET and builds TARGET in it, quietly:
#
#   scripts/build-target.sh [--native] PRESET TARGET
#
# --native installs only what the native command line's build needs (install-deps.sh).
set -euo pipefail
cd "$(dirname "$0")/.."

deps=()
if [ "${1:-}" = "--native" ]; then
  deps=(--native)
  shift
fi
preset="$1"
target="$2"
scripts/install-deps.sh "${deps[@]}"
cmake --preset "$preset" >/dev/null
cmake --build --preset "$preset" --target "$target" -j "$(($(nproc) < 4 ? $(nproc) : 4))" >/dev/null
