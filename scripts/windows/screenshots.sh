#!/usr/bin/env bash
# Refreshes the pictures of docs/windows/: the Windows edition as a clinic installs and uses it, under Wine on
# a private X server, beside the Linux edition's pictures of docs/ and docs/journey/:
#   scripts/windows/screenshots.sh [--fixed-clock "YYYY-MM-DD hh:mm:ss"]
#   01-login.png ... 06-results.png        the journey of the installed program, the same scripted operator
#                                          and the same steps as the Linux journey (its settled screens: not
#                                          the one taken during the scan, which differs with the scan's timing)
#   certificate-passed.png                 the first page of that run's certificate, rendered from the PDF
#   login-*.png, console-*.png,            the pictures of docs/ under the same names, drawn by the same test
#   certificate-*.png, history-*.png       functions as there, built for Windows and run under Wine (Qt's
#                                          offscreen platform with Windows' font engine; the certificate's
#                                          pages from the PDF the Windows edition wrote)
#   library-not-in-program-folder.png      the message when the probe library is not in the program's folder
#   setup-licence.png                      the installer's licence page
#   uninstall-kept-settings.png            the uninstaller saying that it kept a changed deployment.ini
# The caret does not blink in these runs and the program's wall clock stands at one moment (the one of
# scripts/screenshots.sh unless --fixed-clock names another), so a picture of an unchanged screen is the same
# file. Builds the Windows edition and Setup.exe into build-win32/ first (KPW_JOBS: parallel build jobs).
set -euo pipefail
here=$(cd "$(dirname "$0")/../.." && pwd)
build="$here/build-win32"
docs="$here/docs/windows"
clock="2026-09-14 10:15:00"
case "${1:-}" in
  --fixed-clock) clock=${2:?--fixed-clock needs a time} ;;
  "") ;;
  *) echo "usage: $0 [--fixed-clock \"YYYY-MM-DD hh:mm:ss\"]" >&2; exit 2 ;;
esac

bash "$here/scripts/build-windows.sh" "$build"
setup=$(ls "$build"/TessaronOnlineCalibration-*-Setup.exe | head -n 1)
tmp=$(mktemp -d "${TMPDIR:-/tmp}/kpw-windows-screenshots.XXXXXX")
trap 'rm -rf "$tmp"' EXIT

echo "The Windows journey under Wine:"
KPW_JOURNEY_STEADY=1 KPW_JOURNEY_CLOCK="$clock" KPW_JOURNEY_KEEP="$tmp/journey" \
  bash "$here/tests/wine/e2e_journey_wine.sh" normal --source "$here" --build "$build" --setup "$setup"
echo "The installer's pages under Wine:"
KPW_JOURNEY_STEADY=1 KPW_JOURNEY_KEEP="$tmp/setup" bash "$here/tests/wine/setup_gui_wine.sh" --source "$here" --build "$build" \
  --setup "$setup"

# shellcheck source=../../tests/wine/lib.sh
source "$here/tests/wine/lib.sh"
mkdir -p "$tmp/drawn"
home=$(mktemp -d "$build/wine/screenshots-home.XXXXXX")
trap 'rm -rf "$tmp" "$home"' EXIT
# draw SUITE FUNCTION: the test function under Wine, with the stopped clock and a home of its own; it keeps
# its pictures in $tmp/drawn (KPW_SCREENSHOT_DIR).
draw() {
  local suite=$1 function=$2 name
  shift 2
  name=$(basename "$suite")
  echo "Drawing under Wine: $name $function $*"
  rm -rf "${home:?}"/* && mkdir -p "$home/Documents"
  if ! env HOME="$home" KPW_WINE_CLOCK="$clock" KPW_SCREENSHOT_DIR="$(kpw_windows_path "$tmp/drawn")" \
    KPW_JOURNEY_HISTORY="$journey_history" "$@" \
    bash "$here/tests/wine/wine_run.sh" --build "$build" "$build/tests/$suite.exe" "$function" \
    >"$tmp/$name.log" 2>&1; then
    cat "$tmp/$name.log" >&2
    echo "$name $function failed under Wine; docs/windows/ is left as it was." >&2
    exit 1
  fi
}
# The History windows are drawn from the runs of the Linux history journey that scripts/screenshots.sh kept.
journey_history=""
if [ -n "${KPW_JOURNEY_HISTORY:-}" ]; then
  mkdir -p "$tmp/journey-history"
  cp "$KPW_JOURNEY_HISTORY/history.sqlite" "$KPW_JOURNEY_HISTORY/history.sqlite.head" "$tmp/journey-history/"
  journey_history=$(kpw_windows_path "$tmp/journey-history")
else
  echo "KPW_JOURNEY_HISTORY names no history journey's runs (scripts/screenshots.sh does): no History pictures." >&2
fi
source "$here/scripts/picture-functions.sh"
for entry in "${kpw_picture_functions[@]}"; do
  read -r -a drawing <<<"$entry"
  draw "${drawing[@]}"
done

rm -f "$docs"/*.png
cp "$tmp"/drawn/*.png "$docs/"
cp "$tmp"/journey/shots/0[1-46]-*.png "$tmp/journey/shots/library-not-in-program-folder.png" "$docs/"
cp "$tmp/setup/windows-setup-licence.png" "$docs/setup-licence.png"
cp "$tmp/setup/windows-uninstall-kept-settings.png" "$docs/uninstall-kept-settings.png"
pdftoppm -r 60 -png -f 1 -l 1 -singlefile "$(ls "$tmp"/journey/*.PDF | head -n 1)" "$docs/certificate-passed"

echo "Refreshed:"
(cd "$here" && ls docs/windows/*.png | sed 's/^/  /')
