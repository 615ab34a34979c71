#!/usr/bin/env bash
# The manual pages of man/: each renders without a warning from man, and
# every option that `sqrt2-subdivide -h` names has a paragraph of its own
# (an option at the head of a paragraph) under OPTIONS in sqrt2-subdivide(1).
#   man_pages_test.sh TOOL MAN_FOLDER
set -uo pipefail
tool=$1
man_folder=$2
source "$(dirname "$0")/../support/help_options.sh"
status=0

for page in "$man_folder"/*.1; do
  warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$page" 2>&1 >/dev/null)
  if [ -n "$warnings" ]; then
    echo "FAIL: man --warnings -l $page warns:"
    echo "$warnings"
    status=1
  fi
done

help=$("$tool" -h) || { echo "FAIL: $tool -h exits with status $?"; exit 1; }
page=$man_folder/sqrt2-subdivide.1
# The heads of the paragraphs under OPTIONS, rendered wide enough that no
# head wraps: lines that start with an option at the paragraphs' indent.
heads=$(LC_ALL=C.UTF-8 MANWIDTH=250 man -l "$page" 2>/dev/null | col -b |
  awk '/^[A-Z]/ { in_options = ($0 == "OPTIONS") } in_options && /^       -/')
described=$(help_options <<<"$heads")
[ -n "$described" ] || { echo "FAIL: $page has no option paragraphs under OPTIONS"; exit 1; }

while read -r option; do
  if ! grep -qxF -- "$option" <<<"$described"; then
    echo "FAIL: sqrt2-subdivide -h names $option, but $page has no paragraph for $option under OPTIONS"
    status=1
  fi
done < <(help_options <<<"$help")
[ "$status" -eq 0 ] && echo "both pages render without warnings; every option of -h has its paragraph"
exit "$status"
