#!/usr/bin/env bash
# Keeps docs/install.md's "An office server from scratch" true: runs the blocks of that section
# that are marked for it, word for word, against a Firebird server of its own on loopback,
# with the build installed into a prefix as the packages install it, and checks that the
# desk's search found the client the enrolment stored.
#
#   office-server-from-scratch.sh DOCUMENT CMAKE BUILD WORK
#
# Each ```sh block of the section follows a marker line:
#   <!-- test: server -->      run, in order, in one shell "as root on the server"
#   <!-- test: desk -->        run, in order, in one shell as the desk's user, after the server's
#   <!-- test: skip, why -->   not run (it installs packages or changes the system's server)
# A block without a marker, or a run block that still names the system's server after the
# exchanges below, fails the test rather than reach the system.
set -euo pipefail

document=$1 cmake=$2 build=$3 work=$4
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
server_script="$root/scripts/firebird-test-server.sh"

die() { echo "office-server-from-scratch: $*" >&2; exit 1; }

rm -rf "$work"
mkdir -p "$work"/{blocks,server-cwd,desk-home,runtime}
chmod 700 "$work/runtime"

# The section's blocks, numbered in order, each named after its marker.
awk -v out="$work/blocks" '
  /^## / { inside = ($0 == "## An office server from scratch"); next }
  !inside { next }
  /^<!-- test: / { marker = $0; sub(/^<!-- test: /, "", marker); sub(/ -->$/, "", marker); next }
  /^```sh$/ {
    if (marker == "") { print "a ```sh block without a <!-- test: ... --> marker, at line " NR > "/dev/stderr"; exit 1 }
    kind = marker ~ /^skip/ ? "skip" : marker
    file = sprintf("%s/%02d-%s.sh", out, ++count, kind)
    block = 1; marker = ""; next
  }
  block && /^```$/ { block = 0; close(file); next }
  block { print > file }
' "$document"
compgen -G "$work/blocks/*" >/dev/null || die "no section \"An office server from scratch\" with blocks in $document"
for file in "$work"/blocks/*; do
  case $file in
    *-server.sh | *-desk.sh | *-skip.sh) ;;
    *) die "unknown marker of $(basename "$file"): test: server, test: desk or test: skip, ..." ;;
  esac
done

install_prefix="$work/usr"
"$cmake" --install "$build" --prefix "$install_prefix" >"$work/install.log" ||
  die "cmake --install failed: $(cat "$work/install.log")"

state="$work/server"
# A first port apart from the other tests' server, so that two starts do not race for one.
"$server_script" start "$state" 30850 >/dev/null
trap '"$server_script" stop "$state" >/dev/null' EXIT
port=$(cat "$state/port")
server_home=$(cat "$state/home")
sysdba_file="$state/SYSDBA.password"

# What the document says of the office's server, and what stands for it here.
exchanges=(
  "/etc/firebird/3.0/SYSDBA.password" "$sysdba_file"
  "localhost/3050:" "127.0.0.1/$port:"
  "servidor/3050:" "127.0.0.1/$port:"
  "/var/lib/firebird/3.0/data/" "$server_home/data/"
  "/usr/share/ridgemark/" "$install_prefix/share/ridgemark/"
)
run_blocks=$(cat "$work"/blocks/*-server.sh "$work"/blocks/*-desk.sh 2>/dev/null || true)
for ((i = 0; i < ${#exchanges[@]}; i += 2)); do
  [[ $run_blocks == *"${exchanges[i]}"* ]] ||
    die "the section's blocks no longer name ${exchanges[i]}: the test's exchanges must follow the document"
done

# session KIND: the blocks of that kind, in order, as one script with the exchanges made.
session() {
  local text="" file
  for file in "$work"/blocks/*-"$1".sh; do
    [[ -e $file ]] || continue
    text+="$(cat "$file")"$'\n'
  done
  local i
  for ((i = 0; i < ${#exchanges[@]}; i += 2)); do
    text=${text//"${exchanges[i]}"/"${exchanges[i + 1]}"}
  done
  local system
  for system in /etc/firebird /var/lib/firebird /usr/share/ridgemark 3050 localhost sudo apt systemctl service; do
    if grep -qw -- "$system" <<<"$text"; then
      die "a \"$1\" block still names $system after the exchanges; mark it skip or add an exchange"
    fi
  done
  printf '%s' "$text" >"$work/$1-session.sh"
}
session server
session desk
[[ -s $work/server-session.sh && -s $work/desk-session.sh ]] || die "the section has no server or no desk blocks"
last_server=$(basename "$(compgen -G "$work/blocks/*-server.sh" | tail -n 1)")
first_desk=$(basename "$(compgen -G "$work/blocks/*-desk.sh" | head -n 1)")
[[ $last_server < $first_desk ]] || die "a server block comes after a desk block; the sessions run one after the other"

# The sanitizer builds' settings reach the programs; nothing else of this environment does.
passed=()
for name in ASAN_OPTIONS LSAN_OPTIONS UBSAN_OPTIONS; do
  [[ -z ${!name:-} ]] || passed+=("$name=${!name}")
done

echo "== on the server"
(cd "$work/server-cwd" && env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME="$work/server-cwd" LANG=C.UTF-8 \
  "${passed[@]}" bash -euo pipefail "$work/server-session.sh") || die "the server's blocks failed"

echo "== on the desk"
status=0
(cd "$work/desk-home" && env -i PATH="$install_prefix/bin:/usr/bin:/bin" HOME="$work/desk-home" LANG=C.UTF-8 \
  XDG_RUNTIME_DIR="$work/runtime" "${passed[@]}" bash -euo pipefail "$work/desk-session.sh") \
  >"$work/desk.out" 2>"$work/desk.err" || status=$?
cat "$work/desk.out" "$work/desk.err"
[[ $status -eq 0 ]] || die "the desk's blocks failed with status $status"

failed=0
check() {
  local what=$1
  shift
  if "$@"; then echo "ok: $what"; else echo "FAILED: $what"; failed=1; fi
}
last_line=$(tail -n 1 "$work/desk.out" | tr -d '\r')
check "the search wrote client 42's code to its result file (the desk's last line: \"$last_line\")" \
  test "$last_line" = 42
check "both jobs ended with status 0" test "$(grep -c '^exit status 0$' "$work/desk.out")" -eq 2
check "the enrolment said it stored the finger" grep -q "Digital cadastrada com sucesso" "$work/desk.err"
settings="$work/desk-home/.config/ridgemark/ridgemark.ini"
check "the settings file is readable by its owner only (600)" test "$(stat -c %a "$settings")" = 600

# The server holds the row, and the desk logged in as its own user, not as SYSDBA.
sysdba_password=$(sed -n 's/^ISC_PASSWORD=//p' "$sysdba_file")
database="127.0.0.1/$port:$server_home/data/SISTEMA.FDB"
stored=$(isql-fb -q -user SYSDBA -password "$sysdba_password" "$database" <<'SQL' | tr -d ' \n'
SET HEADING OFF;
SELECT COUNT(*) FROM TB_BIOMETRICA3 WHERE BIOMETRICA_MATRICULA = 42 AND OCTET_LENGTH(BIOMETRICA_IMAGEM) > 0;
SQL
)
check "TB_BIOMETRICA3 holds one row of client 42 with its JPEG (counted $stored)" test "$stored" = 1

# The tables of tables.sql are those ridgemark-testdb makes: the same columns, types,
# indexes, dialect and character set.
layout() {
  isql-fb -q -user SYSDBA -password "$sysdba_password" "$1" <<'SQL'
SET HEADING OFF;
SELECT TRIM(rf.RDB$RELATION_NAME), TRIM(rf.RDB$FIELD_NAME), rf.RDB$FIELD_POSITION, f.RDB$FIELD_TYPE,
       f.RDB$FIELD_SUB_TYPE, f.RDB$FIELD_LENGTH, f.RDB$CHARACTER_SET_ID, COALESCE(rf.RDB$NULL_FLAG, 0)
  FROM RDB$RELATION_FIELDS rf JOIN RDB$FIELDS f ON f.RDB$FIELD_NAME = rf.RDB$FIELD_SOURCE
 WHERE rf.RDB$RELATION_NAME IN ('CLIENTES', 'TB_BIOMETRICA3') ORDER BY 1, 3;
SELECT TRIM(i.RDB$RELATION_NAME), TRIM(s.RDB$FIELD_NAME), COALESCE(i.RDB$UNIQUE_FLAG, 0)
  FROM RDB$INDICES i JOIN RDB$INDEX_SEGMENTS s ON s.RDB$INDEX_NAME = i.RDB$INDEX_NAME
 WHERE i.RDB$RELATION_NAME IN ('CLIENTES', 'TB_BIOMETRICA3') ORDER BY 1, 2;
SELECT MON$SQL_DIALECT, MON$PAGE_SIZE FROM MON$DATABASE;
SELECT TRIM(RDB$CHARACTER_SET_NAME) FROM RDB$DATABASE;
SQL
}
testdb="127.0.0.1/$port:$server_home/data/TESTDB.FDB"
RIDGEMARK_USER_NAME=SYSDBA RIDGEMARK_PASSWORD=$sysdba_password \
  "$install_prefix/bin/ridgemark-testdb" "$testdb" text-blob 3 0 >/dev/null ||
  die "ridgemark-testdb could not make $testdb"
layout "$database" >"$work/tables-sql.layout"
layout "$testdb" >"$work/testdb.layout"
check "tables.sql makes the tables as ridgemark-testdb does" \
  diff -u "$work/tables-sql.layout" "$work/testdb.layout"
check "the layout was read (two tables, five columns)" \
  test "$(grep -cE '^(CLIENTES|TB_BIOMETRICA3) ' "$work/tables-sql.layout")" -ge 5
exit "$failed"
