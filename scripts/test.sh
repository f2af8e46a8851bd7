#!/usr/bin/env bash
# The README's test command: installs what is missing; builds the Release configuration (the
# one the packages are made of, so the tests run the program as it ships; the compiler warns
# differently when it optimises harder, and warnings are errors) and runs every test; makes
# its Debian packages and checks them with lintian; builds again under AddressSanitizer and
# UndefinedBehaviorSanitizer and runs every test again; checks the vendor records' 32-bit
# layout with the 32-bit Windows compiler.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
jobs=$(nproc)
"$root/scripts/setup.sh" test

# Reuses earlier compilations when ccache is there (a developer's machine); CI needs none.
launcher=()
command -v ccache >/dev/null && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)

configure_and_build() {
  local build=$1
  shift
  cmake -S "$root" -B "$build" -G Ninja "${launcher[@]}" \
    -DRIDGEMARK_BUILD_TESTS=ON -DRIDGEMARK_BUILD_BENCHMARKS=ON "$@" >/dev/null
  cmake --build "$build" -j "$jobs"
}

run_tests() {
  configure_and_build "$@"
  ctest --test-dir "$1" --output-on-failure -j "$jobs" --timeout 900
}

# part TITLE: starts a part and says how long the one before it took.
part_started=$SECONDS
part_title=
part() {
  [[ -z $part_title ]] || echo "-- $part_title: $((SECONDS - part_started)) s"
  part_title=$1
  part_started=$SECONDS
  [[ -z $1 ]] || echo "== $1"
}

part "Build the Release configuration and test it"
run_tests "$root/build" -DCMAKE_BUILD_TYPE=Release

part "Debian packages of that build, checked by lintian"
# The packages come from the install rules alone (no test or benchmark is installed), so
# this build makes the same packages as scripts/package.sh.
rm -f "$root/build"/*.deb
(cd "$root/build" && cpack -G DEB >/dev/null)
"$root/scripts/lintian-packages.sh" "$root/build"/*.deb

part "Build and test under AddressSanitizer and UndefinedBehaviorSanitizer"
# GCC 12's sanitizer runtime mistakes some dynamic TLS blocks (the embedded Firebird engine's)
# for old-glibc blocks with a header and reads beyond them, so the leak checker's tracer
# crashes at exit now and then; not intercepting __tls_get_addr avoids that.
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1:intercept_tls_get_addr=0}
export LSAN_OPTIONS=${LSAN_OPTIONS:-suppressions=$root/scripts/lsan.supp:print_suppressions=0}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
# Line tables only (-g1): the sanitizers' stack traces still name files and lines, and it
# compiles a fifth faster than full debug information.
run_tests "$root/build-sanitize" -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG=-g1 -DRIDGEMARK_SANITIZE=ON \
  -DRIDGEMARK_BUILD_BENCHMARKS=OFF

part "The product's build without tests/"
# What an office builds (tests and benchmarks off) needs nothing under tests/: configured
# from a copy of the tree without that folder.
product_tree=$(mktemp -d)
trap 'rm -rf "$product_tree"' EXIT
tar -C "$root" --exclude=./tests --exclude='./build*' --exclude=./.git -cf - . | tar -C "$product_tree" -xf -
cmake -S "$product_tree" -B "$product_tree/build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DRIDGEMARK_BUILD_TESTS=OFF -DRIDGEMARK_BUILD_BENCHMARKS=OFF >/dev/null

part "32-bit layout of the vendor records"
i686-w64-mingw32-g++ -std=c++20 -Wall -Wextra -Werror -fsyntax-only -I"$root/src" \
  "$root/tests/biometric/RecordsLayout32.cpp"

part ""
echo "All tests passed in $((SECONDS / 60)) min $((SECONDS % 60)) s."
