#!/usr/bin/env bash
# The client against the simulated probe and the reference calibration service.
#   scripts/run.sh [--scenario NAME|FILE] [--headless] [--fixed-clock "YYYY-MM-DD hh:mm:ss"]
#                  [--private-home | --own-home]
# Sets up the machine, builds what it runs (the client and the probe simulator), starts the reference service
# on 127.0.0.1 with a demo account, prints how to log in (last) and runs the client; the service stops when
# the client closes. Without a display (DISPLAY unset, or --headless) the same journey runs on a private X
# server with a scripted operator (log in, test cases, firmware check, calibrate, exit) and a screenshot of
# each step.
# --scenario chooses what the simulated probe does: a name from simulator/scenarios/ (pass, air,
# out-of-range, old-firmware, detach-scan, ...) or the path of a scenario file. Default: pass.
# --fixed-clock stops the client's clock at that time (as UTC), so that an unchanged screen gives the same
# picture in every run (scripts/screenshots.sh uses it); it needs libfaketime (Debian package faketime).
# The client keeps its history, outbox, language setting and log in Documents/Harmeld/TessaronOnlineCalibration
# of its HOME. With a display it says which folder that is and, on a terminal, asks whether to use the private
# home build/run/home instead (as the headless run always does); --private-home or --own-home answer for it.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)

scenario=pass
headless=0
fixed_clock=""
home_choice=""
while [ $# -gt 0 ]; do
  case "$1" in
    --scenario) scenario=${2:?--scenario needs a name or a file}; shift 2 ;;
    --scenario=*) scenario=${1#--scenario=}; shift ;;
    --headless) headless=1; shift ;;
    --fixed-clock) fixed_clock=${2:?--fixed-clock needs a time}; shift 2 ;;
    --private-home) home_choice=private; shift ;;
    --own-home) home_choice=own; shift ;;
    -h | --help) sed -n '2,16p' "$0"; exit 0 ;;
    *) echo "unknown argument $1 (see --help)" >&2; exit 2 ;;
  esac
done
[ -n "${DISPLAY:-}" ] || headless=1

if [ -f "$scenario" ]; then
  scenario_file=$(cd "$(dirname "$scenario")" && pwd)/$(basename "$scenario")
elif [ -f "$here/simulator/scenarios/$scenario.ini" ]; then
  scenario_file="$here/simulator/scenarios/$scenario.ini"
else
  echo "no scenario \"$scenario\"; the shipped ones:" >&2
  (cd "$here/simulator/scenarios" && ls -- *.ini | sed 's/\.ini$//' | tr '\n' ' ' >&2)
  echo >&2
  exit 2
fi

bash "$here/scripts/setup.sh"
targets=(TessaronOnlineCalibration TessaronCoreSim)
[ $headless = 0 ] || targets+=(kpw_screen) # the scripted operator's eyes
echo "Building the client and the probe simulator in build/ (the tests: bash scripts/test.sh)"
bash "$here/scripts/build-targets.sh" "$here/build" "${targets[@]}"

bin="$here/build/bin"
run="$here/build/run"
mkdir -p "$run"
# shellcheck source=journey/lib.sh
source "$here/scripts/journey/lib.sh"

client_pid=""
stop_all() {
  if [ -n "$client_pid" ] && kill -0 "$client_pid" 2>/dev/null; then
    kill "$client_pid" 2>/dev/null || true
    wait "$client_pid" 2>/dev/null || true
  fi
  kpw_stop_xvfb
  bash "$here/scripts/service.sh" stop >/dev/null 2>&1 && echo "The reference service has stopped."
}
trap stop_all EXIT
trap 'exit 130' INT TERM

bash "$here/scripts/service.sh" start --demo >"$run/service.txt"
host=$(kpw_service_value "$run/service.txt" host)
url=$(kpw_service_value "$run/service.txt" url)
user=$(kpw_service_value "$run/service.txt" user)
serial=$(kpw_service_value "$run/service.txt" serial)
code=$(kpw_service_value "$run/service.txt" code)

cat >"$bin/deployment.ini" <<EOF
; Written by scripts/run.sh: the reference service of this run and the probe simulator, whose runs the
; reference service takes.
[Service]
Host=$host
AcceptSimulatedRuns=true
[Probe]
Library=libTessaronCoreSim.so
EOF

rel() { echo "${1#"$here"/}"; }
summary="$run/summary.txt"
{
  echo "Reference calibration service: $url"
  echo "  database and log: build/reference-service/"
  echo "Simulated probe: scenario $(basename "$scenario_file" .ini) ($(rel "$scenario_file")); another: bash scripts/run.sh --scenario air"
  echo "Settings of the client: $(rel "$bin/deployment.ini")"
  echo "Certificates are written to $(rel "$run")/TessaronCalibrationCertificates/"
  echo "To try the client without a code from the service, log in as the guest: \"tavu\" as both the user name and the calibration code; its certificate says \"Not a valid certificate\"."
  echo "A passed calibration uses the code up. A fresh code, while the service runs:"
  echo "  bash scripts/service.sh admin issue-code $user"
} | tee "$summary"
# Where the operator's eye is: last, just before the client starts.
login_details() {
  echo "Log in with"
  echo "  Username:            $user"
  echo "  Probe Serial Number: $serial"
  echo "  Calibration Code:    $code"
}

