#!/usr/bin/env bash
# Unpacks Debian's zopfli source package, the version of the installed libzopfli-dev, into
# .cache/zopfli (ignored by git): the Windows build compiles its C files with the cross
# compiler, so vellox-cli.exe deflates exactly as the native build does.
set -euo pipefail
cd "$(dirname "$0")/.."

cache=.cache/zopfli
version="$(dpkg-query -W -f='${Version}' libzopfli-dev)"
stamp="$cache/version"
if [ -f "$stamp" ] && [ "$(cat "$stamp")" = "$version" ] && [ -f "$cache/source/src/zopfli/zopfli.h" ]; then
  exit 0
fi

as_root() {
  if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi
}

# Source entries beside the binary ones that Debian's archive key signs: same addresses,
# suites, components and key.
source_list=/etc/apt/sources.list.d/vellox-source.sources
if [ ! -f "$source_list" ]; then
  entries="$(cat /etc/apt/sources.list.d/*.sources 2>/dev/null | awk -v RS= -v ORS='\n\n' '
    /(^|\n)Types: deb(\n|$)/ && /debian-archive-keyring/ { sub(/Types: deb/, "Types: deb-src"); print }')"
  [ -n "$entries" ] || { echo "no Debian entry in /etc/apt/sources.list.d to copy" >&2; exit 1; }
  printf '%s\n' "$entries" | as_root tee "$source_list" >/dev/null
  as_root apt-get -o DPkg::Lock::Timeout=600 update -qq
fi

rm -rf "$cache"
mkdir -p "$cache/download"
(cd "$cache/download" && apt-get source -qq --download-only "zopfli=$version" >/dev/null)
dpkg-source --no-check -x "$cache"/download/zopfli_*.dsc "$cache/source" >/dev/null
echo "$version" >"$stamp"
