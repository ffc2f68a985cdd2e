#!/usr/bin/env bash
# End-to-end journey of the Windows edition: Setup.exe installed silently under Wine, the installed program
# run against the reference service (a Linux process) and driven by the scripted operator on a private X
# server (Wine's windows are X windows), then uninstalled.
#   e2e_journey_wine.sh MODE --source DIR --build DIR --setup PATH
# MODE: normal   a demo account: login, test cases, firmware check, a passed calibration, exit
#       guest    the guest account: the same journey, nothing but getFirmware reaches the service; started
#                in the program's own folder
#       independent  the normal journey with a probe library that is not the simulator in the place of the
#                maker's (TessaronCore32.dll, which the installed deployment.ini names): the run is not
#                marked simulated
#       history  a demo account: a failed, an incomplete and a passed run in one session (the simulator's
#                three-runs scenario); then the History window: its CSV export and the passed run's
#                certificate re-created, both read back
#       withheld the normal journey's calibration with the simulator, the deployment without
#                Service/AcceptSimulatedRuns: the run is marked simulated on every certificate page and in the
#                history, the operator is told it was not reported, and nothing of it reaches the service
# The installed program gets no help: no WINEPATH, so it must find every DLL and plugin in its own folder.
# Set KPW_JOURNEY_KEEP=DIR to keep the screenshots and the certificate there, KPW_JOURNEY_STEADY=1 for a caret
# that does not blink and KPW_JOURNEY_CLOCK="YYYY-MM-DD hh:mm:ss" for the program's wall clock stopped at that
# moment (as UTC; its timers keep running) (scripts/windows/screenshots.sh).
set -euo pipefail

mode=${1:?mode}
shift
source_dir="" build_dir="" setup=""
while [ $# -gt 0 ]; do
  case "$1" in
    --source) source_dir=$2; shift 2 ;;
    --build) build_dir=$2; shift 2 ;;
    --setup) setup=$2; shift 2 ;;
    *) echo "unknown argument $1" >&2; exit 2 ;;
  esac
done
for tool_name in wine wineserver Xvfb xdotool xauth mcookie php pdftotext pdfinfo g++ pkg-config; do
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
tmp=$(mktemp -d "$build_dir/wine/journey-$mode.XXXXXX")
client_pid=""
ok=0
# The Wine prefix ends before the service and the X server go.
trap "kpw_journey_cleanup kpw_wine_end" EXIT
trap "exit 143" TERM INT

# The operator's screen tool is a Linux program: built once per build folder from the same source.
screen_tool=$(kpw_wine_screen_tool "$source_dir" "$build_dir") || fail "the screen tool did not build"

home=$tmp/home
kpw_wine_prefix "$tmp" "$home/Documents"
# The History window is wider than the usual screen.
screen=1280x800
[ "$mode" != history ] || screen=1024x768 # the smaller of the operators' screens: every window must fit
kpw_start_xvfb "$tmp/x" "$screen" || fail "Xvfb did not start"

# Silent, per-machine installation.
install_started=$(date +%s%N)
wine "$(kpw_windows_path "$setup")" /S >"$tmp/setup.log" 2>&1 || fail "Setup.exe /S failed"
install_ms=$((($(date +%s%N) - install_started) / 1000000))
install_dir="$WINEPREFIX/drive_c/Program Files/Harmeld/Tessaron Online Calibration"
windows_dir='C:\Program Files\Harmeld\Tessaron Online Calibration'
for entry in TessaronOnlineCalibration.exe deployment.ini Qt6Core.dll \
  Qt6Widgets.dll Qt6PrintSupport.dll Qt6Svg.dll Qt6Network.dll platforms/qwindows.dll styles/qwindowsvistastyle.dll \
  imageformats/qsvg.dll tls/qschannelbackend.dll libstdc++-6.dll libgcc_s_dw2-1.dll libwinpthread-1.dll \
  fonts/LiberationSans-Regular.ttf fonts/LiberationSans-Bold.ttf fonts/LICENSE.txt licences/Licence.txt \
  licences/Qt/LGPL-3.txt licences/Qt/GPL-3.txt licences/Qt/NOTICE.txt licences/Qt/copyright.txt \
  licences/gcc-runtime.txt licences/mingw-w64-runtime.txt sqldrivers/qsqlite.dll sqldrivers/qsqlpsql.dll \
  libpq.dll libssl-3.dll libcrypto-3.dll licences/PostgreSQL/COPYRIGHT.txt licences/OpenSSL/LICENSE.txt \
  Uninstall.exe; do
  [ -f "$install_dir/$entry" ] || fail "the installation lacks $entry"
