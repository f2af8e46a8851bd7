#!/usr/bin/env bash
# The README's run command: builds Ridgemark and runs its batch job the way the office
# system starts it, in a demo folder under build/, printing what each run reports.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
"$root/scripts/setup.sh"
cmake -S "$root" -B "$root/build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$root/build" -j "$(nproc)" >/dev/null

demo="$root/build/demo"
rm -rf "$demo"
mkdir -p "$demo"
cd "$demo"
printf 'BASE DE DADOS:%s\r\n' "$demo/SISTEMA.FDB" > SYS_INFO.INI

export RIDGEMARK_CONFIG="$demo/ridgemark.ini"      # no settings file of the user's
export RIDGEMARK_SYSTEM_FOLDER="$demo/windows"
export RIDGEMARK_MESSAGES=console
if [[ -z ${XDG_RUNTIME_DIR:-} ]]; then
  export XDG_RUNTIME_DIR="$demo/runtime"
  mkdir -m 700 -p "$XDG_RUNTIME_DIR"
fi

run() {
  echo
  echo "\$ ridgemark $*"
  local status=0
  "$root/build/bin/ridgemark" "$@" 2>&1 || status=$?
  echo "exit status $status"
  for file in resultado.txt; do
    [[ -f $file ]] && echo "result file $file: $(cat "$file")"
  done
  return 0
}

run PROCURA _ resultado.txt
