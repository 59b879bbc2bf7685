#!/usr/bin/env bash
# The main job on a sample file: build vellox, hide a zlib stream at offset 0x7EDB inside
# a larger file, find nothing by hand, and expand it back out.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/build-target.sh linux-release vellox_cli
vellox=build/linux-release/cli/vellox

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
seq 1 20000 | sed 's/^/line /' >"$work/original.txt"
"$vellox" compress "$work/original.txt" "$work/stream.z"
{ head -c $((0x7EDB)) /dev/urandom; cat "$work/stream.z"; head -c 999 /dev/urandom; } >"$work/sample.bin"

echo "sample.bin: $(stat -c %s "$work/sample.bin") bytes, zlib stream at offset 00007EDB"
"$vellox" expand "$work/sample.bin" "$work/expanded.txt" 00007EDB
cmp "$work/original.txt" "$work/expanded.txt"
echo "expanded.txt: $(stat -c %s "$work/expanded.txt") bytes, identical to the original"
