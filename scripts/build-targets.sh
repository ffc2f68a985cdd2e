#!/usr/bin/env bash
# Configures a build tree as scripts/build.sh does and builds only the given targets, on one progress line;
# the build's own output goes to <build-dir>/build-targets.log and is shown only when the build fails.
#   scripts/build-targets.sh <build-dir> <target>...
# KPW_JOBS: parallel jobs (default: the number of processors).
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
[ $# -ge 2 ] || { echo "usage: $0 <build-dir> <target>..." >&2; exit 2; }
dir=$1
shift
jobs=${KPW_JOBS:-$(nproc)}
werror=${KPW_WERROR:-OFF}
if [ "${CI:-}" = "true" ]; then werror=ON; fi
mkdir -p "$dir"
log="$dir/build-targets.log"

if ! cmake -S "$here" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKPW_WERROR=$werror >"$log" 2>&1; then
  cat "$log" >&2
  echo "Configuring $dir failed (the output above is in $log)." >&2
  exit 1
fi

# Ninja starts every line of progress with [done/total]; one line on the terminal shows the latest.
progress() {
  local line done_steps=0 total=0
  while IFS= read -r line; do
    printf '%s\n' "$line" >>"$log"
    if [ "$line" = "ninja: no work to do." ]; then
      total=0
    elif [[ $line =~ ^\[([0-9]+)/([0-9]+)\] ]]; then
      # A step that runs on the console (CMake checking or regenerating its files) is announced before any
      # step has finished, with a total that only counts that check: it is no progress to show.
      [ "${BASH_REMATCH[1]}" = 0 ] && continue
      done_steps=${BASH_REMATCH[1]} total=${BASH_REMATCH[2]}
      [ -t 1 ] && printf '\r\033[KBuilding: %d of %d steps done' "$done_steps" "$total"
    fi
  done
  if [ "$total" = 0 ]; then
    [ -t 1 ] && printf '\r\033[K'
    echo "Building: up to date"
  elif [ -t 1 ]; then
    printf '\n'
  else
    echo "Building: $done_steps of $total steps done"
  fi
}

set +e
NINJA_STATUS="[%f/%t] " cmake --build "$dir" --parallel "$jobs" --target "$@" 2>&1 | progress
status=${PIPESTATUS[0]}
set -e
if [ "$status" != 0 ]; then
  grep -v '^\[[0-9]*/[0-9]*\]' "$log" | tail -n 40 >&2
  echo "The build failed; its whole output is in $log." >&2
  exit "$status"
fi
