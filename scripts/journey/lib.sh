# Helpers shared by scripts/run.sh and the end-to-end tests; source this file.
#   kpw_start_xvfb DIR [WxH] a private X server (own display number, own cookie, 1280x800 unless given);
#                            sets DISPLAY, XAUTHORITY
#   kpw_stop_xvfb            stops the server started by kpw_start_xvfb
#   kpw_prepare_app DIR EXE LIB HOST   a copy of the client and its probe library (the program loads it from
#                                      its own folder only) with its own deployment.ini aimed at HOST
#   kpw_service_value FILE KEY         the value of a key=value line printed by scripts/service.sh start
#   kpw_journey_cleanup [COMMAND...]   the end-to-end journeys' exit trap
#   kpw_fixed_clock_env TIME           NAME=VALUE lines that stop a program's clock at TIME (see below)

KPW_XVFB_PID=""
# The scripts folder, for the service's admin tool.
KPW_SCRIPTS_DIR=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)

kpw_start_xvfb() {
  local dir=$1 size=${2:-1280x800} n cookie pid
  mkdir -p "$dir"
  export XAUTHORITY="$dir/Xauthority"
  : >"$XAUTHORITY"
  cookie=$(mcookie)
  # A random display number; Xvfb takes its lock atomically and refuses a number in use, so parallel runs
  # simply try another one.
  for _ in $(seq 1 30); do
    n=$((200 + RANDOM % 700))
    [ -e "/tmp/.X$n-lock" ] && continue
    xauth -q -f "$XAUTHORITY" add ":$n" . "$cookie"
    : >"$dir/xvfb.display"
    # -noreset: without it the server resets whenever its last client disconnects (the operator's
    # xdotool polls do, many times a second), and a client that connects during a reset is refused.
    Xvfb ":$n" -screen 0 "${size}x24" -nolisten tcp -noreset -auth "$XAUTHORITY" -displayfd 3 \
      3>"$dir/xvfb.display" >"$dir/xvfb.log" 2>&1 &
    pid=$!
    # Xvfb writes the display number to the descriptor once it accepts clients.
    for _ in $(seq 1 200); do
      [ -s "$dir/xvfb.display" ] && break
      kill -0 "$pid" 2>/dev/null || break
      sleep 0.05
    done
    if [ -s "$dir/xvfb.display" ] && kill -0 "$pid" 2>/dev/null; then
      KPW_XVFB_PID=$pid
      export DISPLAY=":$n"
      return 0
    fi
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  done
  echo "Xvfb did not start; see $dir/xvfb.log" >&2
  return 1
}

