#!/usr/bin/env bash
# Checks Debian packages with lintian as Debian checks its own, and fails on any error or
# warning except those kept below (docs/install.md lists them, with why, under "As Debian
# packages"). Informational tags are shown and do not fail.
#
#   lintian-packages.sh PACKAGE.deb...
set -euo pipefail
[[ $# -gt 0 ]] || { echo "usage: $0 PACKAGE.deb..." >&2; exit 2; }

# Warnings kept: CPack calls ldconfig after installing and removing a package that puts
# shared libraries under /usr/lib, though these lie in the program's private folder, which
# ldconfig does not look in; the call is needless and harmless.
kept=(maintscript-calls-ldconfig)

# The placeholder maintainer address of the project's own builds: an office that builds its
# packages sets its own (cmake -DCPACK_PACKAGE_CONTACT=...), and then nothing is excused.
for package in "$@"; do
  if [[ $(dpkg-deb --field "$package" Maintainer) == *@invalid\> ]]; then
    kept+=(bogus-mail-host bogus-mail-host-in-debian-changelog)
    break
  fi
done

suppressed=$(IFS=,; echo "${kept[*]}")
echo "lintian, not failing on: $suppressed"
# lintian says that running as root is not recommended; CI runs as root.
set +e
lintian --fail-on error,warning --display-info --suppress-tags "$suppressed" "$@" 2>&1 |
  grep -v '^running with root privileges is not recommended!$'
status=${PIPESTATUS[0]}
set -e
[[ $status -eq 0 ]] && echo "lintian: no errors or warnings beyond those kept"
exit "$status"
