#!/usr/bin/env bash
# Starts and stops a Firebird server of its own on loopback for the tests that need one
# (remote locations, passwords, lock conflicts between two connections, a server that goes
# away). It never touches the system's Firebird server or its users.
#
#   firebird-test-server.sh start <state folder> [first port]
#   firebird-test-server.sh stop <state folder>
#   firebird-test-server.sh restart <state folder>
#   firebird-test-server.sh crash <state folder>
#   firebird-test-server.sh resume <state folder>
#
# start makes a private server home under /tmp (configuration, security database with one
# user, lock folder, data folder), runs /usr/sbin/firebird there under the firebird user on
# the first free port from [first port] (default 30550) on 127.0.0.1, waits until the port
# answers, and writes into the state folder:
#   pid        the server's process id (stop kills exactly this process)
#   port       its port
#   home       the private server home; databases belong in <home>/data
#   user       the user the tests log in as
#   password   that user's password (made up at each start; readable by its owner only)
#   SYSDBA.password
#              the server's SYSDBA and its password as lines ISC_USER=... and ISC_PASSWORD=...,
#              as Debian's /etc/firebird/3.0/SYSDBA.password has them, for tests that do what
#              an office's administrator does (making users); readable by its owner only
# stop kills the process by its id, waits for it to end and removes the private home.
# restart kills the process by its id at once (SIGKILL, as a crash would end it), waits for
# it to end and starts it again on the same home and port, so its databases, user and
# password stay; the state folder's pid is the new process's. crash and resume are its two
# halves, for a test that changes the server's files while it is down (a database file put
# back from an older copy): crash kills it so and leaves its home, resume starts it again.
set -euo pipefail

die() { echo "firebird-test-server: $*" >&2; exit 1; }

firebird_binary=${FIREBIRD_SERVER_BINARY:-/usr/sbin/firebird}
firebird_root=${FIREBIRD_ROOT:-$(dirname "$(ls /usr/lib/*/firebird/3.0/firebird.msg 2>/dev/null | head -n 1)")}
test_user=RIDGEMARK_TEST

# Commands run as the firebird user: directly when root, through sudo when it needs no
# password; otherwise as the current user (the server then runs as this user).
as_firebird_prefix=()
if [[ $(id -u) -eq 0 ]]; then
  as_firebird_prefix=(setpriv --reuid=firebird --regid=firebird --init-groups --)
elif sudo -n true 2>/dev/null; then
  as_firebird_prefix=(sudo -n -u firebird --)
fi
as_firebird() { "${as_firebird_prefix[@]}" "$@"; }

as_root() {
  if [[ $(id -u) -eq 0 ]]; then "$@"
  elif sudo -n true 2>/dev/null; then sudo -n -- "$@"
  else "$@"
  fi
}

