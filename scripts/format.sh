#!/usr/bin/env bash
# Formats the project's C++ sources with the .clang-format at the root: scripts/format.sh [--check]
# --check changes nothing: it shows every difference and fails when there is one.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
source "$here/scripts/sources.sh"
check=0
case "${1:-}" in
  --check) check=1 ;;
  "") ;;
  *) echo "usage: $0 [--check]" >&2; exit 2 ;;
esac

mapfile -t files < <(kpw_source_files "$here")
if [ "$check" = 1 ]; then
  if ! clang-format --dry-run --Werror "${files[@]}"; then
    echo "Formatting differs from .clang-format: run scripts/format.sh (or the format target)." >&2
    exit 1
  fi
  echo "Formatting: ${#files[@]} files as .clang-format wants them"
else
  clang-format -i "${files[@]}"
fi
