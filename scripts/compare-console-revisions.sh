#!/usr/bin/env bash
# What the real console writes and sends, compared between two revisions of the project.
#   scripts/compare-console-revisions.sh BEFORE AFTER [--work DIR] [--jobs N] [--cases LIST] [--compare-only]
# Each revision is checked out with `git worktree add --detach` under the work folder (default
# /tmp/kpw-compare, kept so that a second run builds only what changed) and built there in a folder of its
# own (the client, the probe simulator and the scripted operator's screen tool). Then, for each revision, the
# real program runs the scripted operator's journey (scripts/journey/operator.sh: log in, test cases,
# firmware check, calibrate, exit) against the reference service of this checkout, which keeps every request
# as it came (scripts/service.sh --request-log), in English and French, as the guest and as a customer, on
# the simulator's scenarios pass, air and out-of-range: twelve cases, each with its own HOME, service, X
# display and copy of the program, the wall clock stopped at one moment (libfaketime). The operator, the
# service and the scenarios are this checkout's for both revisions, so only the program differs.
# Compared per case, after normalising (normalise_values, normalise_text, normalise_glyphs and
# normalise_request below): the certificate's `pdftotext -layout -nodiag` (the page as laid out, without
# its turned marks) and `pdftotext -raw` (every text, the marks included), and every request the service
# received, byte for byte, in the order it came.
# The differences go to DIR/diff/CASE.{certificate,requests}.diff; the last lines say which cases are
# identical. Exits 0 when every case is identical, 1 otherwise.
# --cases: a comma-separated subset, e.g. english-customer-pass,french-guest-air. --compare-only compares
# what the last run captured again, without building or running anything.
# Afterwards `git worktree remove --force DIR/before/src` (and after/src) and removing DIR free the space.
# Needs what the journeys need (bash scripts/setup.sh): Xvfb, xdotool, xauth, php, poppler-utils, faketime.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)

before="" after="" work=/tmp/kpw-compare jobs=4 only="" compare_only=0
while [ $# -gt 0 ]; do
  case "$1" in
    --work) work=$2; shift 2 ;;
    --jobs) jobs=$2; shift 2 ;;
    --cases) only=$2; shift 2 ;;
    --compare-only) compare_only=1; shift ;;
    -h | --help) sed -n '2,26p' "$0"; exit 0 ;;
    -*) echo "unknown option $1 (see --help)" >&2; exit 2 ;;
    *)
      if [ -z "$before" ]; then before=$1; elif [ -z "$after" ]; then after=$1; else
        echo "more than two revisions" >&2; exit 2
      fi
      shift ;;
  esac
done
if [ -z "$before" ] || [ -z "$after" ]; then
  sed -n '2,3p' "$0" >&2
  exit 2
fi
for tool_name in Xvfb xdotool xauth mcookie php pdftotext; do
  command -v "$tool_name" >/dev/null || { echo "$tool_name is missing (bash scripts/setup.sh installs it)" >&2; exit 1; }
done
# shellcheck source=journey/lib.sh
source "$here/scripts/journey/lib.sh"

