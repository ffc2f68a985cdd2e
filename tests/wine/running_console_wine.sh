#!/usr/bin/env bash
# No installation or removal over a running console, under Wine: with the installed program running,
# Setup.exe /S, the uninstaller and msiexec (an upgrade and a removal) are refused with a non-zero exit code
# and a line in %TEMP%\TessaronOnlineCalibration-Setup.log, and leave every file as it was; once the console
# has ended, the same commands succeed.
#   running_console_wine.sh --source DIR --build DIR --setup PATH --msi PATH
set -euo pipefail
source_dir="" build_dir="" setup="" msi=""
while [ $# -gt 0 ]; do
  case "$1" in
    --source) source_dir=$2; shift 2 ;;
    --build) build_dir=$2; shift 2 ;;
    --setup) setup=$2; shift 2 ;;
    --msi) msi=$2; shift 2 ;;
    *) echo "unknown argument $1" >&2; exit 2 ;;
  esac
done
for tool_name in wine wineserver Xvfb wixl msibuild msiinfo iconv; do
  command -v "$tool_name" >/dev/null || { echo "FAIL: $tool_name is missing (scripts/setup-windows.sh installs it)"; exit 1; }
done
[ -f "$setup" ] && [ -f "$msi" ] || { echo "FAIL: no $setup or $msi (cmake --build $build_dir --target installer)"; exit 1; }
# shellcheck source=../../scripts/journey/lib.sh
source "$source_dir/scripts/journey/lib.sh"
# shellcheck source=lib.sh
source "$source_dir/tests/wine/lib.sh"
unset WINEPATH

fail() {
  echo "FAIL: $*"
  exit 1
}

kpw_wine_setup "$build_dir"
tmp=$(mktemp -d "$build_dir/wine/running.XXXXXX")
console_pid=""
ok=0
cleanup() {
  [ -z "$console_pid" ] || kill "$console_pid" 2>/dev/null || true
  kpw_wine_end
  kpw_stop_xvfb
  if [ "$ok" = 1 ]; then rm -rf "$tmp"; else echo "kept for inspection: $tmp"; fi
}
trap cleanup EXIT
kpw_wine_prefix "$tmp" "$tmp/home/Documents"
kpw_start_xvfb "$tmp/x" || fail "Xvfb did not start"

install_dir="$WINEPREFIX/drive_c/Program Files/Harmeld/Tessaron Online Calibration"
windows_dir='C:\Program Files\Harmeld\Tessaron Online Calibration'
check=$build_dir/packaging/windows/TessaronConsoleCheck.exe
log_file=""

# Starts the installed console (offscreen: its windows are not needed, only its mark) and waits until the
# installers can see it.
start_console() {
  (
    cd "$WINEPREFIX/drive_c/users/Public/Documents"
    exec env QT_QPA_PLATFORM=offscreen wine "$windows_dir\\TessaronOnlineCalibration.exe"
  ) >"$tmp/console.log" 2>&1 &
  console_pid=$!
  for _ in $(seq 300); do
    wine "$(kpw_windows_path "$check")" 2 >/dev/null 2>&1 || return 0
    kill -0 "$console_pid" 2>/dev/null || fail "the console ended at once: $(cat "$tmp/console.log")"
    sleep 0.1
  done
  fail "the console never marked itself running"
}
stop_console() {
  kill "$console_pid" 2>/dev/null || true
  wait "$console_pid" 2>/dev/null || true
  console_pid=""
  for _ in $(seq 100); do
    wine "$(kpw_windows_path "$check")" 2 >/dev/null 2>&1 && return 0
    sleep 0.1
  done
  fail "the console's mark outlived it"
}
# The exit code of a command. While the console runs, the prefix's processes cannot all be waited for.
exit_code() {
  local rc=0
  "$@" >>"$tmp/commands.log" 2>&1 || rc=$?
  [ -n "$console_pid" ] || wineserver --wait
  echo "$rc"
}
# The refusal's line in the setup log (UTF-16), since the last call; the uninstaller's copy of itself may
# still be on its way.
refusal_logged() {
  for _ in $(seq 150); do
    [ -n "$log_file" ] || log_file=$(find "$WINEPREFIX/drive_c" -name TessaronOnlineCalibration-Setup.log | head -n 1)
    if [ -n "$log_file" ] && [ -f "$log_file" ] && iconv -f UTF-16 -t UTF-8 "$log_file" | grep -q "console is running"; then
      rm -f "$log_file"
      return 0
    fi
    sleep 0.1
  done
  return 1
}
snapshot() { (cd "$install_dir" && find . -type f -exec md5sum {} + | sort) >"$1"; }