done
shortcut="$WINEPREFIX/drive_c/ProgramData/Microsoft/Windows/Start Menu/Programs/Tessaron Online Calibration/Tessaron Online Calibration.lnk"
[ -f "$shortcut" ] || fail "no Start-menu shortcut"
grep -qa 'TessaronOnlineCalibration.exe' "$shortcut" || fail "the shortcut does not lead to the program"
wine reg query 'HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\TessaronOnlineCalibration' \
  /v UninstallString >"$tmp/uninstall-key.txt" 2>&1 || fail "no uninstall entry in the registry"

# The reference service with a demo account (the guest journey still asks it for the firmware version).
bash "$source_dir/scripts/service.sh" start --demo --dir "$tmp/service" >"$tmp/service.txt" ||
  fail "the reference service did not start"
host=$(kpw_service_value "$tmp/service.txt" host)
serial=12345
case "$mode" in
  normal | history | independent | withheld)
    user=$(kpw_service_value "$tmp/service.txt" user)
    code=$(kpw_service_value "$tmp/service.txt" code)
    serial=$(kpw_service_value "$tmp/service.txt" serial)
    ;;
  guest) user=tavu code=tavu ;;
  *) fail "unknown mode $mode" ;;
esac
# The installed settings, aimed at this run's service, which takes the simulator's runs (the file has Windows
# line ends); the withheld journey's deployment leaves the key at its default, a service that does not.
if [ "$mode" = withheld ]; then
  sed -i "s|^Host=.*|Host=$host\r|" "$install_dir/deployment.ini"
else
  sed -i "s|^Host=.*|Host=$host\r\nAcceptSimulatedRuns=true\r|" "$install_dir/deployment.ini"
fi
grep -q "^Host=$host" "$install_dir/deployment.ini" || fail "the installed deployment.ini has no Service/Host"

if [ -n "${KPW_JOURNEY_STEADY:-}" ]; then
  # A caret that does not blink: a picture of the same screen is the same file whenever it is taken.
  wine reg add 'HKCU\Control Panel\Desktop' /v CursorBlinkRate /t REG_SZ /d -1 /f >/dev/null 2>&1 ||
    fail "the caret cannot be made steady"
fi

# A silent installation leaves the probe simulator out and names the maker's library.
for entry in TessaronCoreSim.dll scenarios; do
  [ ! -e "$install_dir/$entry" ] || fail "a silent installation installed the simulator's $entry"
done
grep -q "^Library=TessaronCore32.dll" "$install_dir/deployment.ini" ||
  fail "the installed deployment.ini does not name TessaronCore32.dll"

# Started as the shortcut starts it: in the shared Documents folder.
work="$WINEPREFIX/drive_c/users/Public/Documents"
data_folder="$home/Documents/Harmeld/TessaronOnlineCalibration"

