#!/usr/bin/env bash
# Copies the files of this tree (tracked, and new ones that are not ignored;
# in a tree that is no git checkout, all but the build folders) into DEST,
# for builds that must leave the tree itself as it is.
#   scripts/copy-tree.sh DEST
set -euo pipefail
dest=$(realpath -m "$1")
cd "$(dirname "$0")/.."
mkdir -p "$dest"
if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  git ls-files -z --cached --others --exclude-standard |
    while IFS= read -r -d '' file; do if [ -e "$file" ]; then printf '%s\0' "$file"; fi; done |
    tar --null -T - -cf - | tar -xf - -C "$dest"
else
  tar --exclude='./build*' --exclude=./_skbuild -cf - . | tar -xf - -C "$dest"
fi
