# Sourced after wine-env.sh by the scripts that show windows without a desktop: a private X
# server on a free display, Wine drawing the window frames itself (there is no window
# manager), and the dialog's font. `stop_display` ends the X server (wine_teardown calls
# it). Returns 1, saying why, when the X server did not come up.
display_file="$(mktemp)"
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$display_file" 2>/dev/null &
vellox_xvfb_pid=$!
stop_display() { kill "$vellox_xvfb_pid" 2>/dev/null; }
for _ in $(seq 100); do
  [ -s "$display_file" ] && break
  kill -0 "$vellox_xvfb_pid" 2>/dev/null || break
  sleep 0.1
done
vellox_display="$(cat "$display_file")"
rm -f "$display_file"
if [ -z "$vellox_display" ] || ! kill -0 "$vellox_xvfb_pid" 2>/dev/null; then
  echo "wine-display.sh: the X server (Xvfb) did not come up, so no window can be shown" >&2
  stop_display
  return 1
fi
export DISPLAY=":$vellox_display"

wine reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /d N /f >/dev/null 2>&1
# Under the Japanese locale Wine misses its own Marlett, which draws the caption buttons.
if [ -f /usr/share/wine/fonts/marlett.ttf ]; then
  cp /usr/share/wine/fonts/marlett.ttf "$WINEPREFIX/drive_c/windows/Fonts/"
fi
source "$(dirname "${BASH_SOURCE[0]}")/wine-dialog-font.sh"
