#!/usr/bin/env bash
# Installs the Debian 12 packages that a task of Ridgemark needs, and only those that are
# missing. Quiet when nothing is missing; safe to run again.
#
#   setup.sh run       build the program, the simulated reader and the sample-database tool,
#                      and run batch jobs against an embedded database (scripts/demo.sh)
#   setup.sh test      what "run" and "package" need, and the tests' toolchain (scripts/test.sh)
#   setup.sh package   what "run" needs, and what makes and checks the Debian packages
#                      (scripts/package.sh)
#
# Several tasks may be named at once; without one, "run" and "test".
set -euo pipefail

run_packages=(
  cmake ninja-build g++ pkg-config
  qt6-base-dev libgl-dev fonts-dejavu-core
  libjpeg62-turbo-dev
  libxcb1-dev zlib1g-dev
  # The client library's headers to build; the client and the embedded engine to open a
  # database file; isql-fb to show what the demo stored.
  firebird-dev libfbclient2 firebird3.0-server-core firebird3.0-utils
)
test_packages=(
  libgtest-dev libgmock-dev libbenchmark-dev
  firebird3.0-server                # the loopback test server
  g++-mingw-w64-i686                # the vendor records' 32-bit layout
  xvfb xauth x11-utils              # tests that need a real X display
  groff-base                        # the manual page's check
  x11-apps xdotool imagemagick      # looking at the windows by hand: xwd, clicks, PNG screenshots
)
package_packages=(
  dpkg-dev file                     # dpkg-shlibdeps computes the packages' dependencies
  lintian                           # checks them as Debian checks its own
)

tasks=("$@")
[[ ${#tasks[@]} -gt 0 ]] || tasks=(run test)
packages=("${run_packages[@]}")
for task in "${tasks[@]}"; do
  case $task in
    run) ;;
    test) packages+=("${test_packages[@]}" "${package_packages[@]}") ;;
    package) packages+=("${package_packages[@]}") ;;
    *) echo "usage: $0 [run] [test] [package]" >&2; exit 2 ;;
  esac
done

missing=()
for package in "${packages[@]}"; do
  status=$(dpkg-query -W -f='${Status}' "$package" 2>/dev/null || true)
  [[ "$status" == "install ok installed" ]] || missing+=("$package")
done
[[ ${#missing[@]} -eq 0 ]] && exit 0

echo "Installing: ${missing[*]}"
sudo_if_needed=()
[[ $(id -u) -eq 0 ]] || sudo_if_needed=(sudo)
export DEBIAN_FRONTEND=noninteractive
"${sudo_if_needed[@]}" apt-get update -qq
"${sudo_if_needed[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
