#!/usr/bin/env bash
# Builds the release preset and runs the replace benchmark: speed against Compress, the
# worst case, fit rates by tier over text files from /usr/share/doc, scan --recipe's cost,
# and the memory of a replacement at two sizes of input. Prints Markdown.
set -euo pipefail
cd "$(dirname "$0")/../.."
cmake --preset linux-release >/dev/null
cmake --build --preset linux-release --target vellox_replace_bench vellox_cli vellox_bench_probe -j 4 >/dev/null

work="$(mktemp -d "${VELLOX_BENCH_DIR:-${TMPDIR:-/tmp}}/vellox-replace-bench.XXXXXX")"
trap 'rm -rf "$work"' EXIT

# The corpus: the first 40 copyright texts of 4 to 64 KiB, by path.
mapfile -t corpus < <(find /usr/share/doc -name copyright -size +4k -size -64k | LC_ALL=C sort | head -n 40)
build/linux-release/bench/replace/vellox_replace_bench "$work" "${corpus[@]}"

# Memory: the same stream in an input of 16 MiB and of 512 MiB (zeros around it).
cat "${corpus[@]}" | head -c 1048576 >"$work/data.bin"
echo "## Memory of one replacement (one byte changed in $(stat -c %s "$work/data.bin") bytes of text)"
echo
echo "| input | peak RSS KiB | anonymous KiB |"
echo "|---|---|---|"
python3 - "$work" <<'PY'
import sys, zlib
work = sys.argv[1]
data = open(work + "/data.bin", "rb").read()
stream = zlib.compress(data, 6)
for mib in (16, 512):
    with open(f"{work}/input-{mib}.bin", "wb") as f:
        f.truncate(mib << 20)
        f.seek(1 << 20)
        f.write(stream)
edited = bytearray(data)
edited[len(edited) // 2] ^= 1
open(work + "/edited.bin", "wb").write(edited)
PY
for mib in 16 512; do
  build/linux-release/bench/vellox_bench_probe --sample "$work/report" \
    build/linux-release/cli/vellox replace "$work/input-$mib.bin" 00100000 "$work/edited.bin" \
    "$work/out.bin" 2>/dev/null
  report="$(cat "$work/report")"
  rss="$(sed 's/.*rss_peak_kib=\([0-9-]*\).*/\1/' <<<"$report")"
  anon="$(sed 's/.*anon_peak_kib=\([0-9-]*\).*/\1/' <<<"$report")"
  echo "| $mib MiB | $rss | $anon |"
  rm -f "$work/out.bin"
done
