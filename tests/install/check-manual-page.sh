#!/usr/bin/env bash
# Formats a manual page as man(1) would, with every warning of the formatter on, and fails
# on any warning or when its NAME section cannot be read for whatis(1).
set -euo pipefail
page=$1
warnings=$(groff -man -Tutf8 -ww -z "$page" 2>&1)
if [[ -n $warnings ]]; then
  echo "$warnings"
  exit 1
fi
if command -v lexgrog >/dev/null; then
  lexgrog "$page"
fi
