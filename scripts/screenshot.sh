#!/usr/bin/env bash
# Takes docs/dialog.png: vellox.exe as it looks once started, on a private X display.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh
command -v import >/dev/null || {
  echo "screenshot.sh needs ImageMagick (apt-get install imagemagick)" >&2
  exit 1
}
cmake --preset windows-i686 >/dev/null
cmake --build --preset windows-i686 --target vellox -j 4 >/dev/null

source scripts/wine-env.sh
source scripts/wine-display.sh
trap 'wineserver -k 2>/dev/null; stop_display; rm -rf "$WINEPREFIX"' EXIT
wine build/windows-i686/app/vellox.exe &

# The screen is black around the window, so trimming the black leaves the window alone.
shot="$(mktemp --suffix=.png)"
for _ in $(seq 100); do
  sleep 0.2
  import -window root "$shot"
  [ "$(convert "$shot" -trim -format '%w' info:)" -gt 200 ] && break
done
sleep 1  # the first idle pass has disabled Expand and Compress by now
mkdir -p docs
import -window root "$shot"
convert "$shot" -trim +repage docs/dialog.png
rm -f "$shot"
echo "docs/dialog.png: $(identify -format '%wx%h' docs/dialog.png)"
