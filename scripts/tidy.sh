#!/usr/bin/env bash
# Runs clang-tidy (the .clang-tidy at the root) over the project's own sources of a built tree:
#   scripts/tidy.sh <build-dir> [jobs]
# The tree must be built, as the Qt code generators' headers are read; every finding fails the run.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
source "$here/scripts/sources.sh"
build=${1:?usage: $0 <build-dir> [jobs]}
jobs=${2:-$(nproc)}
if [ ! -f "$build/compile_commands.json" ]; then
  echo "$build/compile_commands.json is missing: configure the build first" >&2
  exit 2
fi

# Only the project's files, and only the project's headers among those they include.
folders=$(IFS='|'; echo "${kpw_source_folders[*]}")
root=$(printf '%s' "$here" | sed 's/[].[\\*^$+?(){}|]/\\&/g')
pattern="^$root/($folders)/"
start=$(date +%s)
log="$build/clang-tidy.log"
if ! python3 "$here/scripts/tidy-files.py" "$build" "$jobs" "$pattern" "$log"; then
  # The findings (each with its notes in the log), or the log itself when clang-tidy failed otherwise.
  grep -E ': (warning|error): ' "$log" | sort -u || tail -n 40 "$log"
  echo "clang-tidy found problems (whole output: $log)." >&2
  exit 1
fi
echo "clang-tidy: no findings ($(( $(date +%s) - start )) s with $jobs jobs)"
