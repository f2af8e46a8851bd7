#!/usr/bin/env bash
# The soak: desks call the program at once against one register, through a loopback
# Firebird server of its own and embedded, while faults land at random moments; every run
# is judged against a model of who holds which finger (tests/soak/ and its README.md).
#
#   soak.sh [--minutes N] [--seed S] [--program PATH] [other words of ridgemark-soak]
#
# Installs the packages it needs, builds the program, the simulated reader, the soak and
# its tools in build/ (with the tests), then runs build/bin/ridgemark-soak. Its files go to
# build/soak, made afresh. The last line is "violations: N" (a soak that could not run to its
# end counts that as a violation, or says on its last line that it did not run); the exit
# status is 0 without a violation, 1 with some, 2 when the soak itself could not run.
#
#   --minutes N      how long the desks work, half through the server and half embedded (default 2)
#   --seed S         the seed of every random choice (default 1)
#   --program PATH   another build of ridgemark (its reader libraries beside it), as demo.sh takes
#   --port N         the soak's Firebird server on the first free port from N (default: a free one)
#   --help           every word ridgemark-soak takes
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=$root/build
words=()
while [[ $# -gt 0 ]]; do
  case $1 in
    --program) [[ $# -ge 2 ]] || { echo "usage: $0 [--minutes N] [--seed S] [--program PATH]" >&2; exit 2; }
      words+=(--program "$(realpath -s "$2")"); shift 2 ;;
    *) words+=("$1"); shift ;;
  esac
done

"$root/scripts/setup.sh" test
launcher=()
command -v ccache >/dev/null && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
if [[ ! -f $build/CMakeCache.txt ]] || ! grep -q '^RIDGEMARK_BUILD_TESTS:BOOL=ON' "$build/CMakeCache.txt"; then
  cmake -S "$root" -B "$build" -G Ninja "${launcher[@]}" -DRIDGEMARK_BUILD_TESTS=ON >/dev/null
fi
echo "Building the program, the simulated reader and the soak..."
cmake --build "$build" -j "$(nproc)" --target ridgemark-soak >/dev/null

# build/soak is this script's own folder, emptied before every soak.
rm -rf "$build/soak"
exec "$build/bin/ridgemark-soak" --program "$build/bin/ridgemark" \
  --server-script "$root/scripts/firebird-test-server.sh" --work "$build/soak" "${words[@]}"
