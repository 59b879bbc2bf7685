# Sourced by the test scripts: a private Wine prefix in a temporary folder, set up once,
# with the Japanese locale (ANSI code page 932) and without the Mono and Gecko installers.
export WINEPREFIX="${VELLOX_WINEPREFIX:-$(mktemp -d /tmp/vellox-wine.XXXXXX)}"
export WINEDLLOVERRIDES="mscoree,mshtml="
export WINEDEBUG="${WINEDEBUG:--all}"
export WINEARCH=win32
export LANG=ja_JP.UTF-8 LC_ALL=ja_JP.UTF-8
if [ ! -f "$WINEPREFIX/system.reg" ]; then
  wineboot --init >/dev/null 2>&1
  wineserver --wait
fi
