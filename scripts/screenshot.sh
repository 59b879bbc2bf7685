#!/usr/bin/env bash
# Takes docs/dialog.png: vellox.exe as it looks once started, on a private X display.
set -euo pipefail
cd "$(dirname "$0")/.."

# ImageMagick takes and trims the picture, on top of what the build needs.
scripts/install-deps.sh imagemagick
scripts/build-target.sh windows-i686 vellox

source scripts/wine-env.sh
trap wine_teardown EXIT
source scripts/wine-display.sh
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
