#!/usr/bin/env bash
# The scan benchmark on a 2 GiB image and on real files: builds the release vellox, makes
# the image of random bytes hiding zlib, gzip, zip and raw deflate streams
# (make_image.py), times `vellox scan` on one thread and on all CPUs and binwalk once, and
# counts what each finds against the image's manifest; then the same count on PDFs, jars,
# PNGs, a git pack and .debs from this machine's Debian packages. Prints Markdown.
#
#   bench/scan/image_bench.sh [--mib N] [--seed N] [--runs N]
#
# --mib makes a smaller image for a quick try (default 2112: 2 GiB and 64 MiB, so that
# some streams lie past 2^31). VELLOX_BENCH_DIR chooses where the temporary folder goes.
set -euo pipefail
cd "$(dirname "$0")/../.."

image_options=()
runs=5
while [ $# -gt 0 ]; do
  case "$1" in
    --mib | --seed) image_options+=("$1" "$2"); shift 2 ;;
    --runs) runs="$2"; shift 2 ;;
    *) echo "unknown option: $1" >&2; exit 2 ;;
  esac
done

# binwalk is the rival, strace times the unmapping; the rest is the material scanned.
scripts/install-deps.sh binwalk strace python3 git binutils libtasn1-doc shared-mime-info \
  libguava-java libcommons-lang3-java adwaita-icon-theme

jobs="$(($(nproc) < 8 ? $(nproc) : 8))"
cmake --preset linux-release >/dev/null
cmake --build --preset linux-release -j "$jobs" --target vellox_cli >/dev/null
vellox="$PWD/build/linux-release/cli/vellox"

work="$(mktemp -d "${VELLOX_BENCH_DIR:-/tmp}/vellox-scan-image.XXXXXX")"
trap 'rm -rf "$work"' EXIT
free_kib="$(df -Pk "$work" | awk 'NR == 2 { print $4 }')"
if [ "$free_kib" -lt $((2400 * 1024)) ]; then
  echo "need 2.4 GB free in $work" >&2
  exit 1
fi

# Debian's own python3, whose zlib is the system's.
python=/usr/bin/python3
# No bytecode caches beside the scripts.
export PYTHONDONTWRITEBYTECODE=1
nice "$python" bench/scan/make_image.py "$work/image.bin" "$work/manifest.tsv" \
  "${image_options[@]}"
nice "$python" bench/scan/image_bench.py --vellox "$vellox" --image "$work/image.bin" \
  --manifest "$work/manifest.tsv" --work "$work" --runs "$runs"
rm "$work/image.bin"
echo
mkdir "$work/material"
nice "$python" bench/scan/material_bench.py --vellox "$vellox" --repo "$PWD" \
  --work "$work/material" --runs "$runs"
