#!/usr/bin/env bash
# The MSI as a hospital's IT deploys it, under Wine: a silent installation of an older version (built here
# from the same files, as 2.2), without the probe simulator, its deployment.ini edited, a major upgrade to
# this version with the simulator's feature that keeps the edited file, the removal (which keeps it too, as
# Setup.exe's uninstaller does), and a new installation that uses it again.
#   msi_wine.sh --source DIR --build DIR --msi PATH
set -euo pipefail
source_dir="" build_dir="" msi=""
while [ $# -gt 0 ]; do
  case "$1" in
    --source) source_dir=$2; shift 2 ;;
    --build) build_dir=$2; shift 2 ;;
    --msi) msi=$2; shift 2 ;;
    *) echo "unknown argument $1" >&2; exit 2 ;;
  esac
done
for tool_name in wine wineserver Xvfb wixl msibuild msiinfo; do
  command -v "$tool_name" >/dev/null || { echo "FAIL: $tool_name is missing (scripts/setup-windows.sh installs it)"; exit 1; }
done
[ -f "$msi" ] || { echo "FAIL: no $msi (cmake --build $build_dir --target installer)"; exit 1; }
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
tmp=$(mktemp -d "$build_dir/wine/msi.XXXXXX")
trap 'kpw_wine_end; kpw_stop_xvfb; [ "${ok:-0}" = 1 ] && rm -rf "$tmp" || echo "kept for inspection: $tmp"' EXIT
kpw_wine_prefix "$tmp" "$tmp/home/Documents"
kpw_start_xvfb "$tmp/x" || fail "Xvfb did not start"

install_dir="$WINEPREFIX/drive_c/Program Files/Harmeld/Tessaron Online Calibration"
# Windows puts a per-machine package's shortcuts into the Start menu of all users; Wine's msiexec puts them
# into the installing user's. The Apps and Features entry below, in HKLM, shows the per-machine installation.
menu="Microsoft/Windows/Start Menu/Programs/Tessaron Online Calibration/Tessaron Online Calibration.lnk"
shortcut_exists() {
  [ -f "$WINEPREFIX/drive_c/ProgramData/$menu" ] ||
    compgen -G "$WINEPREFIX/drive_c/users/*/AppData/Roaming/$menu" >/dev/null
}
uninstall_keys='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall'

# msiexec's exit code; the time it took, in ms, in $took.
msiexec_rc() {
  local started rc=0
  started=$(date +%s%N)
  wine msiexec "$@" >>"$tmp/msiexec.log" 2>&1 || rc=$?
  wineserver --wait
  took=$((($(date +%s%N) - started) / 1000000))
  return $rc
}
# The versions of the product that Apps and Features lists.
listed_versions() {
  wine reg query "$uninstall_keys" /s 2>/dev/null | tr -d '\r' |
    awk '/^HKEY/ { key = $0 } /DisplayName/ && /Tessaron Online Calibration/ { found[key] = 1 }
         /DisplayVersion/ { version[key] = $NF } END { for (k in found) print version[k] }'
}

# The older version: the same files under version 2.2.
old_msi=$tmp/TessaronOnlineCalibration-2.2.msi
bash "$source_dir/packaging/windows/build-msi.sh" "$build_dir/packaging/windows/root" 2.2 "$old_msi" \
  "$build_dir/packaging/windows/TessaronConsoleCheck.exe" ||
  fail "the older MSI did not build"

msiexec_rc /i "$(kpw_windows_path "$old_msi")" /qn || fail "msiexec /i of 2.2 /qn ended with $?"
install_ms=$took
for entry in TessaronOnlineCalibration.exe deployment.ini Qt6Core.dll platforms/qwindows.dll \
  sqldrivers/qsqlite.dll licences/Licence.txt fonts/LiberationSans-Regular.ttf; do
  [ -f "$install_dir/$entry" ] || fail "the MSI did not install $entry"
done
# The probe simulator is a feature of its own, left out unless asked for.
for entry in TessaronCoreSim.dll scenarios; do
  [ ! -e "$install_dir/$entry" ] || fail "the MSI installed the simulator's $entry without being asked"
done
grep -q "^Library=TessaronCore32.dll" "$install_dir/deployment.ini" || fail "the MSI's deployment.ini does not name TessaronCore32.dll"
shortcut_exists || fail "the MSI made no Start-menu shortcut"
[ "$(listed_versions)" = 2.2.0 ] || fail "Apps and Features lists: $(listed_versions)"
cmp -s "$install_dir/TessaronOnlineCalibration.exe" "$build_dir/packaging/windows/root/TessaronOnlineCalibration.exe" ||
  fail "the installed program is not the built one"

# The clinic's settings.
sed -i 's|^Host=.*|Host=calibration.clinic.example:8443\r|' "$install_dir/deployment.ini"
cp "$install_dir/deployment.ini" "$tmp/edited.ini"

msiexec_rc /i "$(kpw_windows_path "$msi")" /qn ADDLOCAL=Program,Simulator ||
  fail "the upgrade (msiexec /i /qn ADDLOCAL=Program,Simulator) ended with $?"
upgrade_ms=$took
[ "$(listed_versions)" = 2.3.0 ] || fail "after the upgrade Apps and Features lists: $(listed_versions | tr '\n' ' ')"
cmp -s "$install_dir/deployment.ini" "$tmp/edited.ini" || fail "the upgrade changed the edited deployment.ini"
[ -f "$install_dir/TessaronOnlineCalibration.exe" ] || fail "the upgrade removed the program"
[ -f "$install_dir/TessaronCoreSim.dll" ] && [ -f "$install_dir/scenarios/pass.ini" ] ||
  fail "ADDLOCAL=Program,Simulator did not install the simulator"
shortcut_exists || fail "the upgrade removed the shortcut"

msiexec_rc /x "$(kpw_windows_path "$msi")" /qn || fail "msiexec /x /qn ended with $?"
remove_ms=$took
left=$(cd "$install_dir" && find . -mindepth 1)
[ "$left" = ./deployment.ini ] || fail "the removal left, beside deployment.ini: $(echo "$left" | head -n 5)"
cmp -s "$install_dir/deployment.ini" "$tmp/edited.ini" || fail "the removal did not keep the edited deployment.ini"
! shortcut_exists || fail "the removal left the shortcut"
[ -z "$(listed_versions)" ] || fail "the removal left the Apps and Features entry"

# The next installation uses the kept settings.
msiexec_rc /i "$(kpw_windows_path "$msi")" /qn || fail "installing again ended with $?"
cmp -s "$install_dir/deployment.ini" "$tmp/edited.ini" || fail "installing again replaced the kept deployment.ini"
msiexec_rc /x "$(kpw_windows_path "$msi")" /qn || fail "the second removal ended with $?"

ok=1
printf 'PASS: MSI %d bytes; under Wine /i /qn %d ms, upgrade from 2.2 %d ms, /x %d ms\n' "$(stat -c %s "$msi")" \
  "$install_ms" "$upgrade_ms" "$remove_ms"
