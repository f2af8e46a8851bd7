#!/usr/bin/env bash
# Checks that ridgemark(1) and the documents say the same things where both name them:
#   - the settings: the names in the settings table of the settings document and in the page
#     are the same, and so are their environment variables;
#   - every environment variable the page names is in the documents;
#   - the outcome report's words: those of the page's RIDGEMARK_OUTCOME and the first words
#     of the "Outcome report" column of the calling document's table of outcomes are the same.
#
#   check-manual-page-agrees.sh PAGE DOCUMENTS-FOLDER SIMULATED-READER-README
set -euo pipefail
page=$1 documents=$2 reader_readme=$3
settings_document=$documents/settings.md
calling_document=$documents/calling.md
failed=0
fail() { echo "$page: $*"; failed=1; }

# The page as text, with dashes as typed, lines long and no word hyphenated.
text=$(groff -man -rHY=0 -rLL=400n -Tascii -P-cbou "$page" 2>/dev/null)

# differ WHAT LEFT-NAME LEFT RIGHT-NAME RIGHT: says what one list has that the other lacks.
differ() {
  local what=$1 left_name=$2 left=$3 right_name=$4 right=$5 word
  [[ -n $left && -n $right ]] || { fail "no $what found in the $left_name or the $right_name"; return; }
  for word in $(comm -23 <(sort -u <<<"$left") <(sort -u <<<"$right")); do
    fail "the $left_name names the $what $word, the $right_name does not"
  done
  for word in $(comm -13 <(sort -u <<<"$left") <(sort -u <<<"$right")); do
    fail "the $right_name names the $what $word, the $left_name does not"
  done
}

# Settings: the table rows "| `section.key` | `VARIABLE` | ..." of the settings document.
table_settings=$(grep -oE '^\| `(database|system)\.[a-z_]+`' "$settings_document" | grep -oE '[a-z]+\.[a-z_]+' || true)
page_settings=$(grep -oE '\b(database|system)\.[a-z_]+\b' <<<"$text" | grep -vE '\.(conf|ini)$' || true)
differ setting "settings table of $settings_document" "$table_settings" "page" "$page_settings"

table_variables=$(grep -E '^\| `(database|system)\.' "$settings_document" | grep -oE 'RIDGEMARK_[A-Z_]+' || true)
page_setting_variables=$(sed -n '/^SETTINGS/,/^ENVIRONMENT/p' <<<"$text" | grep -oE 'RIDGEMARK_[A-Z_]+' |
  grep -vx RIDGEMARK_CONFIG || true)
differ "setting's variable" "settings table of $settings_document" "$table_variables" "page's SETTINGS" "$page_setting_variables"

# Every variable the page names is told of in the documents.
all_documents=$(cat "$documents"/*.md "$reader_readme")
for variable in $(grep -oE 'RIDGEMARK_[A-Z_]+' <<<"$text" | sort -u); do
  grep -qw -- "$variable" <<<"$all_documents" || fail "names $variable, which no document tells of"
done

# The outcome report's words: the page's RIDGEMARK_OUTCOME paragraph, and the "Outcome
# report" column of the table whose heading row begins "| Job | Outcome |".
page_outcomes=$(sed -n '/^ *RIDGEMARK_OUTCOME$/,/^ *RIDGEMARK_MESSAGES$/p' <<<"$text" | tr '\n' ' ' |
  grep -oE 'whatever the outcome:[^.]*' | sed 's/^whatever the outcome://' | tr ',' '\n' |
  sed -E 's/^ +//' | grep -oE '^[a-z][a-z-]*' || true)
table_outcomes=$(awk -F'|' '/^\| Job \| Outcome \|/ { for (i = 2; i < NF; ++i) if ($i ~ /Outcome report/) column = i; next }
  column && !/^\|/ { column = 0 } column && !/^\|---/ { print $column }' "$calling_document" |
  grep -oE '^ *`[a-z][a-z-]*' | grep -oE '[a-z][a-z-]*$' || true)
differ "outcome" "outcome table of $calling_document" "$table_outcomes" "page's RIDGEMARK_OUTCOME" "$page_outcomes"
exit "$failed"
