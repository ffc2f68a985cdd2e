# Helpers shared by scripts/run.sh and the end-to-end tests; source this file.
#   kpw_start_xvfb DIR       a private X server (own display number, own cookie); sets DISPLAY, XAUTHORITY
#   kpw_stop_xvfb            stops the server started by kpw_start_xvfb
#   kpw_prepare_app DIR EXE LIB HOST   a copy of the client with its own deployment.ini aimed at HOST
#   kpw_service_value FILE KEY         the value of a key=value line printed by scripts/service.sh start

KPW_XVFB_PID=""

kpw_start_xvfb() {
  local dir=$1 n cookie pid
  mkdir -p "$dir"
  export XAUTHORITY="$dir/Xauthority"
  : >"$XAUTHORITY"
  cookie=$(mcookie)
  # A random display number; Xvfb takes its lock atomically and refuses a number in use, so parallel runs
  # simply try another one.
  for _ in $(seq 1 30); do
    n=$((200 + RANDOM % 700))
    [ -e "/tmp/.X$n-lock" ] && continue
    xauth -q -f "$XAUTHORITY" add ":$n" . "$cookie"
    : >"$dir/xvfb.display"
    # -noreset: without it the server resets whenever its last client disconnects (the operator's
    # xdotool polls do, many times a second), and a client that connects during a reset is refused.
    Xvfb ":$n" -screen 0 1280x800x24 -nolisten tcp -noreset -auth "$XAUTHORITY" -displayfd 3 \
      3>"$dir/xvfb.display" >"$dir/xvfb.log" 2>&1 &
    pid=$!
    # Xvfb writes the display number to the descriptor once it accepts clients.
    for _ in $(seq 1 200); do
      [ -s "$dir/xvfb.display" ] && break
      kill -0 "$pid" 2>/dev/null || break
      sleep 0.05
    done
    if [ -s "$dir/xvfb.display" ] && kill -0 "$pid" 2>/dev/null; then
      KPW_XVFB_PID=$pid
      export DISPLAY=":$n"
      return 0
    fi
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  done
  echo "Xvfb did not start; see $dir/xvfb.log" >&2
  return 1
}

kpw_stop_xvfb() {
  if [ -n "$KPW_XVFB_PID" ]; then
    kill "$KPW_XVFB_PID" 2>/dev/null || true
    wait "$KPW_XVFB_PID" 2>/dev/null || true
    KPW_XVFB_PID=""
  fi
}

# The client reads deployment.ini beside its executable and resolves its own path through symbolic links,
# so each run gets a real copy of the program.
kpw_prepare_app() {
  local dir=$1 exe=$2 lib=$3 host=$4
  mkdir -p "$dir"
  cp "$exe" "$dir/TessaronOnlineCalibration"
  cat >"$dir/deployment.ini" <<EOF
[Service]
Host=$host
[Probe]
Library=$lib
EOF
}

kpw_service_value() {
  sed -n "s/^$2=//p" "$1" | head -n 1
}
