#!/usr/bin/env bash
# The installer as a person runs it, under Wine on a private X server: Setup.exe through its pages (the
# licence first), then, after deployment.ini was changed, the uninstaller through its pages, which keeps the
# changed file and says so; then a silent installation, which restores it. Every page is answered with Return.
#   setup_gui_wine.sh --source DIR --build DIR --setup PATH
# Set KPW_JOURNEY_KEEP=DIR to keep the pictures of the licence page and of the uninstaller's message there, and
# KPW_JOURNEY_STEADY=1 for a caret that does not blink (scripts/windows/screenshots.sh).
set -euo pipefail

source_dir="" build_dir="" setup=""
while [ $# -gt 0 ]; do
  case "$1" in
    --source) source_dir=$2; shift 2 ;;
    --build) build_dir=$2; shift 2 ;;
    --setup) setup=$2; shift 2 ;;
    *) echo "unknown argument $1" >&2; exit 2 ;;
  esac
done
for tool_name in wine wineserver Xvfb xdotool xauth mcookie g++ pkg-config; do
  command -v "$tool_name" >/dev/null || { echo "FAIL: $tool_name is missing (scripts/setup.sh installs it)"; exit 1; }
done
[ -f "$setup" ] || { echo "FAIL: no $setup (cmake --build $build_dir --target installer)"; exit 1; }

# shellcheck source=../../scripts/journey/lib.sh
source "$source_dir/scripts/journey/lib.sh"
# shellcheck source=lib.sh
source "$source_dir/tests/wine/lib.sh"
unset WINEPATH

fail() {
  echo "FAIL: $*"
  exit 1
}

started=$(date +%s%N)
kpw_wine_setup "$build_dir"
screen_tool=$(kpw_wine_screen_tool "$source_dir" "$build_dir") || fail "the screen tool did not build"
tmp=$(mktemp -d "$build_dir/wine/setup-gui.XXXXXX")
ok=0
cleanup() {
  kpw_wine_end
  kpw_stop_xvfb
  if [ $ok = 1 ]; then rm -rf "$tmp"; else echo "kept for inspection: $tmp"; fi
}
trap cleanup EXIT
trap "exit 143" TERM INT

kpw_wine_prefix "$tmp" "$tmp/home/Documents"
kpw_start_xvfb "$tmp/x" || fail "Xvfb did not start"
if [ -n "${KPW_JOURNEY_STEADY:-}" ]; then
  # The licence page's text box shows a caret: one that does not blink gives the same picture every time.
  wine reg add 'HKCU\Control Panel\Desktop' /v CursorBlinkRate /t REG_SZ /d -1 /f >/dev/null 2>&1 ||
    fail "the caret cannot be made steady"
fi
mkdir -p "$tmp/shots"
install_dir="$WINEPREFIX/drive_c/Program Files/Harmeld/Tessaron Online Calibration"
windows_dir='C:\Program Files\Harmeld\Tessaron Online Calibration'

# The visible window whose title matches, as "id x y width height", after waiting up to 30 s for it.
window() {
  local id X Y WIDTH HEIGHT
  for _ in $(seq 300); do
    id=$(xdotool search --onlyvisible --name "$1" 2>/dev/null | tail -n 1 || true)
    if [ -n "$id" ]; then
      eval "$(xdotool getwindowgeometry --shell "$id" 2>/dev/null | grep -E '^(X|Y|WIDTH|HEIGHT)=')"
      echo "$id $X $Y $WIDTH $HEIGHT"
      return 0
    fi
    sleep 0.1
  done
  return 1
}
# Pictures the window (after it has drawn) into the shots.
picture() {
  local id x y w h
  read -r id x y w h <<<"$1"
  sleep 1
  "$screen_tool" shot "$tmp/shots/$2" "$x" "$y" "$w" "$h" 2>/dev/null || fail "no picture of $2"
}
answer() {
  local id
  read -r id _ <<<"$1"
  xdotool windowfocus "$id" 2>/dev/null || true
  xdotool key --clearmodifiers Return
  sleep 0.5
}
# Waits up to 60 s for a process to end.
ended() {
  for _ in $(seq 600); do
    kill -0 "$1" 2>/dev/null || return 0
    sleep 0.1
  done
  return 1
}

