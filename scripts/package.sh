#!/usr/bin/env bash
# Makes the two packages in build/packages/: the .deb of the command line (checked with
# lintian, which must report no error) and the .zip of vellox.exe and vellox-cli.exe.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh
jobs="$(nproc)"
for preset in package-linux package-windows; do
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" -j "$jobs"
  cpack --preset "$preset"
done

version="$(sed -n 's/^project(Vellox VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)"
deb="build/packages/vellox_${version}_$(dpkg --print-architecture).deb"
zip="build/packages/vellox-${version}-windows-i686.zip"
# lintian exits non-zero on an error; warnings and notes are printed for the reader.
lintian --fail-on error "$deb"
echo "$deb"
echo "$zip"
