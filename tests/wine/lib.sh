# Wine helpers of the Windows edition's tests; source this file (with scripts/journey/lib.sh).
#   kpw_wine_setup BUILD          Wine's settings, and the template prefix of the build folder, made once
#   kpw_wine_prefix DIR [DOCS]    a prefix of its own in DIR/prefix, copied from the template; exports
#                                 WINEPREFIX; DOCS, when given, becomes the Windows user's Documents folder
#   kpw_wine_unmanaged_windows    the prefix's windows are not handed to an X window manager (see below)
#   kpw_wine_end                  ends every Windows process of that prefix
#   kpw_wine_runtime_path BUILD   exports WINEPATH: the Qt and compiler DLLs of the build
#   kpw_wine_screen_tool SOURCE BUILD   prints the path of the operator's screen tool (a Linux program),
#                                 built once per build folder from the same source
#   kpw_wine_stopped_clock SOURCE BUILD TIME   NAME=VALUE lines, one a line, that stop the wall clock of one
#                                 Wine process at TIME ("YYYY-MM-DD hh:mm:ss", as UTC); nothing, with a
#                                 message, when the preload cannot be built
#   kpw_wine_boot                 starts Wine's own processes of the prefix (before a program that is started
#                                 with a stopped clock, which they must not inherit)

export WINEARCH=win32 WINEDEBUG=${WINEDEBUG:--all}
# No desktop menus, no .NET or HTML engine installers on first start.
export WINEDLLOVERRIDES="winemenubuilder.exe=d;mscoree=d;mshtml=d"

KPW_WINE_TEMPLATE=""

# Z:\ is the Linux root in every prefix.
kpw_windows_path() { printf 'Z:%s' "${1//\//\\}"; }

kpw_wine_runtime_path() {
  local dir
  WINEPATH=
  while IFS= read -r dir; do
    [ -n "$dir" ] && WINEPATH+="${WINEPATH:+;}$(kpw_windows_path "$dir")"
  done <"$1/wine/runtime-dirs.txt"
  export WINEPATH
}

kpw_wine_make_template() {
  local template=$1 user_dir entry
  rm -rf "$template" "$template.new"
  (
    kpw_start_xvfb "$template.x" || exit 1
    WINEPREFIX=$template.new wineboot --init >"$template.log" 2>&1
    # A 32-bit prefix says Windows 7; the edition needs Windows 10, and its installers check.
    WINEPREFIX=$template.new winecfg -v win10 >>"$template.log" 2>&1
    WINEPREFIX=$template.new wineserver --wait
    : >"$template.new/windows-10"
    kpw_stop_xvfb
  ) || return 1
  rm -rf "$template.x"
  # Wine links the user's folders to the Linux home; each copy links Documents itself.
  for user_dir in "$template.new"/drive_c/users/*/; do
    for entry in "$user_dir"*; do
      if [ -L "$entry" ]; then
        rm "$entry"
        mkdir "$entry"
      fi
    done
  done
  mv "$template.new" "$template"
}

kpw_wine_setup() {
  mkdir -p "$1/wine"
  KPW_WINE_TEMPLATE=$1/wine/template
  (
    flock 9
    [ -f "$KPW_WINE_TEMPLATE/system.reg" ] && [ -f "$KPW_WINE_TEMPLATE/windows-10" ] ||
      kpw_wine_make_template "$KPW_WINE_TEMPLATE"
  ) 9>"$1/wine/template.lock"
}

kpw_wine_prefix() {
  local dir=$1 documents=${2:-} user_documents
  export WINEPREFIX=$dir/prefix
  cp -al "$KPW_WINE_TEMPLATE" "$WINEPREFIX"
  # The registry is rewritten as the prefix is used: real copies, so that the template never changes.
  cp --remove-destination "$KPW_WINE_TEMPLATE"/*.reg "$WINEPREFIX"/
  if [ -n "$documents" ]; then
    mkdir -p "$documents"
    for user_documents in "$WINEPREFIX"/drive_c/users/*/Documents; do
      [ "$(basename "$(dirname "$user_documents")")" = Public ] && continue
      rmdir "$user_documents" 2>/dev/null && ln -s "$documents" "$user_documents"
    done
  fi
}

# The private X server has no window manager, yet Wine waits up to two seconds for one whenever it maps or
# hides a managed window: every window a test shows and closes would cost that much. Unmanaged windows are
# mapped and hidden at once, though they may look different on the X server: this is for the tests' own
# prefixes, whose pictures are grabbed inside the program, not for the journeys' pictures. The prefix's
# registry files are copies of the template's.
kpw_wine_unmanaged_windows() {
  printf '\n[Software\\\\Wine\\\\X11 Driver] %s\n"Managed"="N"\n' "$(date +%s)" >>"$WINEPREFIX/user.reg"
}

kpw_wine_end() {
  [ -z "${WINEPREFIX:-}" ] || wineserver --kill 2>/dev/null || true
}

kpw_wine_screen_tool() {
  local source=$1 build=$2 tool=$2/wine/kpw_screen
  mkdir -p "$build/wine"
  (
    flock 9
    if [ ! -x "$tool" ] || [ "$source/scripts/journey/kpw_screen.cpp" -nt "$tool" ]; then
      # shellcheck disable=SC2046
      g++ -std=c++17 -O1 -fPIC "$source/scripts/journey/kpw_screen.cpp" -o "$tool.new" \
        $(pkg-config --cflags --libs Qt6Gui) && mv "$tool.new" "$tool"
    fi
  ) 9>"$build/wine/kpw_screen.lock" || return 1
  printf '%s\n' "$tool"
}

kpw_wine_stopped_clock() {
  local source=$1 build=$2 time=$3 preload=$2/wine/stopped-clock.so libc="" candidate seconds
  for candidate in /lib/i386-linux-gnu/libc.so.6 /usr/lib/i386-linux-gnu/libc.so.6; do
    [ -f "$candidate" ] && { libc=$candidate; break; }
  done
  [ -n "$libc" ] || { echo "no 32-bit C library for the stopped clock (Wine's i386 packages bring it)" >&2; return 0; }
  seconds=$(date -u -d "$time" +%s) || return 0
  mkdir -p "$build/wine"
  (
    flock 9
    if [ ! -f "$preload" ] || [ "$source/scripts/windows/stopped-clock.c" -nt "$preload" ]; then
      gcc -m32 -O2 -shared -fPIC -nostdlib -fno-stack-protector "$source/scripts/windows/stopped-clock.c" \
        "$libc" -o "$preload.new" && mv "$preload.new" "$preload"
    fi
  ) 9>"$build/wine/stopped-clock.lock" || { echo "the stopped clock did not build" >&2; return 0; }
  printf '%s\n' "LD_PRELOAD=$preload" "KPW_STOPPED_CLOCK=$seconds" TZ=UTC
}

kpw_wine_boot() {
  wine cmd /c exit </dev/null >/dev/null 2>&1
}
