#!/usr/bin/env bash
# End-to-end journey of the real program: the client, the probe simulator and the reference service as
# separate processes, the operator driving the client from outside on a private X server.
#   e2e_journey.sh MODE --source DIR --build DIR --exe PATH --lib PATH --screen-tool PATH --libexec SUBDIR
# MODE: normal     a demo account: login, test cases, firmware check, a passed calibration, exit
#       guest      the guest account: the same journey, nothing but getFirmware reaches the service
#       installed  cmake --install into a temporary prefix, then the guest journey of the installed program
#       deb        cpack builds the Debian package; its contents, dependencies and the unpacked program's
#                  guest journey with no service at all (the operator answers the firmware warning)
#       history    a demo account: a failed, an incomplete and a passed run in one session (the simulator's
#                  three-runs scenario); then the History window: its CSV export and the passed run's
#                  certificate re-created, both read back
# Every run has its own HOME, working folder, service database, X display and copy of the program.
# KPW_JOURNEY_KEEP=DIR keeps the History window's picture there (history mode), KPW_JOURNEY_KEEP_HISTORY=DIR
# the runs' history.sqlite; KPW_JOURNEY_CLOCK stops the client's clock at that time (scripts/screenshots.sh);
# KPW_JOURNEY_SCREEN=WxH sets the X screen's size.
# Exits 77 (skipped) only when there is no Xvfb.
set -euo pipefail

mode=${1:?mode}
shift
source_dir="" build_dir="" exe="" lib="" tool="" libexec=""
while [ $# -gt 0 ]; do
  case "$1" in
    --source) source_dir=$2; shift 2 ;;
    --build) build_dir=$2; shift 2 ;;
    --exe) exe=$2; shift 2 ;;
    --lib) lib=$2; shift 2 ;;
    --screen-tool) tool=$2; shift 2 ;;
    --libexec) libexec=$2; shift 2 ;;
    *) echo "unknown argument $1" >&2; exit 2 ;;
  esac
done

if ! command -v Xvfb >/dev/null; then
  echo "Xvfb is not installed (scripts/setup.sh installs it): skipped"
  exit 77
fi
for tool_name in xdotool xauth mcookie php pdftotext pdfinfo; do
  command -v "$tool_name" >/dev/null || { echo "FAIL: $tool_name is missing (scripts/setup.sh installs it)"; exit 1; }
done

# shellcheck source=../../scripts/journey/lib.sh
source "$source_dir/scripts/journey/lib.sh"

# KPW_JOURNEY_DIR names the run's folder instead of a fresh one, so that the paths the History window lists
# are the same in every run (scripts/screenshots.sh); it must not exist yet.
if [ -n "${KPW_JOURNEY_DIR:-}" ]; then
  tmp=$KPW_JOURNEY_DIR
  mkdir "$tmp" || { echo "FAIL: $tmp exists"; exit 1; }
else
  tmp=$(mktemp -d "${TMPDIR:-/tmp}/kpw-e2e-$mode.XXXXXX")
fi
client_pid=""
ok=0
trap kpw_journey_cleanup EXIT

fail() {
  echo "FAIL: $*"
  exit 1
}

passed() {
  local tenths=$((($(date +%s%N) - started) / 100000000))
  printf 'PASS: %s journey in %d.%d s\n' "$mode" $((tenths / 10)) $((tenths % 10))
}

started=$(date +%s%N)
mkdir -p "$tmp/home" "$tmp/work" "$tmp/runtime"
chmod 700 "$tmp/runtime"

# The reference service with a demo account (the guest journey still asks it for the firmware version).
with_service=1
[ "$mode" != deb ] || with_service=0
operator_options=()
if [ $with_service = 1 ]; then
  bash "$source_dir/scripts/service.sh" start --demo --dir "$tmp/service" >"$tmp/service.txt" ||
    fail "the reference service did not start"
  host=$(kpw_service_value "$tmp/service.txt" host)
