#!/usr/bin/env bash
# Refreshes every picture in docs/, all drawn with the program's own fonts:
#   docs/login-*.png, docs/console-*.png   the windows, as the tests draw them on Qt's offscreen platform: the
#                                          login also while it waits for the service, the console in the
#                                          states an operator reaches step by step
#   docs/certificate-preview-*.png         the certificate's preview on screens of 1280 x 1024 and 1024 x 768
#   docs/certificate-*-[12].png            the certificate's pages (English and French, passed and failed,
#                                          customer and guest), rendered from the PDF as a reader sees it
#   docs/history-*-WxH.png                 the History window (English and French), its failed run and the
#                                          probe's trend on screens of 1280 x 1024 and 1024 x 768, drawn from
#                                          the runs of the history journey
#   docs/journey/                          the journey of scripts/run.sh --headless on a private X server,
#                                          with its summary and the picture during the scan (the simulator
#                                          holds the scan's end, so that the picture is the same in every
#                                          run), and the History window after a failed, an incomplete and a
#                                          passed run, on a 1024 x 768 screen (08-history.png)
# Every program that draws runs with its clock stopped at one moment, so an unchanged screen gives an unchanged
# file and a refresh with nothing changed leaves the work tree as it was.
# Builds what it needs into build/. KPW_JOBS: parallel build jobs (default: the number of processors).
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build="$here/build"
docs="$here/docs"

bash "$here/scripts/setup.sh"
echo "Building the test programs that draw the pictures, the client and the probe simulator in build/"
bash "$here/scripts/build-targets.sh" "$build" tst_login_window tst_main_window tst_calibration_run \
  tst_certificate_fill tst_certificate_preview_screens tst_windows_on_screens TessaronOnlineCalibration \
  TessaronCoreSim kpw_screen

# The moment every picture shows as the date and time.
clock="2026-09-14 10:15:00"
# shellcheck source=journey/lib.sh
source "$here/scripts/journey/lib.sh"
mapfile -t clock_env < <(kpw_fixed_clock_env "$clock")
[ ${#clock_env[@]} -gt 0 ] || exit 1

tmp=$(mktemp -d "${TMPDIR:-/tmp}/kpw-screenshots.XXXXXX")
trap 'rm -rf "$tmp"' EXIT

# draw SUITE FUNCTION [NAME=VALUE...]: runs one test function with KPW_SCREENSHOT_DIR, which makes it keep its
# pictures, and the settings given.
draw() {
  local suite=$1 function=$2 name
  shift 2
  name=$(basename "$suite")
  echo "Drawing: $name $function $*"
  mkdir -p "$tmp/home-$name"
  if ! env "${clock_env[@]}" HOME="$tmp/home-$name" QT_QPA_PLATFORM=offscreen KPW_SCREENSHOT_DIR="$docs" \
    KPW_JOURNEY_HISTORY="$tmp/journey-history" "$@" "$build/tests/$suite" "$function" >"$tmp/$name.log" 2>&1; then
    cat "$tmp/$name.log" >&2
    echo "$name $function failed; the pictures of docs/ are not all fresh." >&2
    exit 1
  fi
}

rm -f "$docs"/login-*.png "$docs"/console-*.png "$docs"/certificate-*.png "$docs"/history-*.png
rm -f "$docs"/journey/*.png
# The history journey first: the History windows are drawn from its runs. Its folder has one name in every
# refresh, since the History window lists the paths of the files it wrote.
journey_dir="${TMPDIR:-/tmp}/kpw-screenshots-history-journey"
rm -rf "$journey_dir"
echo "The history journey:"
KPW_JOURNEY_DIR="$journey_dir" KPW_JOURNEY_KEEP="$docs/journey" KPW_JOURNEY_KEEP_HISTORY="$tmp/journey-history" \
  KPW_JOURNEY_CLOCK="$clock" bash "$here/tests/journey/e2e_journey.sh" history \
  --source "$here" --build "$build" --exe "$build/bin/TessaronOnlineCalibration" \
  --lib "$build/bin/libTessaronCoreSim.so" --screen-tool "$build/journey/kpw_screen"
# shellcheck source=picture-functions.sh
source "$here/scripts/picture-functions.sh"
for entry in "${kpw_picture_functions[@]}"; do
  read -r -a drawing <<<"$entry"
  draw "${drawing[@]}"
done
for size in 1280x1024 1024x768; do
  for name in history-english history-french history-failed-run history-trend; do
    [ -f "$docs/$name-$size.png" ] || { echo "$name-$size.png was not drawn" >&2; exit 1; }
  done
done

echo "The journey of scripts/run.sh --headless:"
# The scan's end held back, so that the picture during the scan shows all its frames and nothing after them.
KPW_SCAN_SHOT_AFTER_MS=2000 bash "$here/scripts/run.sh" --headless --fixed-clock "$clock" --scenario pass-held-end
cp "$build"/run/screenshots/*.png "$docs/journey/"
# The example summary without what differs from run to run: the service's port, the code it issued and how
# long each step took.
sed -E -e 's#(http://127\.0\.0\.1:)[0-9]+/#\1<port>/#' -e 's/^(  Calibration Code: +).*/\1<the code issued>/' \
  -e 's/^(step [a-z-]+) +[0-9]+\.[0-9] s$/\1/' "$build/run/summary.txt" >"$docs/journey/run-summary.txt"

echo "Refreshed:"
(cd "$here" && ls docs/*.png docs/journey/*.png | sed 's/^/  /')
KPW_JOURNEY_HISTORY="$tmp/journey-history" bash "$here/scripts/windows/screenshots.sh" --fixed-clock "$clock"
