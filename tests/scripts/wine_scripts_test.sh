#!/usr/bin/env bash
# The Wine set-up that the scripts share, with stand-ins for Wine and Xvfb on PATH: a prefix
# the user named survives the teardown, a private one does not, an X server that does not come
# up is reported, and no script that sets Wine up ends it but through that teardown.
set -uo pipefail
scripts="$(cd "$(dirname "$0")/../../scripts" && pwd)"

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
mkdir "$work/bin"
for tool in wine wineboot wineserver; do
  printf '#!/bin/sh\necho "%s $*" >>"%s/calls"\n' "$tool" "$work" >"$work/bin/$tool"
done
printf '#!/bin/sh\nexit 1\n' >"$work/bin/Xvfb"
chmod +x "$work/bin"/*
export PATH="$work/bin:$PATH"

failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

# Runs the set-up and the teardown in a fresh shell; prints the prefix it used.
prefix_after_teardown() {
  bash -c 'source "$1/wine-env.sh" && echo "$WINEPREFIX" && wine_teardown' _ "$scripts"
}

own="$work/own-prefix"
mkdir "$own"
touch "$own/system.reg" "$own/keep-me"
used="$(VELLOX_WINEPREFIX="$own" prefix_after_teardown)"
[ "$used" = "$own" ] || fail "the named prefix was not used (used $used)"
[ -f "$own/keep-me" ] || fail "the teardown removed the prefix that the user named"
grep -q '^wineserver -k' "$work/calls" 2>/dev/null && fail "the teardown ended the server of the user's prefix"

private="$(env -u VELLOX_WINEPREFIX bash -c 'source "$1/wine-env.sh" && echo "$WINEPREFIX" && wine_teardown' _ "$scripts")"
[ -n "$private" ] || fail "no private prefix was made"
[ ! -e "$private" ] || fail "the teardown left the private prefix $private behind"
grep -q '^wineserver -k' "$work/calls" || fail "the private prefix's server was not ended"

message="$(VELLOX_WINEPREFIX="$own" bash -c 'source "$1/wine-env.sh" && source "$1/wine-display.sh"; echo "status $?"' _ "$scripts" 2>&1)"
grep -q 'status 1' <<<"$message" || fail "a missing X server did not fail the set-up: $message"
grep -q 'Xvfb.*did not come up' <<<"$message" || fail "a missing X server was not reported: $message"

# Every script that sets Wine up leaves its ending to wine_teardown, which alone knows
# whether the prefix was made here and may go.
root="$(dirname "$scripts")"
while IFS= read -r user; do
  own_ending="$(grep -nE 'wineserver +-k|rm +-[a-z]*r[a-z]* +"?\$\{?WINEPREFIX' "$user")" &&
    fail "$user ends Wine itself instead of calling wine_teardown: $own_ending"
done < <(grep -rlE 'source +"?[^ ]*wine-env\.sh' "$root/scripts" "$root/bench" --include=*.sh)

[ "$failures" -eq 0 ] && echo "wine scripts: all checks passed"
exit "$((failures > 0))"
