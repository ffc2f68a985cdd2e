#!/usr/bin/env bash
# Runs one program of the Windows build under Wine; ctest's launcher for every Windows test:
#   wine_run.sh --build <build-dir> <program.exe> [arguments...]
# Each run gets a prefix of its own, copied (hard links) from one made once per build folder, so runs side by
# side share no wineserver, no registry and no Documents folder (that one is the test's HOME/Documents, as
# on Linux); a private X server, which Wine needs even for Qt's offscreen platform; and the host bridge, by
# which a test reaches what stays a Linux process (the reference service, the PDF tools).
# KPW_WINE_CLOCK="YYYY-MM-DD hh:mm:ss" stops the program's wall clock at that moment (as UTC), as
# scripts/windows/screenshots.sh wants it for its pictures; Wine's own processes keep the running clock.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)

[ "${1:-}" = --build ] || { echo "usage: $0 --build <build-dir> <program> [arguments...]" >&2; exit 2; }
build=$(cd "$2" && pwd)
shift 2
program=$1
shift

source "$here/../../scripts/journey/lib.sh"
source "$here/lib.sh"
kpw_wine_runtime_path "$build"
kpw_wine_setup "$build"

run=$(mktemp -d "$build/wine/run.XXXXXX")
bridge_pid=
cleanup() {
  kpw_wine_end
  [ -z "$bridge_pid" ] || kill -- "-$bridge_pid" 2>/dev/null || true
  kpw_stop_xvfb
  rm -rf "$run"
}
trap cleanup EXIT
trap "exit 143" TERM INT

# The test's own home folder, which the test registration puts in the build folder; any other (the user's)
# is left alone and the prefix keeps a Documents folder of its own.
documents=
case "${HOME:-}" in
  "$build"/*) documents=$HOME/Documents ;;
esac
kpw_wine_prefix "$run" "$documents"
# A test shows and closes many windows; none of them is photographed from the X server.
kpw_wine_unmanaged_windows
kpw_start_xvfb "$run/x"

# The bridge runs in a process group of its own, so that what it started ends with it.
if command -v php >/dev/null; then
  export KPW_HOST_BRIDGE_TOKEN
  KPW_HOST_BRIDGE_TOKEN=$(head -c 16 /dev/urandom | od -An -tx1 | tr -d ' \n')
  setsid php "$here/host_bridge.php" >"$run/bridge.address" 2>"$run/bridge.log" &
  bridge_pid=$!
  for _ in $(seq 100); do
    [ -s "$run/bridge.address" ] && break
    sleep 0.05
  done
  export KPW_HOST_BRIDGE
  KPW_HOST_BRIDGE=$(head -n1 "$run/bridge.address")
fi

# A QtTest program writes its log to the debugger, not to a pipe, when no console is attached (as under
# Wine): it writes to a file instead, shown when it ends.
arguments=("$@")
log=
if grep -qa 'Qt6Test\.dll' "$program"; then
  log=$run/test.log
  arguments=(-o "$log,txt" "$@")
fi
clock_env=()
if [ -n "${KPW_WINE_CLOCK:-}" ]; then
  mapfile -t clock_env < <(kpw_wine_stopped_clock "$here/../.." "$build" "$KPW_WINE_CLOCK")
  [ ${#clock_env[@]} -gt 0 ] || exit 1
  kpw_wine_boot
fi
status=0
env "${clock_env[@]}" wine "$program" "${arguments[@]}" || status=$?
[ -z "$log" ] || cat "$log" 2>/dev/null || true
exit "$status"
