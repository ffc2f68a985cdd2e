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

# Formatting needs no build and fails in seconds.
bash "$here/scripts/format.sh" --check

start=$(date +%s)
bash "$here/scripts/build.sh" "$here/build"
if [ "$lint" = 1 ]; then
  # After the build: clang-tidy reads its compile commands and the headers Qt's generators wrote.
  bash "$here/scripts/tidy.sh" "$here/build" "$jobs"
fi
(cd "$here/build" && ctest --output-on-failure --parallel "$jobs" --timeout 600)
echo "Normal suite: $(( $(date +%s) - start )) s"

if [ "$sanitizers" = 1 ]; then
  start=$(date +%s)
  # Benchmarks are not part of the sanitized suite; leaks are reported too.
  bash "$here/scripts/build.sh" "$here/build-sanitize" -DKPW_SANITIZE=ON -DKPW_BUILD_BENCH=OFF
  (cd "$here/build-sanitize" &&
    ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 \
    LSAN_OPTIONS=suppressions="$here/tests/lsan.supp" \
    UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    ctest --output-on-failure --parallel "$jobs" --timeout 900)
  echo "Sanitizer suite: $(( $(date +%s) - start )) s"
fi

qt_mingw=${KPW_QT_MINGW_PREFIX:-/opt/qt6-mingw-i686}
if [ "$windows" = 1 ] && [ -f "$qt_mingw/lib/cmake/Qt6/qt.toolchain.cmake" ] && command -v wine >/dev/null &&
  command -v makensis >/dev/null; then
  start=$(date +%s)
  # Setup.exe is built by the test that the journeys start from (windows_setup_exe).
  bash "$here/scripts/build-windows.sh" --no-installer "$here/build-win32"
  # Every test runs under Wine in a prefix of its own (tests/wine/wine_run.sh).
  (cd "$here/build-win32" && ctest --output-on-failure --parallel "$jobs" --timeout 900)
  echo "Windows suite: $(( $(date +%s) - start )) s"
elif [ "$windows" = 1 ]; then
  echo "Windows suite: skipped, no Windows toolchain (bash scripts/setup-windows.sh sets it up)"
fi
