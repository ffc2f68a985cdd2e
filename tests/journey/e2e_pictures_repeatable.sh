#!/usr/bin/env bash
# The pictures of docs/ drawn twice with the clock stopped (as scripts/screenshots.sh draws them) are the
# same files, byte for byte: a refresh with no screen changed leaves docs/ as it was.
#   e2e_pictures_repeatable.sh --source DIR PROGRAM:FUNCTION...
set -euo pipefail
[ "${1:-}" = "--source" ] || { echo "usage: $0 --source DIR PROGRAM:FUNCTION..." >&2; exit 2; }
source_dir=$2
shift 2
# shellcheck source=../../scripts/journey/lib.sh
source "$source_dir/scripts/journey/lib.sh"
mapfile -t clock_env < <(kpw_fixed_clock_env "2026-09-14 10:15:00")
[ ${#clock_env[@]} -gt 0 ] || exit 1

work=$(mktemp -d "${TMPDIR:-/tmp}/kpw-pictures.XXXXXX")
trap 'rm -rf "$work"' EXIT
for round in 1 2; do
  mkdir -p "$work/$round"
  for drawing in "$@"; do
    program=${drawing%%:*} function=${drawing#*:}
    home="$work/home-$round-$(basename "$program")"
    mkdir -p "$home"
    if ! env "${clock_env[@]}" HOME="$home" QT_QPA_PLATFORM=offscreen KPW_SCREENSHOT_DIR="$work/$round" \
      "$program" "$function" >"$work/log" 2>&1; then
      cat "$work/log"
      echo "$(basename "$program") $function failed" >&2
      exit 1
    fi
  done
done

shopt -s nullglob
pictures=("$work/1"/*.png)
[ ${#pictures[@]} -gt 0 ] || { echo "no picture was drawn" >&2; exit 1; }
status=0
for picture in "${pictures[@]}"; do
  name=$(basename "$picture")
  if ! cmp -s "$picture" "$work/2/$name"; then
    echo "drawn twice, $name differs" >&2
    status=1
  fi
done
[ $status = 0 ] && echo "${#pictures[@]} pictures, each the same file when drawn again"
exit $status