# Setup.exe and its uninstaller.
[ "$(exit_code wine "$(kpw_windows_path "$setup")" /S)" = 0 ] || fail "Setup.exe /S failed"
start_console
snapshot "$tmp/before"
rc=$(exit_code wine "$(kpw_windows_path "$setup")" /S)
[ "$rc" = 3 ] || fail "Setup.exe /S over a running console ended with $rc, not 3"
refusal_logged || fail "Setup.exe /S did not log why it refused"
# The uninstaller goes on from a copy of itself, whose exit code only _?= (run in place) gives back.
# _?= must come last and unquoted, which only a command line written whole gives: a batch file's.
printf '"%s\\Uninstall.exe" /S _?=%s\r\nexit /b %%errorlevel%%\r\n' "$windows_dir" "$windows_dir" \
  >"$WINEPREFIX/drive_c/uninstall-in-place.bat"
rc=$(exit_code wine cmd /c 'C:\uninstall-in-place.bat')
[ "$rc" = 3 ] || fail "Uninstall.exe /S over a running console ended with $rc, not 3"
refusal_logged || fail "the uninstaller did not log why it refused"
rc=$(exit_code wine "$windows_dir\\Uninstall.exe" /S)
refusal_logged || fail "Uninstall.exe /S did not log why it refused"
snapshot "$tmp/after"
cmp -s "$tmp/before" "$tmp/after" || fail "a refused installation changed files: $(diff "$tmp/before" "$tmp/after" | head -n 5)"
wine reg query 'HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\TessaronOnlineCalibration' >/dev/null 2>&1 ||
  fail "a refused uninstallation removed the uninstall entry"
setup_refused="Setup.exe /S 3, Uninstall.exe /S _?= 3"
stop_console
[ "$(exit_code wine "$(kpw_windows_path "$setup")" /S)" = 0 ] || fail "Setup.exe /S after the console ended failed"
[ "$(exit_code wine "$windows_dir\\Uninstall.exe" /S)" = 0 ] || fail "Uninstall.exe /S after the console ended failed"
[ ! -e "$install_dir/TessaronOnlineCalibration.exe" ] || fail "the uninstaller left the program after the console ended"

# The MSI: an older version installed, the console running, the upgrade and the removal refused.
old_msi=$tmp/TessaronOnlineCalibration-2.2.msi
bash "$source_dir/packaging/windows/build-msi.sh" "$build_dir/packaging/windows/root" 2.2 "$old_msi" "$check" ||
  fail "the older MSI did not build"
[ "$(exit_code wine msiexec /i "$(kpw_windows_path "$old_msi")" /qn)" = 0 ] || fail "msiexec /i of 2.2 failed"
start_console
snapshot "$tmp/before"
rc=$(exit_code wine msiexec /i "$(kpw_windows_path "$msi")" /qn)
[ "$rc" != 0 ] || fail "the MSI's upgrade over a running console succeeded"
refusal_logged || fail "the MSI's upgrade did not log why it refused"
upgrade_rc=$rc
rc=$(exit_code wine msiexec /x "$(kpw_windows_path "$old_msi")" /qn)
[ "$rc" != 0 ] || fail "the MSI's removal under a running console succeeded"
refusal_logged || fail "the MSI's removal did not log why it refused"
remove_rc=$rc
snapshot "$tmp/after"
cmp -s "$tmp/before" "$tmp/after" || fail "a refused MSI changed files: $(diff "$tmp/before" "$tmp/after" | head -n 5)"
stop_console
[ "$(exit_code wine msiexec /i "$(kpw_windows_path "$msi")" /qn)" = 0 ] || fail "the upgrade after the console ended failed"
[ "$(exit_code wine msiexec /x "$(kpw_windows_path "$msi")" /qn)" = 0 ] || fail "the removal after the console ended failed"
[ ! -e "$install_dir/TessaronOnlineCalibration.exe" ] || fail "the MSI's removal left the program"

ok=1
# Linux sees the low byte of msiexec's exit code (Wine's 1627, "function failed", is 91).
echo "PASS: refused over a running console ($setup_refused; msiexec /i upgrade $upgrade_rc, /x $remove_rc as" \
  "the low byte of the exit code), accepted after it ended"
