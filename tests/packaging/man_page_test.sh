#!/usr/bin/env bash
# The manual page as man reads it: no warning from man --warnings, the sections people look for
# in their order, every long option of --help, grouped as --help groups them; and -h a short
# summary, examples first, --help wrapped to the width it is given.
# Usage: man_page_test.sh QMEND MAN_PAGE. Skips (77) without man.
set -euo pipefail
qmend=$1
page=$2
command -v man >/dev/null || { echo "needs man (Debian package man-db)"; exit 77; }
export LC_ALL=C.UTF-8
status=0
fail() { echo "FAIL: $*"; status=1; }

warnings=$(MANWIDTH=80 man --warnings -l "$page" 2>&1 >/dev/null || true)
[[ -z $warnings ]] || fail "man --warnings: $warnings"
text=$(MANWIDTH=80 man -l "$page" 2>/dev/null | col -b)

# The sections, each once and in this order.
at=0
for section in NAME SYNOPSIS DESCRIPTION OPTIONS EXAMPLES "EXIT STATUS" ENVIRONMENT FILES "SEE ALSO"; do
  line=$(grep -n -x -- "$section" <<<"$text" | cut -d: -f1 || true)
  [[ $(wc -w <<<"$line") == 1 ]] || { fail "section $section: found at lines '$line'"; continue; }
  ((line > at)) || fail "section $section is out of order"
  at=$line
done

# Every long option of --help is in OPTIONS, and its groups come in --help's order.
help=$(COLUMNS=100 "$qmend" --help)
options=$(sed -n '/^OPTIONS$/,/^EXAMPLES$/p' <<<"$text")
for option in $(grep -oE -- '(^|[ ,])--[a-z][a-z0-9-]+' <<<"$help" | grep -oE -- '--[a-z0-9-]+' | sort -u); do
  grep -qE -- "(^|[ ,])$option([ ,]|$)" <<<"$options" || fail "the manual page's OPTIONS lack $option"
done
# A heading of --help is a line that ends in ":" with an option right below it.
help_groups=$(awk '/^  -/ && heading != "" { print heading } { heading = ($0 ~ /^[A-Z].*:$/) ? substr($0, 1, length($0) - 1) : "" }' \
  <<<"$help" | tr '\n' '|')
page_groups=$(grep -E '^   [A-Z]' <<<"$options" | sed 's/^   //' | grep -v '^Arguments$' | tr '\n' '|')
[[ $help_groups == "$page_groups" ]] || fail "groups: --help '$help_groups', manual page '$page_groups'"

# What help2man's page got wrong: an arrow shown as question marks, the version's lines as text.
grep -q 'rename OLD → NEW' <<<"$text" || fail "the arrow of \"rename OLD → NEW\" is not shown"
! grep -q '???' <<<"$text" || fail "the page shows ???"
! grep -q '^ *PCRE2 ' <<<"$text" || fail "the version text is a paragraph of the page"
grep -q "qmend -r '\${1}_type'" <<<"$text" || fail "EXAMPLES lack the replacement example"

# -h: a short summary, examples first, within 80 columns.
short=$("$qmend" -h)
(($(wc -l <<<"$short") <= 45)) || fail "-h has $(wc -l <<<"$short") lines"
[[ $(sed -n 3p <<<"$short") == "Examples:" ]] || fail "-h does not begin with examples"
long=$(awk 'length($0) > 80' <<<"$short")
[[ -z $long ]] || fail "-h lines over 80 columns: $long"
# --help: every line within the width it is given, wherever a word can break.
for width in 60 80 120; do
  long=$(COLUMNS=$width "$qmend" --help | awk -v w="$width" 'length($0) > w' | grep -v '^Usage:' || true)
  [[ -z $long ]] || fail "--help at $width columns: $long"
done
[[ $(COLUMNS=120 "$qmend" --help | wc -l) -lt $(COLUMNS=60 "$qmend" --help | wc -l) ]] ||
  fail "--help is not wrapped to the width"
exit $status