# kpw_journey_cleanup [COMMAND...]: stops the client ($client_pid), runs COMMAND (the Wine journey ends its
# prefix there), stops the service of $tmp/service and the X server; removes $tmp after a passed journey
# ($ok = 1), otherwise keeps it and prints the client's output.
kpw_journey_cleanup() {
  if [ -n "${client_pid:-}" ] && kill -0 "$client_pid" 2>/dev/null; then
    kill "$client_pid" 2>/dev/null || true
    wait "$client_pid" 2>/dev/null || true
  fi
  if [ $# -gt 0 ]; then "$@"; fi
  bash "$KPW_SCRIPTS_DIR/service.sh" stop --dir "$tmp/service" >/dev/null 2>&1 || true
  kpw_stop_xvfb
  if [ "${ok:-0}" = 1 ]; then
    rm -rf "$tmp"
  else
    echo "kept for inspection: $tmp"
    [ -f "$tmp/client.log" ] && { echo "--- client output"; cat "$tmp/client.log"; }
  fi
  return 0
}

kpw_stop_xvfb() {
  if [ -n "$KPW_XVFB_PID" ]; then
    kill "$KPW_XVFB_PID" 2>/dev/null || true
    wait "$KPW_XVFB_PID" 2>/dev/null || true
    KPW_XVFB_PID=""
  fi
}

# The client reads deployment.ini beside its executable and resolves its own path through symbolic links,
# so each run gets a real copy of the program. The reference service takes the simulator's runs.
kpw_prepare_app() {
  local dir=$1 exe=$2 lib=$3 host=$4
  mkdir -p "$dir"
  cp "$exe" "$dir/TessaronOnlineCalibration"
  cp "$lib" "$dir/"
  cat >"$dir/deployment.ini" <<EOF
[Service]
Host=$host
AcceptSimulatedRuns=true
[Probe]
Library=$(basename "$lib")
EOF
}

# The environment, one NAME=VALUE a line, that stops a program's wall clock at TIME ("YYYY-MM-DD hh:mm:ss",
# as UTC) through libfaketime; its monotonic clock, and so every timer, keeps running. Nothing, with a
# message, when the library is missing or does not stop the clock.
kpw_fixed_clock_env() {
  local lib candidate
  # The machine's own architecture first: a Windows build machine also holds the i386 library for Wine.
  lib=""
  for candidate in "/usr/lib/$(uname -m)-linux-gnu/faketime/libfaketime.so.1" /usr/lib/*/faketime/libfaketime.so.1; do
    if [ -f "$candidate" ]; then
      lib=$candidate
      break
    fi
  done
  if [ -z "$lib" ]; then
    echo "libfaketime is missing (Debian package faketime; bash scripts/setup.sh installs it)" >&2
    return 0
  fi
  local env=("LD_PRELOAD=$lib" "FAKETIME=$1" "FAKETIME_DONT_FAKE_MONOTONIC=1" "TZ=UTC")
  # A library that does not stop the clock would give pictures that differ from run to run.
  if [ "$(env "${env[@]}" date '+%Y-%m-%d %H:%M:%S' 2>/dev/null)" != "$1" ]; then
    echo "$lib does not stop the clock at $1" >&2
    return 0
  fi
  printf '%s\n' "${env[@]}"
}

kpw_service_value() {
  sed -n "s/^$2=//p" "$1" | head -n 1
}

# kpw_check_history DATABASE HOME CERTIFICATES SERIAL USER: after a failed, an incomplete and a passed run
# and the History window's re-creation of the passed run's certificate and its CSV export. The passed run's
# certificate in CERTIFICATES is the file its "certificate saved" event names, unchanged (as
# kpw_check_certificate_file sees it); the one CSV in HOME holds the history's runs newest first, field for
# field, with those three outcomes and the certificate's volumes; the re-created certificate reads as the
# original but for its mark. Calls the journey's fail on a mismatch.
kpw_check_history() {
  local database=$1 home=$2 certificates=$3 serial=$4 user=$5 csvs original recreated original_lines recreated_lines
  shopt -s nullglob
  # The file name of the passed run's first saved certificate, when its digest is still the one recorded.
  original=$(php -r '
    [, $database, $folder] = $argv;
    $db = new SQLite3($database, SQLITE3_OPEN_READONLY);
    $details = $db->querySingle("SELECT e.details FROM events e JOIN runs r ON r.run_id = e.run_id WHERE " .
      "r.outcome = \"passed\" AND e.kind = \"certificate saved\" ORDER BY e.event_id LIMIT 1");
    if (!$details) exit(1);
    $saved = json_decode($details, true);
    $name = basename(str_replace("\\", "/", $saved["path"]));
    if (hash_file("sha256", "$folder/$name") !== $saved["sha256"]) exit(1);
    echo $name;
  ' "$database" "$certificates") || fail "the passed run's certificate is not the file its history names"
  kpw_check_certificate_file "$certificates/$original" "$serial" "$user"
  csvs=("$home"/calibration-history-*.csv)
  [ ${#csvs[@]} = 1 ] || fail "expected one CSV export in $home, found ${#csvs[@]}"
  php -r '
    [, $csvFile, $database, $serial, $user, $certificate] = $argv;
    function no(string $why): never { fwrite(STDERR, "$why\n"); exit(1); }
    $text = file_get_contents($csvFile);
    if (!str_starts_with($text, "\xEF\xBB\xBF")) no("no byte order mark");
    $in = fopen("php://memory", "r+");
    fwrite($in, substr($text, 3));
    rewind($in);
    $header = fgetcsv($in, null, ",", "\"", "");
    $rows = [];
    $head = null;
    while (($fields = fgetcsv($in, null, ",", "\"", "")) !== false) {
      // The last record quotes the history'"'"'s head when the export was written.
      if ($fields[0] === "#history_head") { $head = $fields; continue; }
      $rows[] = array_combine($header, $fields);
    }
    $db = new SQLite3($database, SQLITE3_OPEN_READONLY);
    if ($head === null) no("the export does not quote the history head");
    $link = $db->querySingle("SELECT link FROM (SELECT chain_seq, link FROM runs UNION ALL SELECT chain_seq, link " .
      "FROM pictures UNION ALL SELECT chain_seq, link FROM events UNION ALL SELECT chain_seq, link FROM " .
      "history_events) WHERE chain_seq = " . intval($head[1]));
    if ($link !== $head[2]) no("the export quotes the head $head[1] $head[2], the history has $link there");
    $runs = [];
    $result = $db->query("SELECT * FROM runs ORDER BY started_utc DESC, rowid DESC");
    while ($run = $result->fetchArray(SQLITE3_ASSOC)) $runs[] = $run;
    if (count($rows) !== 3 || count($runs) !== 3) no(count($rows) . " rows exported of " . count($runs) . " runs");
    if (array_column($rows, "outcome") !== ["passed", "incomplete", "failed"])
      no("outcomes " . implode(", ", array_column($rows, "outcome")));
    foreach ($runs as $i => $run) {
      $row = $rows[$i];
      $same = ["run_id" => "run_id", "probe_serial" => "probe_serial", "user_name" => "user_name",
               "outcome" => "outcome", "frames_arrived" => "frames_arrived"];
      for ($s = 1; $s <= 6; $s++) {
        $same["slice{$s}_expected_ml"] = "s{$s}_expected";
        $same["slice{$s}_measured_ml"] = "s{$s}_measured";
        $same["slice{$s}_minimum_ml"] = "s{$s}_lower";
        $same["slice{$s}_maximum_ml"] = "s{$s}_upper";
        $same["slice{$s}_verdict"] = "s{$s}_verdict";
      }
      foreach ($same as $field => $column)
        if ((string)$row[$field] !== (string)$run[$column]) no("row $i: $field is \"$row[$field]\", the run has \"$run[$column]\"");
      if ($row["probe_serial"] !== $serial || $row["user_name"] !== $user) no("row $i: another probe or user");
      if (!preg_match("/^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d[+-]\d\d:\d\d$/", $row["time"]) ||
          (new DateTime($row["time"]))->getTimestamp() !== (new DateTime($run["started_utc"]))->getTimestamp())
        no("row $i: the time $row[time] is not that of the run, $run[started_utc]");
    }
    if ($rows[1]["frames_arrived"] !== "23") no("the incomplete run has " . $rows[1]["frames_arrived"] . " frames");
    if ($rows[2]["slice3_verdict"] !== "out of range") no("slice 3 of the failed run is " . $rows[2]["slice3_verdict"]);
    // Out of range measured no volume; the code sent for it has a column of its own.
    if ($rows[2]["slice3_measured_ml"] !== "" || $rows[2]["slice3_reported"] !== "9000")
      no("slice 3 of the failed run is exported as " . $rows[2]["slice3_measured_ml"] . " / " . $rows[2]["slice3_reported"]);
    if ($rows[0]["report_state"] !== "delivered") no("the report of the passed run is " . $rows[0]["report_state"]);
    for ($s = 1; $s <= 6; $s++)
      if (!preg_match("/\b" . $rows[0]["slice{$s}_measured_ml"] . "\b/", $certificate)) no("slice $s is not on the certificate");
  ' "${csvs[0]}" "$database" "$serial" "$user" "$KPW_PDF_TEXT" || fail "the CSV export does not match the history"

  recreated=("$certificates"/*_RECREATED.PDF)
  [ ${#recreated[@]} = 1 ] || fail "expected one re-created certificate, found ${#recreated[@]}"
  # Line by line, spaces run together: the mark stands alone or beside another text of its line.
  original_lines=$(kpw_pdf_lines "$KPW_PDF")
  recreated_lines=$(kpw_pdf_lines "${recreated[0]}")
  [ "$(grep -cE 'Re-created on [0-9]{4}-[0-9]{2}-[0-9]{2}' <<<"$recreated_lines")" = 1 ] ||
    fail "the re-created certificate does not carry its mark once"
  recreated_lines=$(sed -E 's/ ?Re-created on [0-9]{4}-[0-9]{2}-[0-9]{2} ?//' <<<"$recreated_lines" | grep -v '^$')
  diff <(echo "$original_lines") <(echo "$recreated_lines") >&2 ||
    fail "the re-created certificate does not read as the original"
}

# The text of a PDF, one line a line, spaces run together, no empty lines.
kpw_pdf_lines() {
  pdftotext -layout "$1" - | tr -s ' \f' ' ' | sed -E 's/^ //; s/ $//' | grep -v '^$'
}

# kpw_check_certificate FOLDER SERIAL USER: the journey's one certificate in FOLDER, as
# kpw_check_certificate_file checks it.
kpw_check_certificate() {
  local pdfs
  shopt -s nullglob
  pdfs=("$1"/*.PDF)
  [ ${#pdfs[@]} = 1 ] || fail "expected one certificate, found ${#pdfs[@]}"
  kpw_check_certificate_file "${pdfs[0]}" "$2" "$3"
}

# kpw_check_certificate_file PDF SERIAL USER: a certificate named after the serial number and the time, passed,
# naming the probe, with the guest watermark exactly when USER is the guest. Sets KPW_PDF and KPW_PDF_TEXT;
# calls the journey's fail on a mismatch.
kpw_check_certificate_file() {
  local serial=$2 user=$3 glyphs
  KPW_PDF=$1
  [[ "$(basename "$KPW_PDF")" =~ ^Certificate_SN=${serial}_TIME=[0-9]{8}_[0-9]{6}\.PDF$ ]] ||
    fail "unexpected certificate name $(basename "$KPW_PDF")"
  pdfinfo "$KPW_PDF" | grep -q '^Pages:' || fail "pdfinfo cannot read $KPW_PDF"
  KPW_PDF_TEXT=$(pdftotext -layout "$KPW_PDF" -)
  grep -q "Test result: Passed" <<<"$KPW_PDF_TEXT" || fail "the certificate does not say the test passed"
  grep -q "Probe Serial Number: $serial" <<<"$KPW_PDF_TEXT" || fail "the certificate does not name probe $serial"
  # The guest watermark runs diagonally: one glyph per line, drawn last on page 1.
  glyphs=$(pdftotext -raw -l 1 "$KPW_PDF" - | tr -d ' \n\f')
  if [ "$user" = tavu ]; then
    [[ "$glyphs" == *Notavalidcertificate* ]] || fail "the guest certificate lacks its watermark"
  else
    [[ "$glyphs" != *Notavalidcertificate* ]] || fail "a normal certificate carries the guest watermark"
  fi
}

# kpw_check_service SERVICE_DIR USER SERIAL CODE CERTIFICATE_TEXT: what the reference service received. A
# guest asks for the firmware version only; a normal session reports once, with the volumes the certificate
# shows, and uses up its code. Calls the journey's fail on a mismatch.
kpw_check_service() {
  local dir=$1 user=$2 serial=$3 code=$4 text=$5 calls calibrations operations want used
  calls=$(bash "$KPW_SCRIPTS_DIR/service.sh" admin --dir "$dir" calls)
  calibrations=$(bash "$KPW_SCRIPTS_DIR/service.sh" admin --dir "$dir" calibrations)
  operations=$(php -r '$c = json_decode($argv[1], true); echo implode(" ", array_column($c, "operation"));' "$calls")
  if [ "$user" = tavu ]; then
    [ "$operations" = "getFirmware" ] || fail "a guest session sent more than getFirmware: $operations"
    php -r 'exit(json_decode($argv[1], true)[0]["arguments"] === ["tavu"] ? 0 : 1);' "$calls" ||
      fail "getFirmware was not asked for the guest user"
    [ "$(php -r 'echo count(json_decode($argv[1], true));' "$calibrations")" = 0 ] ||
      fail "a guest calibration reached the service"
    return 0
  fi
  want="login getFirmware setUsedcode getAddress getCityzip getCountry getFacility getEmail setUsedcode calibration"
  [ "$operations" = "$want" ] || fail "the service received: $operations"
  php -r '
    $c = json_decode($argv[1], true);
    if (count($c) !== 1) { fwrite(STDERR, "calibrations: " . count($c) . "\n"); exit(1); }
    $r = $c[0];
    if ($r["username"] !== $argv[2] || (string)$r["probe_id"] !== $argv[3]) { fwrite(STDERR, json_encode($r)); exit(1); }
    // The volumes the certificate shows as measured are the ones reported.
    for ($i = 0; $i < 6; $i++) if (strpos($argv[4], (string)$r["result$i"]) === false) { fwrite(STDERR, "result$i\n"); exit(1); }
  ' "$calibrations" "$user" "$serial" "$text" || fail "the calibration record does not match: $calibrations"
  used=$(bash "$KPW_SCRIPTS_DIR/service.sh" admin --dir "$dir" codes "$user")
  php -r '
    foreach (json_decode($argv[1], true) as $c) if ($c["code"] === $argv[2]) exit(empty($c["used_at"]) ? 1 : 0);
    exit(1);' "$used" "$code" || fail "the one-time code was not used up: $used"
}
