#!/usr/bin/env bash
# Installs the Debian 12 packages that Ridgemark needs to build, test and run, and only
# those that are missing. Quiet when nothing is missing; safe to run again.
set -euo pipefail

packages=(
  cmake ninja-build g++ pkg-config
  qt6-base-dev libgl-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  libjpeg62-turbo-dev
  firebird3.0-server firebird3.0-utils firebird-dev libfbclient2
  g++-mingw-w64-i686
  xvfb xauth x11-utils
  x11-apps xdotool imagemagick   # looking at windows by hand: xwd, clicks, PNG screenshots
  fonts-dejavu-core
  libxcb1-dev zlib1g-dev
  x11-apps xdotool imagemagick  # looking at the windows by hand: xwd, clicks, PNG screenshots
)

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