# A probe library of the right name where every user can write is never loaded: with Library=TessaronCore32.dll
# and no such file in the program's folder, working copies in the working folder and in the shared Documents
# folder stay unused, and the program says where it looked (its message box, and its log).
if [ "$mode" = normal ]; then
  planted_work="$WINEPREFIX/drive_c/planted"
  mkdir -p "$planted_work"
  cp "$build_dir/packaging/windows/root/TessaronCoreSim.dll" "$planted_work/TessaronCore32.dll"
  cp "$build_dir/packaging/windows/root/TessaronCoreSim.dll" "$work/TessaronCore32.dll"
  cp "$install_dir/deployment.ini" "$tmp/deployment.ini.journey"
  (
    cd "$planted_work"
    exec env -u QT_QPA_PLATFORM wine "$windows_dir\\TessaronOnlineCalibration.exe"
  ) >"$tmp/planted.log" 2>&1 &
  client_pid=$!
  box=""
  for _ in $(seq 300); do
    box=$(xdotool search --onlyvisible --pid "$client_pid" 2>/dev/null | head -n1 || true)
    [ -n "$box" ] || ! kill -0 "$client_pid" 2>/dev/null || { sleep 0.1; continue; }
    break
  done
  [ -n "$box" ] || fail "no message about the missing probe library appeared"
  sleep 0.5
  mkdir -p "$tmp/shots"
  (
    eval "$(xdotool getwindowgeometry --shell "$box" 2>/dev/null | grep -E '^(X|Y|WIDTH|HEIGHT)=')"
    picture=$tmp/shots/library-not-in-program-folder.png
    "$screen_tool" shot "$picture" "$X" "$Y" "$WIDTH" "$HEIGHT"
    # Taken again until two in a row are the same: the box's button may still be changing its looks.
    for _ in $(seq 20); do
      mv "$picture" "$picture.before"
      sleep 0.3
      "$screen_tool" shot "$picture" "$X" "$Y" "$WIDTH" "$HEIGHT"
      cmp -s "$picture" "$picture.before" && break
    done
    rm -f "$picture.before"
  ) 2>/dev/null || true
  xdotool windowfocus "$box" 2>/dev/null || true
  xdotool key --clearmodifiers Return 2>/dev/null || true
  for _ in $(seq 100); do
    kill -0 "$client_pid" 2>/dev/null || break
    sleep 0.1
  done
  ! kill -0 "$client_pid" 2>/dev/null || fail "the program went on without its probe library"
  wait "$client_pid" || true
  client_pid=""
  grep -qF "The probe library \"TessaronCore32.dll\" was not found in $windows_dir." \
    "$data_folder/TessaronOnlineCalibration.log" ||
    fail "the log does not say that the library is missing from the program's folder: $(cat "$data_folder/TessaronOnlineCalibration.log" 2>/dev/null)"
  cp "$tmp/deployment.ini.journey" "$install_dir/deployment.ini"
  rm -rf "$planted_work" "$work/TessaronCore32.dll"
fi

scenarios="$windows_dir\\scenarios"
if [ "$mode" = independent ]; then
  # Another probe library where the maker's goes, as the installed settings name it; its scenario from the
  # source tree, since the simulator's are not installed.
  cp "$build_dir/bin/TessaronCoreIndependent.dll" "$install_dir/TessaronCore32.dll"
  scenarios=$(kpw_windows_path "$source_dir/simulator/scenarios")
else
  # The simulator, installed by the option into the same folder (the settings stay), and named in them.
  wine "$(kpw_windows_path "$setup")" /S /SIMULATOR >"$tmp/setup-simulator.log" 2>&1 ||
    fail "Setup.exe /S /SIMULATOR failed"
  for entry in TessaronCoreSim.dll scenarios/pass.ini scenarios/three-runs.ini; do
    [ -f "$install_dir/$entry" ] || fail "Setup.exe /SIMULATOR did not install $entry"
  done
  grep -q "^Host=$host" "$install_dir/deployment.ini" || fail "installing the simulator replaced deployment.ini"
  sed -i 's|^Library=.*|Library=TessaronCoreSim.dll\r|' "$install_dir/deployment.ini"
fi

# Started as the shortcut starts it, on a shipped scenario; the history journey's scenario gives a failed, an
# incomplete and a passed run in one session, then the operator opens the History window.
scenario=pass
operator_options=()
if [ "$mode" = history ]; then
  scenario=three-runs
  operator_options=(--runs 3 --history)