new_password() {
  local made
  made=$(head -c 18 /dev/urandom | base64 | tr -dc 'A-Za-z0-9' | head -c 16)
  [[ ${#made} -ge 12 ]] || die "could not make up a password"
  echo "$made"
}

port_answers() { (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null; }

start() {
  local state=$1 first_port=${2:-30550}
  [[ -x $firebird_binary ]] || die "no Firebird server at $firebird_binary (install firebird3.0-server)"
  command -v isql-fb >/dev/null || die "no isql-fb (install firebird3.0-utils)"
  id firebird >/dev/null 2>&1 || [[ $(id -u) -ne 0 ]] || die "there is no firebird user"
  mkdir -p "$state"
  if [[ -f $state/pid ]] && kill -0 "$(cat "$state/pid")" 2>/dev/null; then
    stop "$state"
  fi
  rm -f "$state"/{pid,port,home,user,password,SYSDBA.password}

  local port=$first_port
  while port_answers "$port"; do
    port=$((port + 1))
    ((port < first_port + 100)) || die "no free port from $first_port on"
  done

  local home
  home=$(mktemp -d /tmp/ridgemark-firebird.XXXXXX)
  chmod 0755 "$home"
  mkdir -p "$home/root" "$home/lock" "$home/data"
  cat >"$home/root/firebird.conf" <<EOF
RemoteServicePort = $port
RemoteBindAddress = 127.0.0.1
ServerMode = Super
SecurityDatabase = $home/security3.fdb
AuthServer = Srp
UserManager = Srp
EOF
  : >"$home/root/databases.conf"
  # Messages and plugins come from the installed server. The character sets' module is
  # loaded from $(root)/intl and refused through a link that leads out of the root, so it
  # is copied.
  for part in firebird.msg plugins UDF; do
    [[ -e $firebird_root/$part ]] && ln -s "$firebird_root/$part" "$home/root/$part"
  done
  mkdir -p "$home/root/intl"
  cp "$firebird_root/intl/libfbintl.so" "$home/root/intl/"
  cp -L "$firebird_root/intl/fbintl.conf" "$home/root/intl/"
  cp "$firebird_root/plugins.conf" "$home/root/plugins.conf"

  local password sysdba_password
  password=$(new_password)
  sysdba_password=$(new_password)
  # Readable by its owner only (the firebird user, after the chown below); removed once used.
  (umask 077 && cat >"$home/security.sql") <<EOF
CREATE DATABASE '$home/security3.fdb';
COMMIT;
CONNECT '$home/security3.fdb';
CREATE USER $test_user PASSWORD '$password';
GRANT CREATE DATABASE TO USER $test_user;
CREATE USER SYSDBA PASSWORD '$sysdba_password';
COMMIT;
EOF
  # The data folder takes databases made by the server and files put there by the tests.
  chmod 0777 "$home/data"
  if [[ $(id -u) -eq 0 ]] || sudo -n true 2>/dev/null; then
    as_root chown -R firebird:firebird "$home"
    as_root chmod 0777 "$home/data"
  fi
  as_firebird env FIREBIRD="$home/root" FIREBIRD_LOCK="$home/lock" \
    isql-fb -q -user SYSDBA -i "$home/security.sql" >"$state/security.log" 2>&1 ||
    die "could not make the security database: $(cat "$state/security.log")"
  as_root rm -f "$home/security.sql"

  : >"$state/server.log"
  launch "$state" "$home" "$port" || { stop "$state"; die "the server did not answer on port $port within 30 s"; }
  echo "$test_user" >"$state/user"
  (umask 077 && echo "$password" >"$state/password")
  (umask 077 && printf 'ISC_USER=SYSDBA\nISC_PASSWORD=%s\n' "$sysdba_password" >"$state/SYSDBA.password")
  echo "Firebird test server $(cat "$state/pid") on 127.0.0.1:$port, home $home"
}

# launch STATE HOME PORT: runs the server of that home, records its pid and home, and waits
# until its port answers (then records the port). Fails when it ends at once or does not
# answer within 30 s.
launch() {
  local state=$1 home=$2 port=$3
  # Started directly (not through a function) so that $! is the server's own process id.
  "${as_firebird_prefix[@]}" env FIREBIRD="$home/root" FIREBIRD_LOCK="$home/lock" "$firebird_binary" \
    </dev/null >>"$state/server.log" 2>&1 &
  local pid=$!
  echo "$pid" >"$state/pid"
  echo "$home" >"$state/home"

  for _ in $(seq 1 300); do
    if ! kill -0 "$pid" 2>/dev/null; then
      die "the server ended at once: $(cat "$state/server.log")"
    fi
    if port_answers "$port"; then
      echo "$port" >"$state/port"
      return 0
    fi
    sleep 0.1
  done
  return 1
}

stop() {
  local state=$1 pid home
  [[ -f $state/pid ]] || { echo "no Firebird test server recorded in $state"; return 0; }
  pid=$(cat "$state/pid")
  home=$(cat "$state/home" 2>/dev/null || true)
  if kill -0 "$pid" 2>/dev/null || as_root kill -0 "$pid" 2>/dev/null; then
    as_root kill -TERM "$pid" 2>/dev/null || true
    for _ in $(seq 1 100); do
      as_root kill -0 "$pid" 2>/dev/null || break
      sleep 0.1
    done
    if as_root kill -0 "$pid" 2>/dev/null; then
      as_root kill -KILL "$pid" 2>/dev/null || true
    fi
  fi
  if [[ -n $home && $home == /tmp/ridgemark-firebird.* ]]; then
    as_root rm -rf "$home"
  fi
  rm -f "$state"/{pid,port,home,user,password,SYSDBA.password}
  echo "Firebird test server $pid stopped"
}

crash() {
  local state=$1 pid
  [[ -f $state/pid && -f $state/home && -f $state/port ]] || die "no Firebird test server recorded in $state"
  pid=$(cat "$state/pid")
  as_root kill -KILL "$pid" 2>/dev/null || true
  for _ in $(seq 1 100); do
    as_root kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
  done
  ! as_root kill -0 "$pid" 2>/dev/null || die "the server $pid did not end"
}

resume() {
  local state=$1 home port
  [[ -f $state/pid && -f $state/home && -f $state/port ]] || die "no Firebird test server recorded in $state"
  home=$(cat "$state/home")
  port=$(cat "$state/port")
  ! as_root kill -0 "$(cat "$state/pid")" 2>/dev/null || die "the server $(cat "$state/pid") still runs"
  # The shared memory a killed server leaves (its lock table, with a mutex the dead process may
  # have held half-taken) goes, as a machine's restart clears it: a new server mapping it
  # could abort at its first lock ("pthread_mutex_lock: Assertion ... failed").
  as_root find "$home/lock" -mindepth 1 -delete
  launch "$state" "$home" "$port" || die "the server did not answer again on port $port within 30 s"
  echo "Firebird test server restarted as $(cat "$state/pid") on 127.0.0.1:$port"
}

restart() {
  crash "$1"
  resume "$1"
}

case ${1:-} in
  start) [[ $# -ge 2 ]] || die "usage: $0 start <state folder> [first port]"; start "$2" "${3:-30550}" ;;
  stop) [[ $# -ge 2 ]] || die "usage: $0 stop <state folder>"; stop "$2" ;;
  restart) [[ $# -ge 2 ]] || die "usage: $0 restart <state folder>"; restart "$2" ;;
  crash) [[ $# -ge 2 ]] || die "usage: $0 crash <state folder>"; crash "$2" ;;
  resume) [[ $# -ge 2 ]] || die "usage: $0 resume <state folder>"; resume "$2" ;;
  *) die "usage: $0 start|stop|restart|crash|resume <state folder>" ;;
esac
