#!/usr/bin/env bash
# The README's run command: builds Ridgemark and the simulated reader, makes a sample office
# database (300 clients with Portuguese names, the first 120 with a fingerprint enrolled by
# the simulated reader), and runs the batch jobs the way the office system starts them,
# printing what each run reports: what the person at the reader is told, the result file
# the office system reads, and the exit status. Everything stays under build/demo, which is
# made afresh at every run.
#
#   demo.sh                       calls build/bin/ridgemark
#   demo.sh --program PATH        calls that program instead, such as an installed
#                                 <prefix>/bin/ridgemark with the simulated reader beside it
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
program="$root/build/bin/ridgemark"
case ${1:-} in
  "") ;;
  --program) [[ $# -eq 2 ]] || { echo "usage: $0 [--program PATH]" >&2; exit 2; }
    program=$(realpath -s "$2") ;;
  *) echo "usage: $0 [--program PATH]" >&2; exit 2 ;;
esac

"$root/scripts/setup.sh" run
echo "Building Ridgemark and the simulated reader (the first time takes a few minutes; each step is shown)..."
# A build folder that the tests configured keeps its options; a new one builds neither tests
# nor benchmarks, which need packages that the run command does not install.
if [[ ! -f $root/build/CMakeCache.txt ]]; then
  cmake -S "$root" -B "$root/build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DRIDGEMARK_BUILD_TESTS=OFF -DRIDGEMARK_BUILD_BENCHMARKS=OFF >/dev/null
fi
# Ninja shows each step as [done/total]: on one line that it rewrites in a terminal, one
# line per step otherwise.
cmake --build "$root/build" -j "$(nproc)" \
  --target ridgemark NBioBSP NImgConv ridgemark-reader-tool ridgemark-testdb
[[ -x $program ]] || { echo "no program at $program" >&2; exit 1; }
started=$SECONDS

bin="$root/build/bin"
demo="$root/build/demo"
rm -rf "$demo"
mkdir -p "$demo"
cd "$demo"

export RIDGEMARK_CONFIG="$demo/ridgemark.ini"      # an empty settings file, not the user's
export RIDGEMARK_SYSTEM_FOLDER="$demo/windows"     # where teste2.bmp goes
export RIDGEMARK_MESSAGES=console                  # messages to the error stream, no boxes
export RIDGEMARK_USER_NAME=SYSDBA                  # the owner of the embedded database
export ISC_USER=SYSDBA
export FIREBIRD_LOCK="$demo/firebird-lock"         # embedded Firebird's lock files
mkdir -p "$FIREBIRD_LOCK"
install -m 600 /dev/null "$RIDGEMARK_CONFIG"
if [[ -z ${XDG_RUNTIME_DIR:-} ]]; then
  export XDG_RUNTIME_DIR="$demo/runtime"
  mkdir -m 700 -p "$XDG_RUNTIME_DIR"
fi

echo
echo "Program: $program"
echo "Sample database $demo/SISTEMA.FDB:"
"$bin/ridgemark-testdb" "$demo/SISTEMA.FDB" text-blob 300 0 --reader-fingers 120 | sed 's/^/  /'
printf 'BASE DE DADOS:%s\r\n' "$demo/SISTEMA.FDB" > SYS_INFO.INI
echo "  SYS_INFO.INI names it; clients 1 to 120 have the fingers cliente1 to cliente120 stored."

# run TITLE FINGER WORDS...: one call of the office system while FINGER is placed on the
# simulated reader ("timeout": nobody places a finger).
run() {
  local title=$1 finger=$2
  shift 2
  echo
  echo "== $title"
  echo "\$ RIDGEMARK_READER_SCRIPT=$finger ridgemark $*"
  echo "resultado anterior" > resultado.txt   # what an earlier run left; every job deletes it
  local status=0
  RIDGEMARK_READER_SCRIPT=$finger "$program" "$@" 2> messages.txt || status=$?
  if [[ -s messages.txt ]]; then
    sed 's/^Ridgemark: /  message: /' messages.txt
  else
    echo "  (no message)"
  fi
  if [[ -f resultado.txt ]]; then
    echo "  result file resultado.txt: \"$(iconv -f WINDOWS-1252 -t UTF-8 resultado.txt | tr -d '\r\n')\" (CR LF, windows-1252)"
  else
    echo "  no result file"
  fi
  echo "  exit status $status"
}

run "Batch enrolment of client 201" ana INSERE 201 1 _ resultado.txt dedo-201.jpg
run "Batch enrolment of client 202" bruno INSERE 202 1 _ resultado.txt dedo-202.jpg
run "Batch enrolment of client 203, comparing only clients whose name begins with \"Ma\"" \
  carla INSERE 203 2 Ma resultado.txt dedo-203.jpg
run "Batch enrolment of client 204: no finger comes to the reader" timeout \
  INSERE 204 1 _ resultado.txt dedo-204.jpg
run "Batch enrolment of client 205 with ana's finger again: refused" ana \
  INSERE 205 1 _ resultado.txt dedo-205.jpg
run "Search for bruno's finger" bruno PROCURA _ resultado.txt
run "Search for bruno's finger among the clients whose name begins with \"Ma\" only" bruno PROCURA Ma resultado.txt
run "Search for the finger stored under client 57" cliente57 PROCURA _ resultado.txt
run "Search for a finger nobody has stored" zeca PROCURA _ resultado.txt

echo
echo "== What the enrolments stored (TB_BIOMETRICA3 from client 200 on)"
isql-fb -q -ch UTF8 "$demo/SISTEMA.FDB" <<'SQL' | sed '/^$/d; s/^/  /'
select b.BIOMETRICA_MATRICULA as cliente, cast(c.nome as varchar(30) character set utf8) as nome,
       char_length(b.DIGITAL) as modelo, octet_length(b.BIOMETRICA_IMAGEM) as jpeg
  from TB_BIOMETRICA3 b join clientes c on c.codigo = b.BIOMETRICA_MATRICULA
 where b.BIOMETRICA_MATRICULA >= 200 order by 1;
SQL
echo
echo "Files in $demo: $(ls dedo-*.jpg | tr '\n' ' ')and windows/temp/teste2.bmp"
echo "The batch runs above took $((SECONDS - started)) s."
