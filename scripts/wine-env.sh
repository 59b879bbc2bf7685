# Sourced by the scripts that run Wine: a Wine prefix with the Japanese locale (ANSI code page
# 932) and without the Mono and Gecko installers, set up once. It is VELLOX_WINEPREFIX when
# that is set (the user's own, which is kept), else a private one in a temporary folder.
# `wine_teardown` ends what the script started under Wine and removes only a prefix made here.
if [ -n "${VELLOX_WINEPREFIX:-}" ]; then
  export WINEPREFIX="$VELLOX_WINEPREFIX"
  vellox_prefix_made_here=0
else
  WINEPREFIX="$(mktemp -d /tmp/vellox-wine.XXXXXX)"
  export WINEPREFIX
  vellox_prefix_made_here=1
fi
export WINEDLLOVERRIDES="mscoree,mshtml="
export WINEDEBUG="${WINEDEBUG:--all}"
export WINEARCH=win32
export LANG=ja_JP.UTF-8 LC_ALL=ja_JP.UTF-8
if [ ! -f "$WINEPREFIX/system.reg" ]; then
  wineboot --init >/dev/null 2>&1
  wineserver --wait
fi

# For `trap wine_teardown EXIT`. The server saves the prefix as it ends, so it must have
# ended before the prefix goes; a prefix that is kept also keeps its server and programs.
wine_teardown() {
  if [ "$vellox_prefix_made_here" = 1 ]; then
    wineserver -k 2>/dev/null && wineserver -w 2>/dev/null
    rm -rf "$WINEPREFIX"
  fi
  if declare -F stop_display >/dev/null; then stop_display; fi
  return 0
}