fi
# The notice that the simulated run was not reported is a message box at the run's end, which must come.
[ "$mode" != withheld ] || operator_options=(--expect-box calibrate)
clock_env=()
if [ -n "${KPW_JOURNEY_CLOCK:-}" ]; then
  mapfile -t clock_env < <(kpw_wine_stopped_clock "$source_dir" "$build_dir" "$KPW_JOURNEY_CLOCK")
  [ ${#clock_env[@]} -gt 0 ] || fail "the program's clock cannot be stopped"
  # Wine's own processes start now, without the stopped clock, which is for the program alone.
  kpw_wine_boot
fi
# The guest journey starts in the program's own folder, as Explorer starts it: the certificate must still go
# to the shared Documents folder, where a clinic finds it, never below Program Files.
start_dir=$work
[ "$mode" != guest ] || start_dir=$install_dir
(
  cd "$start_dir"
  exec env -u QT_QPA_PLATFORM "${clock_env[@]}" TESSARON_SIM_SCENARIO="$scenarios\\$scenario.ini" \
    wine "$windows_dir\\TessaronOnlineCalibration.exe"
) >"$tmp/client.log" 2>&1 &
client_pid=$!

bash "$source_dir/scripts/journey/operator.sh" --pid "$client_pid" --user "$user" --serial "$serial" \
  --code "$code" --shots "$tmp/shots" --screen-tool "$screen_tool" "${operator_options[@]}" ||
  fail "the journey did not complete (screenshots in $tmp/shots)"
wait "$client_pid" || true
client_pid=""

if [ "$mode" = history ]; then
  # The CSV export is offered in the Windows user's home folder.
  windows_home=$(find "$WINEPREFIX/drive_c/users" -mindepth 2 -maxdepth 2 -name 'calibration-history-*.csv' \
    -printf '%h\n' | head -n 1)
  [ -n "$windows_home" ] || fail "the CSV export is not in the Windows user's home folder"
  kpw_check_history "$data_folder/history.sqlite" "$windows_home" "$work/TessaronCalibrationCertificates" \
    "$serial" "$user"
else
  [ ! -e "$install_dir/TessaronCalibrationCertificates" ] || fail "a certificate folder was made in the program's folder"
  kpw_check_certificate "$work/TessaronCalibrationCertificates" "$serial" "$user"
  # A run with another library than the simulator is not marked simulated. The mark is turned: it comes back
  # a glyph or a few per line.
  if [ "$mode" = independent ]; then
    glyphs=$(pdftotext -raw "$KPW_PDF" - | tr -d ' \n\f')
    ! grep -q "Simulatedprobe" <<<"$glyphs" || fail "a run with another probe library is marked simulated"
  fi
  if [ "$mode" = withheld ]; then
    pages=$(pdfinfo "$KPW_PDF" | sed -n 's/^Pages: *//p')
    for page in $(seq 1 "$pages"); do
      glyphs=$(pdftotext -raw -f "$page" -l "$page" "$KPW_PDF" - | tr -d ' \n\f')
      grep -q "Simulatedprobe:notacalibration" <<<"$glyphs" ||
        fail "page $page of $pages of the simulated run's certificate lacks its mark"
    done
    # The history holds the run as made with the simulator and not reported (the CSV's report_state).
    php -r '
      $db = new SQLite3($argv[1], SQLITE3_OPEN_READONLY);
      $run = $db->querySingle("SELECT simulated_probe, probe_library_name, report_owed, (SELECT count(*) FROM " .
        "events e WHERE e.run_id = runs.run_id AND e.kind LIKE \"report %\") AS reports FROM runs", true);
      if ((int)$db->querySingle("SELECT count(*) FROM runs") !== 1 || $run["simulated_probe"] !== 1 ||
          $run["probe_library_name"] !== "TessaronCoreSim.dll" || $run["report_owed"] !== 0 || $run["reports"] !== 0) {
        fwrite(STDERR, json_encode($run) . "\n");
        exit(1);
      }
    ' "$data_folder/history.sqlite" || fail "the history does not hold one simulated run that was not reported"
  fi
  if [ -n "${KPW_JOURNEY_CLOCK:-}" ]; then
    [ "$(basename "$KPW_PDF")" = "Certificate_SN=${serial}_TIME=$(date -u -d "$KPW_JOURNEY_CLOCK" +%Y%m%d_%H%M%S).PDF" ] ||
      fail "the program's clock did not stand at $KPW_JOURNEY_CLOCK: it saved $(basename "$KPW_PDF")"
  fi
fi
# The data folder is in the Windows user's Documents folder, with the program's log.
[ -d "$data_folder" ] || fail "the data folder is not in the user's Documents"
[ -f "$data_folder/TessaronOnlineCalibration.log" ] || fail "the program wrote no log in its data folder"

# What the service received (the history journey's three runs are read back above).
case "$mode" in
  history) ;;
  withheld)
    # The session's own calls only: no customer queries, no calibration, the code not spent.
    calls=$(bash "$source_dir/scripts/service.sh" admin --dir "$tmp/service" calls)
    operations=$(php -r 'echo implode(" ", array_column(json_decode($argv[1], true), "operation"));' "$calls")
    [ "$operations" = "login getFirmware" ] || fail "the service received of a withheld run: $operations"
    [ "$(php -r 'echo count(json_decode($argv[1], true));' \
      "$(bash "$source_dir/scripts/service.sh" admin --dir "$tmp/service" calibrations)")" = 0 ] ||
      fail "the service stored a simulated calibration"
    used=$(bash "$source_dir/scripts/service.sh" admin --dir "$tmp/service" codes "$user")
    php -r '
      foreach (json_decode($argv[1], true) as $c) if ($c["code"] === $argv[2]) exit(empty($c["used_at"]) ? 0 : 1);
      exit(1);' "$used" "$code" || fail "a withheld run used up the one-time code: $used"
    ;;
  *) kpw_check_service "$tmp/service" "$user" "$serial" "$code" "$KPW_PDF_TEXT" ;;