else
  # A loopback port nobody listens on: the console comes up after the firmware-version warning.
  host=127.0.0.1:$(php -r '$s = stream_socket_server("tcp://127.0.0.1:0"); $n = stream_socket_get_name($s, false); echo substr($n, strrpos($n, ":") + 1);')
  operator_options+=(--expect-box console)
fi

serial=12345
scenario="$source_dir/simulator/scenarios/pass.ini"
case "$mode" in
  normal | history)
    user=$(kpw_service_value "$tmp/service.txt" user)
    code=$(kpw_service_value "$tmp/service.txt" code)
    serial=$(kpw_service_value "$tmp/service.txt" serial)
    kpw_prepare_app "$tmp/app" "$exe" "$lib" "$host"
    program="$tmp/app/TessaronOnlineCalibration"
    ;;
  guest)
    user=tavu code=tavu
    kpw_prepare_app "$tmp/app" "$exe" "$lib" "$host"
    program="$tmp/app/TessaronOnlineCalibration"
    ;;
  installed)
    user=tavu code=tavu
    cmake --install "$build_dir" --prefix "$tmp/prefix" >"$tmp/install.log" || fail "cmake --install failed"
    root="$tmp/prefix"
    etc="$tmp/prefix/etc"
    ;;
  deb)
    user=tavu code=tavu
    command -v dpkg-deb >/dev/null || fail "dpkg-deb is missing"
    cpack --config "$build_dir/CPackConfig.cmake" -G DEB -B "$tmp/package" >"$tmp/cpack.log" 2>&1 ||
      { cat "$tmp/cpack.log"; fail "cpack did not build the Debian package"; }
    deb=$(ls "$tmp/package"/*.deb 2>/dev/null | head -n 1)
    [ -n "$deb" ] || fail "no .deb in $tmp/package"
    dpkg-deb -c "$deb" >"$tmp/contents.txt"
    for entry in "./usr/bin/TessaronOnlineCalibration" "./usr/$libexec/TessaronOnlineCalibration" \
      "./usr/$libexec/libTessaronCoreSim.so" "./usr/$libexec/deployment.ini" \
      "./usr/$libexec/scenarios/pass.ini" "./usr/$libexec/translations/qtbase_fr.qm" \
      "./etc/tessaron-online-calibration/deployment.ini"; do
      grep -qF -- " $entry" "$tmp/contents.txt" || { cat "$tmp/contents.txt"; fail "the package lacks $entry"; }
    done
    # A package upgrade keeps the deployer's settings.
    dpkg-deb -e "$deb" "$tmp/control"
    grep -qx "/etc/tessaron-online-calibration/deployment.ini" "$tmp/control/conffiles" ||
      fail "deployment.ini is not a configuration file of the package"
    depends=$(dpkg-deb -f "$deb" Depends)
    echo "package: $(basename "$deb"); Depends: $depends"
    for needed in libqt6widgets6 libqt6network6 libqt6svg6 fonts-liberation; do
      [[ "$depends" == *"$needed"* ]] || fail "the package does not depend on $needed"
    done
    dpkg-deb -x "$deb" "$tmp/unpacked"
    root="$tmp/unpacked/usr"
    etc="$tmp/unpacked/etc"
    ;;
  *) fail "unknown mode $mode" ;;
esac

if [ "$mode" = installed ] || [ "$mode" = deb ]; then
  program="$root/bin/TessaronOnlineCalibration"
  [ -L "$program" ] || fail "$program is not the link to the program"
  [ -L "$root/$libexec/deployment.ini" ] || fail "no link to deployment.ini in $root/$libexec"
  settings="$etc/tessaron-online-calibration/deployment.ini"
  [ "$(readlink -f "$root/$libexec/deployment.ini")" = "$(readlink -f "$settings")" ] ||
    fail "deployment.ini beside the program does not lead to $settings"
  # The installed defaults, aimed at this run's service, which takes the simulator's runs: the program must
  # read the file beside itself.
  sed -i "s|^Host=.*|Host=$host\nAcceptSimulatedRuns=true|" "$settings"
  grep -q "^Host=$host" "$settings" || fail "the installed deployment.ini has no Service/Host"
  scenario="$root/$libexec/scenarios/pass.ini"
  [ -f "$scenario" ] || fail "the scenarios were not installed"
fi

# A caption of this deployment's own: both title bars must show exactly it.
caption="E2E clinic – the caption and nothing after it"
settings_file=${settings:-$tmp/app/deployment.ini}
printf '[Window]\nCaption=%s\n' "$caption" >>"$settings_file"
operator_options+=(--caption "$caption")

# The history journey runs on the smaller of the operators' screens, where each of its windows must fit.
screen=1280x800
[ "$mode" != history ] || screen=1024x768
screen=${KPW_JOURNEY_SCREEN:-$screen}
kpw_start_xvfb "$tmp/x" "$screen" || fail "Xvfb did not start"

clock_env=()
if [ -n "${KPW_JOURNEY_CLOCK:-}" ]; then
  mapfile -t clock_env < <(kpw_fixed_clock_env "$KPW_JOURNEY_CLOCK")
  [ ${#clock_env[@]} -gt 0 ] || fail "the clock cannot be stopped"
fi
if [ "$mode" = history ]; then
  # A failed, an incomplete and a passed run in one session, then the History window.
  scenario="$source_dir/simulator/scenarios/three-runs.ini"
  operator_options+=(--runs 3 --history)
fi

(
  cd "$tmp/work"
  exec env -u QT_QPA_PLATFORM -u XDG_CONFIG_HOME -u XDG_DATA_HOME -u XDG_CACHE_HOME -u XDG_DOCUMENTS_DIR \
    -u SESSION_MANAGER HOME="$tmp/home" XDG_RUNTIME_DIR="$tmp/runtime" TESSARON_SIM_SCENARIO="$scenario" \
    "${clock_env[@]}" "$program"
) >"$tmp/client.log" 2>&1 &
client_pid=$!

bash "$source_dir/scripts/journey/operator.sh" --pid "$client_pid" --user "$user" --serial "$serial" \
  --code "$code" --shots "$tmp/shots" --screen-tool "$tool" "${operator_options[@]}" ||
  fail "the journey did not complete (screenshots in $tmp/shots)"
wait "$client_pid" || true
client_pid=""

if [ "$mode" = history ]; then
  kpw_check_history "$tmp/home/Documents/Harmeld/TessaronOnlineCalibration/history.sqlite" "$tmp/home" \
    "$tmp/work/TessaronCalibrationCertificates" "$serial" "$user"
  if [ -n "${KPW_JOURNEY_KEEP:-}" ]; then
    mkdir -p "$KPW_JOURNEY_KEEP"
    cp "$tmp/shots/history.png" "$KPW_JOURNEY_KEEP/08-history.png"
  fi
  if [ -n "${KPW_JOURNEY_KEEP_HISTORY:-}" ]; then
    mkdir -p "$KPW_JOURNEY_KEEP_HISTORY"
    # The database and the head of its chain, which vouches for its rows.
    cp "$tmp/home/Documents/Harmeld/TessaronOnlineCalibration/history.sqlite" \
      "$tmp/home/Documents/Harmeld/TessaronOnlineCalibration/history.sqlite.head" "$KPW_JOURNEY_KEEP_HISTORY/"
  fi
  ok=1
  passed
  exit 0
fi

kpw_check_certificate "$tmp/work/TessaronCalibrationCertificates" "$serial" "$user"

# The user's files went to this run's HOME, nowhere else.
[ -d "$tmp/home/Documents/Harmeld/TessaronOnlineCalibration" ] || fail "the data folder is not in the run's HOME"

# What the service received.
if [ $with_service = 0 ]; then
  ok=1
  passed
  exit 0
fi
kpw_check_service "$tmp/service" "$user" "$serial" "$code" "$KPW_PDF_TEXT"

ok=1
passed
