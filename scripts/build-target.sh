#!/usr/bin/env bash
# Installs what the build needs, configures PRESET and builds TARGET in it, quietly:
#
#   scripts/build-target.sh PRESET TARGET
set -euo pipefail
cd "$(dirname "$0")/.."

preset="$1"
target="$2"
scripts/install-deps.sh
cmake --preset "$preset" >/dev/null
cmake --build --preset "$preset" --target "$target" -j "$(($(nproc) < 4 ? $(nproc) : 4))" >/dev/null
