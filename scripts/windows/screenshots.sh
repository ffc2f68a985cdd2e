#!/usr/bin/env bash
# Refreshes the pictures of docs/windows/: the Windows edition as a clinic installs and uses it, under Wine on
# a private X server, beside the Linux edition's pictures of docs/journey/:
#   01-login.png ... 06-results.png        the journey of the installed program, the same scripted operator
#                                          and the same steps as the Linux journey (its settled screens: not
#                                          the one taken during the scan, which differs with the scan's timing)
#   certificate-passed.png                 the first page of that run's certificate, rendered from the PDF
#   library-not-in-program-folder.png      the message when the probe library is not in the program's folder
#   setup-licence.png                      the installer's licence page
#   uninstall-kept-settings.png            the uninstaller saying that it kept a changed deployment.ini
# The caret does not blink in these runs, so a picture of an unchanged screen is the same file; the date and
# time shown are those of the run. Builds the Windows edition and Setup.exe into build-win32/ first.
set -euo pipefail
here=$(cd "$(dirname "$0")/../.." && pwd)
build="$here/build-win32"
docs="$here/docs/windows"

bash "$here/scripts/build-windows.sh" "$build"
setup=$(ls "$build"/TessaronOnlineCalibration-*-Setup.exe | head -n 1)
tmp=$(mktemp -d "${TMPDIR:-/tmp}/kpw-windows-screenshots.XXXXXX")
trap 'rm -rf "$tmp"' EXIT

echo "The Windows journey under Wine:"
KPW_JOURNEY_STEADY=1 KPW_JOURNEY_KEEP="$tmp/journey" bash "$here/tests/wine/e2e_journey_wine.sh" normal \
  --source "$here" --build "$build" --setup "$setup"
echo "The installer's pages under Wine:"
KPW_JOURNEY_KEEP="$tmp/setup" bash "$here/tests/wine/setup_gui_wine.sh" --source "$here" --build "$build" \
  --setup "$setup"

rm -f "$docs"/*.png
cp "$tmp"/journey/shots/0[1-46]-*.png "$tmp/journey/shots/library-not-in-program-folder.png" "$docs/"
cp "$tmp/setup/windows-setup-licence.png" "$docs/setup-licence.png"
cp "$tmp/setup/windows-uninstall-kept-settings.png" "$docs/uninstall-kept-settings.png"
pdftoppm -r 60 -png -f 1 -l 1 -singlefile "$(ls "$tmp"/journey/*.PDF | head -n 1)" "$docs/certificate-passed"

echo "Refreshed:"
(cd "$here" && ls docs/windows/*.png | sed 's/^/  /')
