#!/usr/bin/env bash
# Installs the Debian packages named on the command line that are missing:
# with apt-get as root, through sudo otherwise. When it cannot (no sudo, sudo
# cannot ask for a password, or the install fails) it prints the exact
# command to run and stops with status 1.
set -euo pipefail

missing=()
for pkg in "$@"; do
  if ! dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$pkg")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "Missing Debian packages: ${missing[*]}"
as_root="apt-get update && apt-get install -y --no-install-recommends ${missing[*]}"
with_sudo="sudo apt-get update && sudo apt-get install -y --no-install-recommends ${missing[*]}"
with_su="su -c '$as_root'"

# Prints why and the command to run by hand (or a choice of two), and stops.
give_up() {
  {
    echo "$1 Install them, then start this again:"
    echo "  $2"
    if [ $# -gt 2 ]; then echo "or as root:"; echo "  $3"; fi
  } >&2
  exit 1
}

if [ "$(id -u)" -eq 0 ]; then
  export DEBIAN_FRONTEND=noninteractive
  { apt-get update && apt-get install -y --no-install-recommends "${missing[@]}"; } ||
    give_up "apt-get failed." "$as_root"
  exit 0
fi

if ! command -v sudo >/dev/null 2>&1; then
  give_up "This is not root and sudo is not installed." "$with_su"
fi
# sudo asks for a password on the controlling terminal; without one it can
# go on only when it needs no password.
if ! sudo -n true 2>/dev/null && ! { : </dev/tty; } 2>/dev/null; then
  give_up "sudo needs a password and there is no terminal to ask for it." "$with_sudo"
fi
{ sudo apt-get update && sudo apt-get install -y --no-install-recommends "${missing[@]}"; } ||
  give_up "sudo apt-get failed." "$with_sudo" "$with_su"
