#!/usr/bin/env bash
# The bash completion of sqrt2-subdivide (completion/sqrt2-subdivide): a table
# of command lines, each cut into words as bash cuts it (at spaces and at
# '='), with the candidates it must offer for its last word; and every option
# that `sqrt2-subdivide -h` names among those it offers for '-'.
#   completion_test.sh TOOL COMPLETION_SCRIPT
set -uo pipefail
tool=$(realpath "$1")
script=$(realpath "$2")
source "$(dirname "$0")/../support/help_options.sh"
# compopt works only inside a completion that bash itself started.
compopt() { :; }
source "$script"
status=0

folder=$(mktemp -d)
trap 'rm -rf "$folder"' EXIT
mkdir "$folder/models" "$folder/models.off.d"
touch "$folder/torus.off" "$folder/CUBE.OFF" "$folder/notes.txt" "$folder/models/house.off"
cd "$folder"

# What the completion offers for the last word of WORDS..., sorted, on one line.
offered() {
  COMP_WORDS=("$@")
  COMP_CWORD=$(($# - 1))
  COMPREPLY=()
  _sqrt2_subdivide
  printf '%s\n' "${COMPREPLY[@]}" | sort | tr '\n' ' ' | sed 's/ $//'
}

# words (| between them; the last one is being completed) -> candidates
cases=(
  "sqrt2-subdivide|--al                  -> --all-levels --alpha"
  "sqrt2-subdivide|--v                   -> --verbose --version --viewer-order"
  "sqrt2-subdivide|--alpha|              -> 0.1 0.2 0.3 0.4 0.5"
  "sqrt2-subdivide|--alpha|=|0.          -> 0.1 0.2 0.3 0.4 0.5"
  "sqrt2-subdivide|--alpha=0.4           -> 0.4"
  "sqrt2-subdivide|-j|                   -> 1 $(nproc)"
  "sqrt2-subdivide|-n|2|                 -> CUBE.OFF models models.off.d torus.off"
  "sqrt2-subdivide|--check|t             -> torus.off"
  "sqrt2-subdivide|-n|1|models/          -> models/house.off"
  "sqrt2-subdivide|torus.off|n           -> "
)
for entry in "${cases[@]}"; do
  line=${entry%% -> *}
  expected=${entry#* -> }
  line=${line%"${line##*[! ]}"}
  IFS='|' read -r -a words <<<"$line"
  [[ $line == *'|' ]] && words+=("")
  got=$(offered "${words[@]}")
  if [ "$got" != "$expected" ]; then
    echo "FAIL: for '${line//|/ }' the completion offers '$got', not '$expected'"
    status=1
  fi
done

help=$("$tool" -h) || { echo "FAIL: $tool -h exits with status $?"; exit 1; }
all_options=$(offered sqrt2-subdivide -)
while read -r option; do
  if ! grep -qw -- "$option" <<<"${all_options// /$'\n'}"; then
    echo "FAIL: sqrt2-subdivide -h names $option, but the completion ($script) does not offer it"
    status=1
  fi
done < <(help_options <<<"$help")
[ "$status" -eq 0 ] && echo "every case completes as expected; every option of -h is offered"
exit "$status"