# Installation: the licence page, the folder, the files; Return agrees, installs, closes.
wine "$(kpw_windows_path "$setup")" >"$tmp/setup.log" 2>&1 &
setup_pid=$!
licence=$(window 'Calibration [0-9.]* Setup') || fail "Setup.exe showed no window"
picture "$licence" windows-setup-licence.png
answer "$licence"
answer "$licence"
for _ in $(seq 600); do
  [ -f "$install_dir/Uninstall.exe" ] && break
  sleep 0.1
done
# Then its last page, closed with Return once the installation is done: its shortcuts and registry entries
# come after the uninstaller, and until they are written the page's button is off and takes no Return (on a
# busy machine a single Return a second later could come too early).
for _ in $(seq 30); do
  kill -0 "$setup_pid" 2>/dev/null || break
  answer "$licence"
  sleep 1
done
ended "$setup_pid" || fail "Setup.exe did not finish"
for entry in TessaronOnlineCalibration.exe deployment.ini licences/Licence.txt licences/Qt/LGPL-3.txt \
  licences/Qt/GPL-3.txt licences/Qt/NOTICE.txt licences/gcc-runtime.txt licences/mingw-w64-runtime.txt \
  fonts/LICENSE.txt; do
  [ -f "$install_dir/$entry" ] || fail "the installation lacks $entry"
done
cmp -s "$install_dir/licences/Licence.txt" "$source_dir/packaging/windows/Licence.txt" ||
  fail "the installed licence is not the program's"

# Uninstallation after a change to the settings: the confirmation, the files, the message, the end.
sed -i 's|^Host=.*|Host=calibration.clinic.example\r|' "$install_dir/deployment.ini"
wine "$windows_dir\\Uninstall.exe" >"$tmp/uninstall.log" 2>&1 &
confirm=$(window 'Calibration [0-9.]* Uninstall') || fail "the uninstaller showed no window"
answer "$confirm"
message=""
for _ in $(seq 300); do
  # The message is a window of its own beside the uninstaller's, under the same title.
  message=$(xdotool search --onlyvisible --name 'Calibration [0-9.]* Uninstall' 2>/dev/null | grep -vx "${confirm%% *}" | tail -n 1 || true)
  [ -n "$message" ] && break
  sleep 0.1
done
[ -n "$message" ] || fail "the uninstaller did not say that it kept the changed settings"
message_window=$(
  eval "$(xdotool getwindowgeometry --shell "$message" | grep -E '^(X|Y|WIDTH|HEIGHT)=')"
  echo "$message $X $Y $WIDTH $HEIGHT"
)
picture "$message_window" windows-uninstall-kept-settings.png
answer "$message_window"
# Then its last page, closed with Return once its files are done.
for _ in $(seq 30); do
  finished=$(xdotool search --onlyvisible --name 'Calibration [0-9.]* Uninstall' 2>/dev/null | tail -n 1 || true)
  [ -n "$finished" ] || break
  answer "$finished"
  sleep 0.5
done
[ -z "$finished" ] || fail "the uninstaller did not close"
wineserver --wait
left=$(cd "$install_dir" && find . -mindepth 1)
[ "$left" = ./deployment.ini.kept ] || fail "the uninstaller left, beside deployment.ini.kept: $(echo "$left" | head -n 5)"
grep -q '^Host=calibration.clinic.example' "$install_dir/deployment.ini.kept" ||
  fail "deployment.ini.kept is not the changed file"

# The next installation takes the kept settings back.
wine "$(kpw_windows_path "$setup")" /S >"$tmp/setup-again.log" 2>&1 || fail "installing again failed"
[ ! -e "$install_dir/deployment.ini.kept" ] || fail "installing again left deployment.ini.kept"
grep -q '^Host=calibration.clinic.example' "$install_dir/deployment.ini" ||
  fail "installing again did not restore the kept deployment.ini"

if [ -n "${KPW_JOURNEY_KEEP:-}" ]; then
  mkdir -p "$KPW_JOURNEY_KEEP"
  cp "$tmp"/shots/*.png "$KPW_JOURNEY_KEEP"/
fi
ok=1
tenths=$((($(date +%s%N) - started) / 100000000))
printf 'PASS: Windows installer through its pages in %d.%d s\n' $((tenths / 10)) $((tenths % 10))