esac

if [ -n "${KPW_JOURNEY_KEEP:-}" ]; then
  mkdir -p "$KPW_JOURNEY_KEEP"
  cp -r "$tmp/shots" "$KPW_PDF" "$KPW_JOURNEY_KEEP"/
  [ "$mode" != history ] || cp "$tmp/shots/history.png" "$KPW_JOURNEY_KEEP/08-history.png"
fi

# The uninstaller removes what was installed and its entries, but keeps the deployment.ini changed above
# as deployment.ini.kept. It goes on from a copy of itself in the temporary folder: wait for every process of
# the prefix.
# The clinic's own library is not the installer's: it stays, and goes by hand.
[ "$mode" != independent ] || rm -f "$install_dir/TessaronCore32.dll"
uninstall() {
  wine "$windows_dir\\Uninstall.exe" /S >"$tmp/uninstall.log" 2>&1 || fail "the uninstaller failed"
  wineserver --wait
  local left
  left=$(cd "$install_dir" && find . -mindepth 1)
  [ "$left" = ./deployment.ini.kept ] || fail "the uninstaller left, beside deployment.ini.kept: $(echo "$left" | head -n 5)"
  grep -q "^Host=$host" "$install_dir/deployment.ini.kept" || fail "deployment.ini.kept is not the changed file"
}
uninstall
# The next installation uses the kept settings again.
if [ "$mode" = normal ]; then
  wine "$(kpw_windows_path "$setup")" /S >"$tmp/setup-again.log" 2>&1 || fail "installing again failed"
  [ ! -e "$install_dir/deployment.ini.kept" ] || fail "installing again left deployment.ini.kept"
  grep -q "^Host=$host" "$install_dir/deployment.ini" || fail "installing again did not restore the kept deployment.ini"
  uninstall
fi
[ ! -e "$shortcut" ] || fail "the uninstaller left the shortcut"
! wine reg query 'HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\TessaronOnlineCalibration' \
  >/dev/null 2>&1 || fail "the uninstaller left its registry entry"

ok=1
tenths=$((($(date +%s%N) - started) / 100000000))
printf 'PASS: Windows %s journey in %d.%d s (Setup.exe %d bytes, installed in %d ms)\n' "$mode" \
  $((tenths / 10)) $((tenths % 10)) "$(stat -c %s "$setup")" "$install_ms"
