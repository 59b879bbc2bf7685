#!/usr/bin/env bash
# Makes the packages with scripts/package.sh and uses them as a user would: the .deb
# unpacked into a temporary root (dpkg -x) runs its vellox there, `cmake --install` lays
# out the same files, and the zip holds the two programs, the read-me and the licence,
# and nothing else.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/package.sh >/dev/null
version="$(sed -n 's/^project(Vellox VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)"
deb="build/packages/vellox_${version}_$(dpkg --print-architecture).deb"
zip="build/packages/vellox-${version}-windows-i686.zip"

root="$(mktemp -d)"
trap 'rm -rf "$root"' EXIT
fail() {
  echo "FAIL: $*"
  exit 1
}

dpkg -x "$deb" "$root"
vellox="$root/usr/bin/vellox"
for file in usr/bin/vellox usr/share/man/man1/vellox.1.gz usr/share/bash-completion/completions/vellox \
  usr/share/doc/vellox/README.md usr/share/doc/vellox/LICENSE usr/share/doc/vellox/copyright \
  usr/share/doc/vellox/changelog.gz; do
  [ -s "$root/$file" ] || fail "the .deb has no $file"
done
[ "$(dpkg-deb -f "$deb" Version)" = "$version" ] || fail "the .deb's version is not $version"
zcat "$root/usr/share/doc/vellox/changelog.gz" | head -1 | grep -qF "vellox ($version)" ||
  fail "dist/debian/changelog does not start with version $version"
zcat "$root/usr/share/man/man1/vellox.1.gz" | grep -q "^\.TH VELLOX 1 .* \"vellox $version\"" ||
  fail "the manual page does not name version $version"

"$vellox" --version >"$root/version"
[ "$(sed -n 1p "$root/version")" = "vellox $version" ] || fail "vellox --version: $(cat "$root/version")"
grep -qx 'zlib [0-9][0-9.]*' <(sed -n 2p "$root/version") || fail "no zlib version: $(cat "$root/version")"

seq 1 30000 | sed 's/^/packaged line /' >"$root/original.txt"
"$vellox" compress "$root/original.txt" "$root/stream.z" 2>"$root/messages"
{ head -c 100 /dev/urandom; cat "$root/stream.z"; } >"$root/hidden.bin"
"$vellox" expand -q "$root/hidden.bin" "$root/expanded.txt" 00000064 2>>"$root/messages"
cmp "$root/original.txt" "$root/expanded.txt" || fail "the packaged round trip changed the bytes"
[ "$(wc -l <"$root/messages")" -eq 1 ] || fail "expected one completion line: $(cat "$root/messages")"

warnings="$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$root/usr/share/man/man1/vellox.1.gz" 2>&1 >/dev/null)"
[ -z "$warnings" ] || fail "the packaged manual page: $warnings"

cmake --install build/package-linux --prefix "$root/prefix" >/dev/null
for file in bin/vellox share/man/man1/vellox.1 share/bash-completion/completions/vellox \
  share/doc/vellox/README.md share/doc/vellox/LICENSE; do
  [ -s "$root/prefix/$file" ] || fail "cmake --install put no $file"
done

contents="$(cmake -E tar tf "$zip" | sort)"
echo "$zip:"
echo "$contents"
expected="$(printf "vellox-$version-windows-i686/%s\n" LICENSE.txt README.txt vellox-cli.exe vellox.exe | sort)"
[ "$contents" = "$expected" ] || fail "the zip holds other files than $(echo $expected)"
echo "packages pass: $deb, $zip"
