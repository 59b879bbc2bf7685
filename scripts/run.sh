#!/usr/bin/env bash
# Builds vellox.exe and starts it under Wine on your display. (On Windows, run vellox.exe.)
set -euo pipefail
cd "$(dirname "$0")/.."

if [ -z "${DISPLAY:-}" ]; then
  echo "run.sh: no display to show the dialog on (DISPLAY is not set)." >&2
  echo "Run it from a desktop session, or over ssh -X." >&2
  exit 1
fi

scripts/build-target.sh windows-i686 vellox

# A Wine prefix of its own that is kept, so later starts are quick; LANG=ja_JP.UTF-8 (set by
# wine-env.sh) makes Wine's ANSI code page 932, the one the dialog's texts are written in.
export VELLOX_WINEPREFIX="${VELLOX_WINEPREFIX:-${XDG_CACHE_HOME:-$HOME/.cache}/vellox-wine}"
mkdir -p "$VELLOX_WINEPREFIX"
source scripts/wine-env.sh
source scripts/wine-dialog-font.sh
exec wine build/windows-i686/app/vellox.exe