# One moment for every run: the certificates' dates and names, and the times in the requests, agree.
clock="2027-01-02 10:00:00"
mapfile -t clock_env < <(kpw_fixed_clock_env "$clock")
[ ${#clock_env[@]} -gt 0 ] || { echo "the clock cannot be stopped (faketime)" >&2; exit 1; }

mkdir -p "$work"
work=$(cd "$work" && pwd)

# build LABEL REVISION: the revision's tree in $work/LABEL/src, its build in $work/LABEL/build. Both trees
# have the same shape, so ccache (paths taken relative to $work/LABEL) serves the second from the first.
build() {
  local label=$1 revision=$2 commit src="$work/$1/src" dir="$work/$1/build"
  commit=$(git -C "$here" rev-parse --verify "$revision^{commit}")
  if [ -d "$src" ]; then
    git -C "$src" checkout -q --detach "$commit"
  else
    git -C "$here" worktree add -q --detach "$src" "$commit"
  fi
  echo "$label: $revision = $(git -C "$src" log -1 --format='%h %s' | cut -c1-100)"
  local launcher=()
  ! command -v ccache >/dev/null || launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
  cmake -S "$src" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKPW_WERROR=OFF "${launcher[@]}" \
    >"$work/$label/configure.log" 2>&1 || { cat "$work/$label/configure.log" >&2; return 1; }
  CCACHE_BASEDIR="$work/$label" nice -n 5 cmake --build "$dir" -j "${KPW_JOBS:-6}" \
    --target TessaronOnlineCalibration TessaronCoreSim kpw_screen >"$work/$label/build.log" 2>&1 ||
    { tail -n 40 "$work/$label/build.log" >&2; return 1; }
}

cases=()
for language in english french; do
  for account in guest customer; do
    for scenario in pass air out-of-range; do
      name=$language-$account-$scenario
      [ -z "$only" ] || [[ ",$only," == *",$name,"* ]] || continue
      cases+=("$name")
    done
  done
done
[ ${#cases[@]} -gt 0 ] || { echo "no such case: $only" >&2; exit 2; }

# run_case LABEL CASE: one journey of the revision LABEL; its certificate's text and the requests received
# in $work/LABEL/out/CASE/. Its own output in $work/LABEL/runs/CASE/journey.log.
run_case() {
  local label=$1 name=$2 language account scenario
  IFS=- read -r language account scenario <<<"$name"
  # Not local: the exit trap (kpw_journey_cleanup) reads tmp, client_pid and ok.
  tmp="$work/$label/runs/$name"
  local out="$work/$label/out/$name" bin="$work/$label/build/bin"
  rm -rf "$tmp" "$out"
  mkdir -p "$tmp/home" "$tmp/work" "$tmp/runtime" "$out"
  chmod 700 "$tmp/runtime"
  client_pid="" ok=0
  trap kpw_journey_cleanup EXIT
  fail() {
    echo "FAIL: $label $name: $*"
    exit 1
  }
  bash "$here/scripts/service.sh" start --demo --dir "$tmp/service" --request-log "$tmp/requests" \
    >"$tmp/service.txt" || fail "the reference service did not start"
  local host user code serial=12345
  host=$(kpw_service_value "$tmp/service.txt" host)
  if [ "$account" = customer ]; then
    user=$(kpw_service_value "$tmp/service.txt" user)
    code=$(kpw_service_value "$tmp/service.txt" code)
    serial=$(kpw_service_value "$tmp/service.txt" serial)
  else
    user=tavu code=tavu
  fi
  printf 'user=%s\ncode=%s\nport=%s\n' "$user" "$code" "${host##*:}" >"$out/values"
  kpw_prepare_app "$tmp/app" "$bin/TessaronOnlineCalibration" "$bin/libTessaronCoreSim.so" "$host"
  local data="$tmp/home/Documents/Harmeld/TessaronOnlineCalibration"
  mkdir -p "$data"
  if [ "$language" = french ]; then printf '[SETTINGS]\nLANGUAGE=French\n' >"$data/KPW.INI"; fi
  kpw_start_xvfb "$tmp/x" || fail "Xvfb did not start"
  (
    cd "$tmp/work"
    exec env -u QT_QPA_PLATFORM -u XDG_CONFIG_HOME -u XDG_DATA_HOME -u XDG_CACHE_HOME -u XDG_DOCUMENTS_DIR \
      -u SESSION_MANAGER HOME="$tmp/home" XDG_RUNTIME_DIR="$tmp/runtime" \
      TESSARON_SIM_SCENARIO="$here/simulator/scenarios/$scenario.ini" "${clock_env[@]}" "$tmp/app/TessaronOnlineCalibration"
  ) >"$tmp/client.log" 2>&1 &
  client_pid=$!
  bash "$here/scripts/journey/operator.sh" --pid "$client_pid" --user "$user" --serial "$serial" \
    --code "$code" --shots "$tmp/shots" --screen-tool "$work/$label/build/journey/kpw_screen" --any-box \
    >"$tmp/operator.log" 2>&1 || fail "the journey did not complete (see $tmp/operator.log, $tmp/shots)"
  wait "$client_pid" || true
  client_pid=""
  shopt -s nullglob
  local pdfs=("$tmp/work/TessaronCalibrationCertificates"/*.PDF)
  [ ${#pdfs[@]} = 1 ] || fail "expected one certificate, found ${#pdfs[@]}"
  basename "${pdfs[0]}" >"$out/certificate-name"
  cp "${pdfs[0]}" "$out/certificate.pdf"
  # The page as laid out, without the turned marks (the guest's watermark, the simulated run's mark), whose
  # glyphs would land between its lines; and every text in drawing order, the marks included.
  pdftotext -layout -nodiag "${pdfs[0]}" "$out/certificate.txt"
  pdftotext -raw "${pdfs[0]}" "$out/certificate-raw.txt"
  cp -r "$tmp/requests" "$out/requests"
  # shellcheck disable=SC2034 # read by the exit trap: the run's folder goes, what was captured stays in $out
  ok=1
}

# Texts that differ from run to run, whatever the revision: the account's user name and one-time code, the
# service's port, dates and times.
normalise_values() {
  local values=$1
  local user code port
  user=$(kpw_service_value "$values" user)
  code=$(kpw_service_value "$values" code)
  port=$(kpw_service_value "$values" port)
  php -r '
    [, $user, $code, $port] = $argv;
    $t = stream_get_contents(STDIN);
    if ($code !== "tavu") $t = str_replace($code, "<CODE>", $t);
    if ($user !== "tavu") $t = str_replace($user, "<USER>", $t);
    $t = str_replace("127.0.0.1:$port", "127.0.0.1:<PORT>", $t);
    $t = preg_replace("/\b\d{4}-\d\d-\d\d([T ]\d\d:\d\d(:\d\d(\.\d+)?)?([+-]\d\d:?\d\d|Z)?)?\b/", "<DATE>", $t);
    $t = preg_replace("/\b\d\d[\/.]\d\d[\/.]\d{4}\b/", "<DATE>", $t);
    $t = preg_replace("/\b\d{8}_\d{6}\b/", "<DATE>", $t);
    $t = preg_replace("/\b\d\d:\d\d(:\d\d)?\b/", "<TIME>", $t);
    echo $t;
  ' "$user" "$code" "$port"
}

# What changed on purpose in the certificate between 3cf6649 and the console run's change: a simulated run's
# certificate carries the turned mark "Simulated probe: not a calibration" on each page, and a framed cell's
# text keeps a margin from its frame, so that the results table's headings wrap otherwise ("N° découpe" on
# two lines, "Measured Volume (ml)" on three).
# normalise_text: the laid-out page (marks left out), line for line with spaces run together, but the
# headings between the test result's line and the table's first row compared as the words they hold, sorted.
normalise_text() {
  normalise_values "$1" | php -r '
    $out = [];
    $heading = null;
    foreach (explode("\n", stream_get_contents(STDIN)) as $line) {
      $line = trim(preg_replace("/\s+/u", " ", $line));
      if ($line === "") continue;
      if ($heading !== null) {
        if (preg_match("/^1 \d/", $line) !== 1) {
          array_push($heading, ...explode(" ", $line));
          continue;
        }
        sort($heading);
        $out[] = "[headings] " . implode(" ", $heading);
        $heading = null;
      }
      $out[] = $line;
      if (preg_match("/^(Test result|Résultat du test):/u", $line) === 1) $heading = [];
    }
    if ($heading !== null) $out[] = "[headings, no table after them] " . implode(" ", $heading);
    echo implode("\n", $out), "\n";
  '
}

# normalise_glyphs: every text of each page in drawing order, blanks left out (so the wrapping of a heading
# does not count), one line a page, the simulated run's mark taken out.
normalise_glyphs() {
  normalise_values "$1" | php -r '
    foreach (explode("\f", stream_get_contents(STDIN)) as $n => $page) {
      $glyphs = preg_replace("/\s+/u", "", $page);
      $glyphs = str_replace(["Simulatedprobe:notacalibration", "Sondesimulée:pasunecalibration"], "", $glyphs);
      if ($glyphs !== "") echo "page ", $n + 1, ": ", $glyphs, "\n";
    }
  '
}

# The pages that carry the simulated run's mark.
marked_pages() {
  php -r '
    $n = 0;
    foreach (explode("\f", stream_get_contents(STDIN)) as $page) {
      $glyphs = preg_replace("/\s+/u", "", $page);
      if (str_contains($glyphs, "Simulatedprobe:notacalibration") || str_contains($glyphs, "Sondesimulée:pasunecalibration")) $n++;
    }
    echo $n;
  '
}

# A request: user, code and port as above; the Content-Length a body of the same shape has.
normalise_request() {
  normalise_values "$1" | php -r '
    $t = stream_get_contents(STDIN);
    $parts = explode("\r\n\r\n", $t, 2);
    $body = $parts[1] ?? "";
    $head = preg_replace("/^Content-Length: \d+\r$/mi", "Content-Length: " . strlen($body) . "\r", $parts[0]);
    echo $head, "\r\n\r\n", $body;
  '
}

status=0
[ $compare_only = 1 ] || build before "$before" || exit 1
[ $compare_only = 1 ] || build after "$after" || exit 1

for label in before after; do
  [ $compare_only = 0 ] || break
  echo "$label: ${#cases[@]} journeys, $jobs at a time"
  running=0
  for name in "${cases[@]}"; do
    (run_case "$label" "$name") >"$work/$label/$name.log" 2>&1 &
    running=$((running + 1))
    if [ "$running" -ge "$jobs" ]; then
      wait -n || true
      running=$((running - 1))
    fi
  done
  wait || true
done

rm -rf "$work/diff"
mkdir -p "$work/diff"
identical=() differing=() missing=()
for name in "${cases[@]}"; do
  a="$work/before/out/$name" b="$work/after/out/$name"
  if [ ! -f "$a/certificate.txt" ] || [ ! -f "$b/certificate.txt" ]; then
    missing+=("$name")
    cat "$work/before/$name.log" "$work/after/$name.log" 2>/dev/null | grep '^FAIL' || true
    continue
  fi
  same=1
  diff -u <(normalise_text "$a/values" <"$a/certificate.txt") <(normalise_text "$b/values" <"$b/certificate.txt") \
    >"$work/diff/$name.certificate.diff" || same=0
  diff -u <(normalise_glyphs "$a/values" <"$a/certificate-raw.txt") \
    <(normalise_glyphs "$b/values" <"$b/certificate-raw.txt") >>"$work/diff/$name.certificate.diff" || same=0
  # The requests one after another, each as it came, then normalised.
  {
    diff -u <(cd "$a/requests" && ls) <(cd "$b/requests" && ls) || true
    for file in "$a/requests"/*.http; do
      f=$(basename "$file")
      [ -f "$b/requests/$f" ] || continue
      cmp -s <(normalise_request "$a/values" <"$file") <(normalise_request "$b/values" <"$b/requests/$f") ||
        diff -u --label "before/$f" --label "after/$f" <(normalise_request "$a/values" <"$file" | tr '>' '\n') \
          <(normalise_request "$b/values" <"$b/requests/$f" | tr '>' '\n') || true
    done
  } >"$work/diff/$name.requests.diff"
  [ ! -s "$work/diff/$name.requests.diff" ] || same=0
  [ -s "$work/diff/$name.certificate.diff" ] || rm -f "$work/diff/$name.certificate.diff"
  [ -s "$work/diff/$name.requests.diff" ] || rm -f "$work/diff/$name.requests.diff"
  n=$(find "$b/requests" -name '*.http' | wc -l)
  marks="simulated mark on $(marked_pages <"$a/certificate-raw.txt") -> $(marked_pages <"$b/certificate-raw.txt") pages"
  if [ $same = 1 ]; then
    identical+=("$name")
    printf 'identical  %-29s certificate text, %2d requests; %s\n' "$name" "$n" "$marks"
  else
    differing+=("$name")
    printf 'DIFFERENT  %-29s %s; see %s/diff/%s.*.diff\n' "$name" "$marks" "$work" "$name"
  fi
done
echo "identical: ${#identical[@]} of ${#cases[@]} cases; different: ${#differing[@]}; not run through: ${#missing[@]}"
[ ${#missing[@]} = 0 ] || { echo "not run through: ${missing[*]} (logs in $work/{before,after}/CASE.log)"; status=1; }
[ ${#differing[@]} = 0 ] || status=1
exit $status
