#!/usr/bin/env bash
# The pictures of docs/ drawn twice with the clock stopped (as scripts/screenshots.sh draws them) are the
# same files, byte for byte: a refresh with no screen changed leaves docs/ as it was.
#   e2e_pictures_repeatable.sh --source DIR [--wine BUILD] PROGRAM:FUNCTION...
# --wine: the programs are the Windows edition's of BUILD, run under Wine with the program's clock stopped as
# scripts/windows/screenshots.sh stops it for docs/windows/.
set -euo pipefail
[ "${1:-}" = "--source" ] || { echo "usage: $0 --source DIR [--wine BUILD] PROGRAM:FUNCTION..." >&2; exit 2; }
source_dir=$2
shift 2
wine_build=""
if [ "${1:-}" = "--wine" ]; then
  wine_build=$(cd "$2" && pwd)
  shift 2
fi
clock="2026-09-14 10:15:00"
# shellcheck source=../../scripts/journey/lib.sh
source "$source_dir/scripts/journey/lib.sh"
if [ -z "$wine_build" ]; then
  mapfile -t clock_env < <(kpw_fixed_clock_env "$clock")
  [ ${#clock_env[@]} -gt 0 ] || exit 1
else
  # shellcheck source=../wine/lib.sh
  source "$source_dir/tests/wine/lib.sh"
  mkdir -p "$wine_build/wine"
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/kpw-pictures.XXXXXX")
homes=$work
# Under Wine a home in the build folder becomes the Windows user's Documents folder (tests/wine/wine_run.sh).
[ -z "$wine_build" ] || homes=$(mktemp -d "$wine_build/wine/pictures.XXXXXX")
trap 'rm -rf "$work" "$homes"' EXIT
for round in 1 2; do
  mkdir -p "$work/$round"
  for drawing in "$@"; do
    program=${drawing%%:*} function=${drawing#*:}
    home="$homes/home-$round-$(basename "$program")"
    mkdir -p "$home"
    status=0
    if [ -z "$wine_build" ]; then
      env "${clock_env[@]}" HOME="$home" QT_QPA_PLATFORM=offscreen KPW_SCREENSHOT_DIR="$work/$round" \
        "$program" "$function" >"$work/log" 2>&1 || status=$?
    else
      HOME="$home" QT_QPA_PLATFORM=offscreen KPW_WINE_CLOCK="$clock" \
        KPW_SCREENSHOT_DIR="$(kpw_windows_path "$work/$round")" \
        bash "$source_dir/tests/wine/wine_run.sh" --build "$wine_build" "$program" "$function" >"$work/log" 2>&1 ||
        status=$?
    fi
    if [ "$status" != 0 ]; then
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
