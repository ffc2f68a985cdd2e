#!/usr/bin/env bash
# Sets up the machine, checks the formatting, builds, lints with clang-tidy and runs every test with ctest:
# once in the normal build, once in a build with AddressSanitizer and UndefinedBehaviorSanitizer (skip the
# second with --no-sanitizers), and, when the Windows toolchain is there (scripts/setup-windows.sh), once in
# the 32-bit Windows build under Wine (skip it with --no-windows). --no-lint skips the clang-tidy run.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
sanitizers=1
windows=1
lint=1
for arg in "$@"; do
  case "$arg" in
    --no-sanitizers) sanitizers=0 ;;
    --no-windows) windows=0 ;;
    --no-lint) lint=0 ;;
    *) echo "usage: $0 [--no-sanitizers] [--no-windows] [--no-lint]" >&2; exit 2 ;;
  esac
done

bash "$here/scripts/setup.sh"
jobs=$(nproc)

# The tests mostly wait on timers, peers and the probe's frames (on 2 cores the normal suite keeps them
# less than a fifth busy), so the lint and the Windows build run beside a suite, at a low priority that
# leaves the tests' timing as it is. Their output is shown when they end.
background_pid=""
background_log=""
trap '[ -z "$background_pid" ] || kill "$background_pid" 2>/dev/null || true' EXIT
in_background() { # LOG COMMAND...
  background_log=$1
  shift
  nice -n 15 "$@" >"$background_log" 2>&1 &
  background_pid=$!
}
# Waits for the background job, shows its output and returns its status.
background_done() {
  local status=0
  wait "$background_pid" || status=$?
  background_pid=""
  cat "$background_log"
  return "$status"
}
# Runs a suite, then waits for the background job; fails when either failed, after both have ended.
suite_beside_background() { # BUILD-DIR CTEST-ARGS...
  local dir=$1 suite=0 other=0
  shift
  (cd "$dir" && ctest --output-on-failure --parallel "$jobs" "$@") || suite=$?
  if [ "$suite" != 0 ] && [ "$dir" = "$here/build-sanitize" ]; then rerun_tracer_crashes "$dir" && suite=0; fi
  if [ -n "$background_pid" ]; then background_done || other=$?; fi
  [ "$suite" = 0 ] && [ "$other" = 0 ]
}
# The leak check stops every thread of a test at its exit. When one of Qt's pooled painting threads is just
# ending then, the check's own tracer can crash ("Tracer caught signal"; a known fault of the sanitizer
# runtime) after every test function passed. Only when that is all that failed in each failed suite are those
# suites run once more, and that run decides; any finding or other failure stands.
rerun_tracer_crashes() { # BUILD-DIR
  local dir=$1 name output failed=""
  local log="$dir/Testing/Temporary/LastTest.log" list="$dir/Testing/Temporary/LastTestsFailed.log"
  [ -f "$list" ] && [ -f "$log" ] || return 1
  for name in $(cut -d: -f2 "$list"); do
    output=$(awk -v start="Testing: $name" -v end="\"$name\" end time" \
      'index($0, start) && substr($0, length($0) - length(start) + 1) == start {p = 1} p; index($0, end) == 1 {p = 0}' "$log")
    grep -q 'Tracer caught signal' <<<"$output" || return 1
    grep -q 'LeakSanitizer has encountered a fatal error' <<<"$output" || return 1
    grep -qE '^Totals: [0-9]+ passed, 0 failed' <<<"$output" || return 1
    ! grep -qE 'ERROR: (AddressSanitizer|LeakSanitizer: detected)|runtime error:|^FAIL!' <<<"$output" || return 1
    failed="$failed $name"
  done
  [ -n "$failed" ] || return 1
  echo "The leak check's tracer crashed at exit in:$failed (every test function had passed); once more:"
  (cd "$dir" && ctest --output-on-failure --rerun-failed)
}

# Formatting needs no build and fails in seconds.
bash "$here/scripts/format.sh" --check

qt_mingw=${KPW_QT_MINGW_PREFIX:-/opt/qt6-mingw-i686}
if [ "$windows" = 1 ] && { [ ! -f "$qt_mingw/lib/cmake/Qt6/qt.toolchain.cmake" ] || ! command -v wine >/dev/null ||
  ! command -v makensis >/dev/null; }; then
  echo "Windows suite: skipped, no Windows toolchain (bash scripts/setup-windows.sh sets it up)"
  windows=0
fi
# Setup.exe is built by the test that the journeys start from (windows_setup_exe).
windows_build=(bash "$here/scripts/build-windows.sh" --no-installer "$here/build-win32")

start=$(date +%s)
bash "$here/scripts/build.sh" "$here/build"
if [ "$lint" = 1 ]; then
  # After the build: clang-tidy reads its compile commands and the headers Qt's generators wrote.
  in_background "$here/build/tidy-run.log" bash "$here/scripts/tidy.sh" "$here/build" "$jobs"
fi
suite_beside_background "$here/build" --timeout 600
echo "Normal suite: $(( $(date +%s) - start )) s"

windows_start=""
if [ "$sanitizers" = 1 ]; then
  start=$(date +%s)
  # Benchmarks are not part of the sanitized suite; leaks are reported too.
  bash "$here/scripts/build.sh" "$here/build-sanitize" -DKPW_SANITIZE=ON -DKPW_BUILD_BENCH=OFF
  if [ "$windows" = 1 ]; then
    windows_start=$(date +%s)
    mkdir -p "$here/build-win32"
    in_background "$here/build-win32/build-output.log" "${windows_build[@]}"
  fi
  ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 \
    LSAN_OPTIONS=suppressions="$here/tests/lsan.supp" \
    UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    suite_beside_background "$here/build-sanitize" --timeout 900
  echo "Sanitizer suite: $(( $(date +%s) - start )) s (the Windows build beside it)"
fi

if [ "$windows" = 1 ]; then
  if [ -z "$windows_start" ]; then
    windows_start=$(date +%s)
    "${windows_build[@]}"
  fi
  # Every test runs under Wine in a prefix of its own (tests/wine/wine_run.sh).
  (cd "$here/build-win32" && ctest --output-on-failure --parallel "$jobs" --timeout 900)
  echo "Windows suite: $(( $(date +%s) - windows_start )) s (from the start of its build)"
fi
