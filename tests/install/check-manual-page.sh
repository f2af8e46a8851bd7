#!/usr/bin/env bash
# Checks a manual page as a reader of it would meet it:
#   - it formats as man(1) would, without a single warning of the formatter;
#   - its NAME section can be read for whatis(1) and apropos(1);
#   - every page its SEE ALSO names, with a section, exists: one of the pages built beside
#     it, or one installed on this system;
#   - with a program: the program's --help goes to standard output with exit status 0, and
#     every command and option that the help names appears in the page.
#
#   check-manual-page.sh PAGE [PROGRAM]
set -euo pipefail
page=$1
program=${2:-}
failed=0
fail() { echo "$page: $*"; failed=1; }

warnings=$(groff -man -Tutf8 -ww -z "$page" 2>&1)
[[ -z $warnings ]] || fail "the formatter warns: $warnings"
if command -v lexgrog >/dev/null; then
  lexgrog "$page" || fail "lexgrog cannot read its NAME section"
fi

# The page as text, with dashes as typed (\- formats as "-" in ASCII).
text=$(groff -man -Tascii -P-cbou "$page" 2>/dev/null)

# SEE ALSO: the .BR lines after the section heading, up to the next one.
see_also=$(sed -n '/^\.SH SEE ALSO/,/^\.SH /{/^\.SH/d;p}' "$page")
[[ -n $see_also ]] || fail "has no SEE ALSO section"
while read -r macro name section _; do
  [[ $macro == .BR && $name != */* ]] || continue  # a page, not a file
  name=${name//\\-/-}
  if [[ ! $section =~ ^\(([0-9][a-z]*)\) ]]; then
    fail "SEE ALSO names $name without a section"
    continue
  fi
  section=${BASH_REMATCH[1]}
  if [[ ! -e $(dirname "$page")/$name.$section ]] &&
    ! compgen -G "/usr/share/man/man${section:0:1}/$name.$section*" >/dev/null; then
    fail "SEE ALSO names $name($section), a page that neither this build nor the system has"
  fi
done <<<"$see_also"

if [[ -n $program ]]; then
  name=$(basename "$program")
  status=0
  help=$("$program" --help 2>/dev/null) || status=$?
  [[ $status -eq 0 ]] || fail "$name --help ends with status $status, not 0"
  [[ -n $help ]] || fail "$name --help prints nothing on standard output"
  # The commands: the word after the program's name on the usage lines, when it is a word.
  commands=$(grep -oE "(^usage:|^ +) *$name [a-z][a-z-]*( |$)" <<<"$help" | awk '{print $NF}' | sort -u || true)
  options=$(grep -oE -- '--[a-z][a-z-]*' <<<"$help" | sort -u || true)
  [[ -n $options ]] || fail "$name --help names no option (not even --help)"
  for word in $commands $options; do
    grep -qwF -- "$word" <<<"$text" || fail "does not say what \"$word\" of $name --help is"
  done
fi
exit "$failed"
