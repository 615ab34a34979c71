#!/usr/bin/env bash
# Builds the Debian packages of this tree (debian/) with dpkg-buildpackage,
# from a copy of the tree in OUT/source, so that the packages, the build and
# everything dpkg-buildpackage leaves beside the tree stay in OUT; then runs
# lintian over them, which fails on any error or warning not overridden.
# Installs what is missing for that first, as run.sh does.
#   scripts/build-packages.sh [OUT]      OUT: default build-packages
#   JOBS  parallel compile jobs (default: all cores)
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/debian-packages.sh
./scripts/ensure-packages.sh "${build_packages[@]}" "${deb_packages[@]}"
out=$(realpath -m "${1:-build-packages}")
jobs=${JOBS:-$(nproc)}

rm -rf --one-file-system "$out"
scripts/copy-tree.sh "$out/source"

(cd "$out/source" && DEB_BUILD_OPTIONS="parallel=$jobs" dpkg-buildpackage -b -uc -us)

echo "== the packages"
for deb in "$out"/*.deb; do
  dpkg-deb --field "$deb" Package Version Installed-Size Depends | tr '\n' ' '
  echo
done
echo "== lintian"
lintian --fail-on error,warning --show-overrides "$out"/*.changes
echo "lintian: no error, no warning that is not overridden"
