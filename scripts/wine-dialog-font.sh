# Sourced after wine-env.sh: the dialog asks for "MS UI Gothic", which Linux lacks; Ume UI
# Gothic (fonts-horai-umefont) has its metrics, so the texts fit their controls as designed.
wine reg add 'HKCU\Software\Wine\Fonts\Replacements' /v 'MS UI Gothic' /d 'Ume UI Gothic' /f \
  >/dev/null 2>&1
