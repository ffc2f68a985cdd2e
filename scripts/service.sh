#!/usr/bin/env bash
# The reference calibration service on loopback, for trying the client by hand and for the run command.
#   scripts/service.sh start [--dir DIR] [--port PORT] [--demo] [--request-log FOLDER]
#       starts it (a free port unless given) and prints port=, host= and url= lines;
#       --demo adds an account with a probe and a fresh code and prints user=, serial= and code= lines;
#       --request-log keeps every request the service receives, as it came, in FOLDER (0001.http, ...)
#   scripts/service.sh stop [--dir DIR]       stops the service started in DIR
#   scripts/service.sh status [--dir DIR]     prints the lines of start, or exits 1 when it is not running
#   scripts/service.sh admin [--dir DIR] ARGS  runs service/admin.php on DIR's database (JSON output)
# DIR holds the database, the log and the process id; default: build/reference-service in the repository.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
service="$here/service"

command=${1:-}
shift || true
dir="$here/build/reference-service"
port=""
demo=0
request_log=""
rest=()
while [ $# -gt 0 ]; do
  case "$1" in
    --dir) dir=$2; shift 2 ;;
    --port) port=$2; shift 2 ;;
    --demo) demo=1; shift ;;
    --request-log) request_log=$2; shift 2 ;;
    *) rest+=("$1"); shift ;;
  esac
done
mkdir -p "$dir"
dir=$(cd "$dir" && pwd)
export KPW_SERVICE_DB="$dir/service.sqlite"

# key=value lines from the JSON object an admin command prints
json_lines() {
  php -r 'foreach (json_decode(stream_get_contents(STDIN), true, 8, JSON_THROW_ON_ERROR) as $k => $v) { echo "$k=$v\n"; }'
}

running_pid() {
  [ -f "$dir/service.pid" ] || return 1
  local pid
  pid=$(cat "$dir/service.pid")
  # Only the server this script started: the process id must still be our php -S.
  if kill -0 "$pid" 2>/dev/null && tr '\0' ' ' <"/proc/$pid/cmdline" 2>/dev/null | grep -q -- "-S 127.0.0.1:"; then
    echo "$pid"
    return 0
  fi
  return 1
}

print_address() {
  local p
  p=$(cat "$dir/service.port")
  echo "port=$p"
  echo "host=127.0.0.1:$p"
  echo "url=http://127.0.0.1:$p/webservice.php"
}

answers() {
  php -r '$s = @fsockopen("127.0.0.1", (int)$argv[1], $e, $m, 0.2); exit($s ? 0 : 1);' "$1"
}

case "$command" in
  start)
    if running_pid >/dev/null; then
      echo "already running in $dir" >&2
      print_address
    else
      php "$service/admin.php" calls >/dev/null # creates the database
      if [ -z "$port" ]; then
        port=$(php -r '$s = stream_socket_server("tcp://127.0.0.1:0"); $n = stream_socket_get_name($s, false); echo substr($n, strrpos($n, ":") + 1);')
      fi
      if [ -n "$request_log" ]; then
        mkdir -p "$request_log"
        export KPW_SERVICE_REQUEST_LOG
        KPW_SERVICE_REQUEST_LOG=$(cd "$request_log" && pwd)
      fi
      nohup php -S "127.0.0.1:$port" -t "$service" "$service/router.php" >>"$dir/service.log" 2>&1 &
      echo $! >"$dir/service.pid"
      echo "$port" >"$dir/service.port"
      for _ in $(seq 1 100); do
        answers "$port" && break
        running_pid >/dev/null || { echo "the service did not start; see $dir/service.log" >&2; exit 1; }
        sleep 0.05
      done
      answers "$port" || { echo "the service does not answer on port $port" >&2; exit 1; }
      print_address
    fi
    if [ "$demo" = 1 ]; then
      php "$service/admin.php" demo | json_lines | sed 's/^username=/user=/'
    fi
    ;;
  stop)
    if pid=$(running_pid); then
      kill "$pid"
      for _ in $(seq 1 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.05; done
      echo "stopped"
    else
      echo "not running"
    fi
    rm -f "$dir/service.pid"
    ;;
  status)
    running_pid >/dev/null || { echo "not running"; exit 1; }
    print_address
    ;;
  admin)
    exec php "$service/admin.php" "${rest[@]}"
    ;;
  *)
    sed -n '2,11p' "$0" >&2
    exit 2
    ;;
esac
