#!/usr/bin/env bash
# Makes the Debian packages from the install rules: builds the Release configuration of
# the program and the simulated reader (no tests, no benchmarks) in build-package/, runs
# cpack there, shows each package's control fields and files, and checks them with lintian.
#
#   build-package/ridgemark_<version>_<architecture>.deb
#   build-package/ridgemark-reader-sim_<version>_<architecture>.deb
#
# Its words go to CMake, such as the maintainer an office writes into its own packages:
#   package.sh -DCPACK_PACKAGE_CONTACT="Escritório Central TI <ti@escritorio.com.br>"
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build="$root/build-package"
"$root/scripts/setup.sh" package

launcher=()
command -v ccache >/dev/null && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
cmake -S "$root" -B "$build" -G Ninja "${launcher[@]}" -DCMAKE_BUILD_TYPE=Release \
  -DRIDGEMARK_BUILD_TESTS=OFF -DRIDGEMARK_BUILD_BENCHMARKS=OFF "$@" >/dev/null
cmake --build "$build" -j "$(nproc)"
rm -f "$build"/*.deb
(cd "$build" && cpack -G DEB >/dev/null)

for package in "$build"/*.deb; do
  echo
  echo "== $package"
  dpkg-deb --info "$package"
  dpkg-deb --contents "$package"
done

echo
"$root/scripts/lintian-packages.sh" "$build"/*.deb
