#!/usr/bin/env bash
# Runs one program of the Windows build under Wine; ctest's launcher for every Windows test:
#   wine_run.sh --build <build-dir> <program.exe> [arguments...]
# Each run gets a prefix of its own, copied (hard links) from one made once per build folder, so runs side by
# side share no wineserver, no registry and no Documents folder (that one is the test's HOME/Documents, as
# on Linux); a private X server, which Wine needs even for Qt's offscreen platform; and the host bridge, by
# which a test reaches what stays a Linux process (the reference service, the PDF tools).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)

[ "${1:-}" = --build ] || { echo "usage: $0 --build <build-dir> <program> [arguments...]" >&2; exit 2; }
build=$(cd "$2" && pwd)
shift 2
program=$1
shift

export WINEARCH=win32 WINEDEBUG=${WINEDEBUG:--all}
# No desktop menus, no .NET or HTML engine installers on first start.
export WINEDLLOVERRIDES="winemenubuilder.exe=d;mscoree=d;mshtml=d"
wine_dir=$build/wine
mkdir -p "$wine_dir"

# Z:\ is the Linux root in every prefix.
windows_path() { printf 'Z:%s' "${1//\//\\}"; }
WINEPATH=
while IFS= read -r dir; do
  [ -n "$dir" ] && WINEPATH+="${WINEPATH:+;}$(windows_path "$dir")"
done <"$wine_dir/runtime-dirs.txt"
export WINEPATH

source "$here/../../scripts/journey/lib.sh"

template=$wine_dir/template
make_template() {
  rm -rf "$template" "$template.new"
  kpw_start_xvfb "$wine_dir/template-x"
  WINEPREFIX=$template.new wineboot --init >"$wine_dir/template.log" 2>&1
  WINEPREFIX=$template.new wineserver --wait
  kpw_stop_xvfb
  rm -rf "$wine_dir/template-x"
  # Wine links the user's folders to the Linux home; here each run links Documents itself.
  local user_dir
  for user_dir in "$template.new"/drive_c/users/*/; do
    local entry
    for entry in "$user_dir"*; do
      if [ -L "$entry" ]; then
        rm "$entry"
        mkdir "$entry"
      fi
    done
  done
  mv "$template.new" "$template"
}
(
  flock 9
  [ -f "$template/system.reg" ] || make_template
) 9>"$wine_dir/template.lock"

run=$(mktemp -d "$wine_dir/run.XXXXXX")
export WINEPREFIX=$run/prefix
bridge_pid=
cleanup() {
  WINEPREFIX=$run/prefix wineserver --kill 2>/dev/null || true
  [ -z "$bridge_pid" ] || kill -- "-$bridge_pid" 2>/dev/null || true
  kpw_stop_xvfb
  rm -rf "$run"
}
trap cleanup EXIT

cp -al "$template" "$WINEPREFIX"
# The registry is rewritten as the prefix is used: real copies, so that the template never changes.
cp --remove-destination "$template"/*.reg "$WINEPREFIX"/
if [ -n "${HOME:-}" ] && [ "$HOME" != / ]; then
  mkdir -p "$HOME/Documents"
  for documents in "$WINEPREFIX"/drive_c/users/*/Documents; do
    [ "$(basename "$(dirname "$documents")")" = Public ] && continue
    rmdir "$documents" 2>/dev/null && ln -s "$HOME/Documents" "$documents"
  done
fi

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
status=0
wine "$program" "${arguments[@]}" || status=$?
[ -z "$log" ] || cat "$log" 2>/dev/null || true
exit "$status"
