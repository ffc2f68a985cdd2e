#!/usr/bin/env bash
# Writes assets/ProgramIcon.ico, the Windows program's icon, from assets/ProgramIcon.svg; run it after
# changing the SVG and commit both.
set -euo pipefail
here=$(cd "$(dirname "$0")/../.." && pwd)
tmp=$(mktemp -d "${TMPDIR:-/tmp}/kpw-icon.XXXXXX")
trap 'rm -rf "$tmp"' EXIT
# shellcheck disable=SC2046
g++ -std=c++17 -O1 -fPIC "$here/scripts/windows/make-icon.cpp" -o "$tmp/make-icon" \
  $(pkg-config --cflags --libs Qt6Gui Qt6Svg)
"$tmp/make-icon" "$here/assets/ProgramIcon.svg" "$here/assets/ProgramIcon.ico"
echo "Wrote assets/ProgramIcon.ico"
