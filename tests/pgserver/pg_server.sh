#!/usr/bin/env bash
# A private PostgreSQL server for one test, listening on 127.0.0.1 only:
#   pg_server.sh create PORT     a new cluster in a folder of its own under /tmp, with the role kpw, the
#                                database kpw_history and a random password, TLS with a CA of its own
#                                (FOLDER/ca.crt; FOLDER/other-ca.crt signed nothing); started. Prints the
#                                folder, then the password, one a line.
#   pg_server.sh start FOLDER    starts it again (on the same port)
#   pg_server.sh stop FOLDER     a fast shutdown: sessions are ended, what they committed is kept
#   pg_server.sh kill FOLDER     an immediate one, as a crash of the server would be
#   pg_server.sh remove FOLDER   stops it whatever its state and removes the folder
# The server refuses to run as root: when the tests do, it runs as the postgres account that Debian's
# postgresql package makes (scripts/setup.sh installs it).
set -euo pipefail

bindir=
for candidate in /usr/lib/postgresql/15/bin /usr/lib/postgresql/*/bin; do
  if [ -x "$candidate/initdb" ]; then
    bindir=$candidate
    break
  fi
done
[ -n "$bindir" ] || { echo "PostgreSQL's server programs are missing: run scripts/setup.sh" >&2; exit 2; }

owner=$(id -un)
if [ "$(id -u)" -eq 0 ]; then
  owner=postgres
  id -u "$owner" >/dev/null 2>&1 || { echo "the account $owner is missing: run scripts/setup.sh" >&2; exit 2; }
fi
as_owner() {
  if [ "$owner" = "$(id -un)" ]; then "$@"; else runuser -u "$owner" -- "$@"; fi
}

# Only folders this script made are touched.
folder_of() {
  case "$1" in
    /tmp/kpw-pg.*) [ -f "$1/port" ] && { printf '%s' "$1"; return; } ;;
  esac
  echo "not a test server's folder: $1" >&2
  exit 2
}

start() {
  as_owner "$bindir/pg_ctl" -D "$1/data" -l "$1/server.log" -w -t 30 -s start
}

case "${1:-}" in
  create)
    port=${2:?usage: $0 create PORT}
    [[ "$port" =~ ^[0-9]{1,5}$ ]] || { echo "not a port: $port" >&2; exit 2; }
    folder=$(mktemp -d /tmp/kpw-pg.XXXXXX)
    chmod 0700 "$folder"
    echo "$port" >"$folder/port"
    head -c 18 /dev/urandom | od -An -tx1 | tr -d ' \n' >"$folder/password"
    # TLS: a CA of the test's own signs the server's certificate for 127.0.0.1 (and no name); a second CA
    # signs nothing, for the refusals.
    (
      cd "$folder"
      openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=kpw-test-ca -keyout ca.key -out ca.crt
      openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=kpw-other-ca -keyout other-ca.key \
        -out other-ca.crt
      openssl req -newkey rsa:2048 -nodes -subj /CN=127.0.0.1 -keyout server.key -out server.csr
      printf 'subjectAltName=IP:127.0.0.1\n' >server.ext
      openssl x509 -req -in server.csr -CA ca.crt -CAkey ca.key -CAcreateserial -days 2 -extfile server.ext \
        -out server.crt
      chmod 0600 server.key
      chmod 0644 ca.crt other-ca.crt
    ) >"$folder/tls.log" 2>&1 || { cat "$folder/tls.log" >&2; exit 1; }
    [ "$owner" = "$(id -un)" ] || chown -R "$owner" "$folder"
    as_owner "$bindir/initdb" -D "$folder/data" -U kpw --pwfile="$folder/password" -A scram-sha-256 -E UTF8 \
      --locale=C.UTF-8 --no-sync >"$folder/initdb.log" 2>&1 || { cat "$folder/initdb.log" >&2; exit 1; }
    cat >>"$folder/data/postgresql.conf" <<CONF
listen_addresses = '127.0.0.1'
port = $port
unix_socket_directories = '$folder'
# A crash of the server (pg_server.sh kill) keeps what it committed; only the machine's crash would not.
fsync = off
full_page_writes = off
ssl = on
ssl_cert_file = '$folder/server.crt'
ssl_key_file = '$folder/server.key'
CONF
    start "$folder"
    PGPASSWORD=$(cat "$folder/password") as_owner "$bindir/psql" -q -h "$folder" -p "$port" -U kpw -d postgres \
      -c 'CREATE DATABASE kpw_history' >/dev/null
    echo "$folder"
    cat "$folder/password"
    echo
    ;;
  start)
    start "$(folder_of "${2:-}")"
    ;;
  stop)
    folder=$(folder_of "${2:-}")
    as_owner "$bindir/pg_ctl" -D "$folder/data" -m fast -w -t 30 -s stop
    ;;
  kill)
    folder=$(folder_of "${2:-}")
    as_owner "$bindir/pg_ctl" -D "$folder/data" -m immediate -w -t 30 -s stop
    ;;
  remove)
    folder=$(folder_of "${2:-}")
    as_owner "$bindir/pg_ctl" -D "$folder/data" -m immediate -w -t 30 -s stop >/dev/null 2>&1 || true
    rm -rf "$folder"
    ;;
  *)
    echo "usage: $0 create PORT | start|stop|kill|remove FOLDER" >&2
    exit 2
    ;;
esac
