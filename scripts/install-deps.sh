#!/usr/bin/env bash
# Installs what Vellox needs on Debian 12, skipping what is there:
#
#   scripts/install-deps.sh [PACKAGE...]            everything: build, test, Windows, packages
#   scripts/install-deps.sh --native [PACKAGE...]   the native command line's build alone
#
# Callers may name further packages (the benchmark does).
set -euo pipefail

# One list per purpose; everything is all of them.
native_build=(cmake ninja-build g++ zlib1g-dev libzopfli-dev)
native_tests=(googletest pngcheck gzip zip unzip python3)
windows_build=(g++-mingw-w64-i686-posix libz-mingw-w64-dev)
windows_tests=(wine wine32:i386 xvfb locales fonts-ipafont-gothic fonts-horai-umefont)
fuzzing=(clang libclang-rt-14-dev)
packaging=(dpkg-dev lintian man-db)

native_only=0
if [ "${1:-}" = "--native" ]; then
  native_only=1
  shift
fi
# The native build needs no package's recommendations: leaving them out keeps it small.
apt_options=()
if [ "$native_only" = 1 ]; then
  packages=("${native_build[@]}" "$@")
  apt_options=(--no-install-recommends)
else
  packages=("${native_build[@]}" "${native_tests[@]}" "${windows_build[@]}" "${windows_tests[@]}"
    "${fuzzing[@]}" "${packaging[@]}" "$@")
fi

as_root() {
  if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi
}

missing=()
for package in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" ||
    missing+=("$package")
done

if [ "${#missing[@]}" -gt 0 ]; then
  echo "installing: ${missing[*]}"
  if printf '%s\n' "${missing[@]}" | grep -q ':i386$' &&
    ! dpkg --print-foreign-architectures | grep -qx i386; then
    as_root dpkg --add-architecture i386
  fi
  # Several builds on one machine may install at once: wait for the package lock.
  as_root apt-get -o DPkg::Lock::Timeout=600 update -qq
  as_root env DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=600 install -y -qq \
    "${apt_options[@]}" "${missing[@]}" >/dev/null
fi

[ "$native_only" = 1 ] && exit 0

# Wine takes the ANSI code page from the locale: ja_JP.UTF-8 gives code page 932.
if ! locale -a 2>/dev/null | grep -qi '^ja_JP\.utf-\?8$'; then
  as_root sed -i 's/^# *\(ja_JP.UTF-8 UTF-8\)/\1/' /etc/locale.gen
  grep -q '^ja_JP.UTF-8 UTF-8' /etc/locale.gen || echo 'ja_JP.UTF-8 UTF-8' | as_root tee -a /etc/locale.gen >/dev/null
  as_root locale-gen >/dev/null
fi

# The Windows build compiles zopfli from Debian's sources.
"$(dirname "$0")/fetch-zopfli-source.sh"