client_env=(TESSARON_SIM_SCENARIO="$scenario_file")
if [ -n "$fixed_clock" ]; then
  mapfile -t clock_env < <(kpw_fixed_clock_env "$fixed_clock")
  [ ${#clock_env[@]} -gt 0 ] || exit 1
  client_env+=("${clock_env[@]}")
fi

if [ $headless = 0 ]; then
  # The Documents folder the client will use (QStandardPaths follows the XDG user directories).
  own_documents=$(xdg-user-dir DOCUMENTS 2>/dev/null || true)
  [ -n "$own_documents" ] && [ "$own_documents" != "$HOME" ] || own_documents="$HOME/Documents"
  own_data="$own_documents/Harmeld/TessaronOnlineCalibration"
  private_data="$run/home/Documents/Harmeld/TessaronOnlineCalibration"
  if [ -z "$home_choice" ]; then
    if [ -t 0 ]; then
      echo "The client keeps its history, outbox, language setting and log in a data folder: yours is"
      echo "  $own_data"
      read -r -p "Use the private one in $(rel "$run")/home instead, as the headless run does? [Y/n] " answer || answer=""
      case "$answer" in [nN]*) home_choice=own ;; *) home_choice=private ;; esac
    else
      home_choice=own
    fi
  fi
  if [ "$home_choice" = private ]; then
    mkdir -p "$run/home"
    client_env+=(HOME="$run/home")
    client_unset=(-u XDG_CONFIG_HOME -u XDG_DATA_HOME -u XDG_DOCUMENTS_DIR)
    echo "Data folder of the client (history, outbox, settings, log): $(rel "$private_data") (private; --own-home uses yours)" |
      tee -a "$summary"
  else
    client_unset=()
    echo "Data folder of the client (history, outbox, settings, log): $own_data (yours; --private-home keeps them in $(rel "$run")/home)" |
      tee -a "$summary"
  fi
  echo "Starting the client (its output: $(rel "$run")/client.log); the service stops when it closes."
  login_details | tee -a "$summary"
  (cd "$run" && exec env "${client_unset[@]}" "${client_env[@]}" "$bin/TessaronOnlineCalibration") >"$run/client.log" 2>&1 &
  client_pid=$!
  wait "$client_pid" || true
  client_pid=""
  exit 0
fi

# No display: the same journey on a private X server, with the scripted operator.
shots="$run/screenshots"
rm -rf "$shots" "$run/x"
mkdir -p "$shots" "$run/home" "$run/runtime"
chmod 700 "$run/runtime"
{
  echo "No display: running the journey on Xvfb with the scripted operator."
  echo "  its HOME: $(rel "$run")/home (data folder: $(rel "$run")/home/Documents/Harmeld/TessaronOnlineCalibration)"
  login_details
} | tee -a "$summary"
kpw_start_xvfb "$run/x"
before=$(date +%s)
(
  cd "$run"
  exec env -u QT_QPA_PLATFORM -u XDG_CONFIG_HOME -u XDG_DATA_HOME -u XDG_DOCUMENTS_DIR -u SESSION_MANAGER \
    HOME="$run/home" XDG_RUNTIME_DIR="$run/runtime" "${client_env[@]}" "$bin/TessaronOnlineCalibration"
) >"$run/client.log" 2>&1 &
client_pid=$!

status=0
bash "$here/scripts/journey/operator.sh" --pid "$client_pid" --user "$user" --serial "$serial" --code "$code" \
  --shots "$shots" --screen-tool "$here/build/journey/kpw_screen" --any-box 2>&1 | tee -a "$summary" ||
  status=1

certificate=""
newest=$(ls -t "$run/TessaronCalibrationCertificates"/*.PDF 2>/dev/null | head -n 1 || true)
if [ -n "$newest" ] && [ "$(stat -c %Y "$newest")" -ge "$before" ]; then
  certificate=$newest
  # The certificate's first page beside the screenshots.
  pdftoppm -r 60 -png -f 1 -l 1 -singlefile "$certificate" "$shots/07-certificate" 2>/dev/null || true
fi
{
  if [ $status = 0 ]; then echo "The journey is complete."; else echo "The journey did not complete (see above)."; fi
  if [ -n "$certificate" ]; then
    echo "Certificate: $(rel "$certificate")"
    pdftotext -layout "$certificate" - 2>/dev/null | grep -m1 -o "Test result: [A-Za-z]*" | sed 's/^/  /' || true
  else
    echo "No certificate was written in this run."
  fi
  echo "Screenshots: $(rel "$shots")/"
  (cd "$shots" && ls -- *.png 2>/dev/null | sed 's/^/  /')
  echo "Client output: $(rel "$run")/client.log"
} | tee -a "$summary"
exit $status
