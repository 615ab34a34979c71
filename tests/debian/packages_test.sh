#!/usr/bin/env bash
# The whole way in, as users of Debian and of Python take it, in OUT (default
# build-packages/) and nowhere else:
#   1. the Debian packages built (scripts/build-packages.sh, lintian included);
#   2. a fresh Debian 12 of its own (debootstrap, OUT/root) with a compiler,
#      CMake, pkg-config and man, where `apt-get install ./*.deb` pulls in the
#      packages' run-time dependencies and nothing of the build; there the
#      tool's version, a refined sample, `import sqrt2`, the C++ example
#      built with CMake and with pkg-config (the same bytes as the tool),
#      `man -w`, the completion; then the packages purged and autoremoved,
#      leaving none of their files and exactly the packages there were before;
#   3. `pip install --no-build-isolation .` from a copy of the tree into a
#      virtual environment, offline, and the Python tests on that module.
# Needs root (debootstrap, chroot); as another user it prints why it skips
# and exits with status 77. A passing run removes the root again.
#   tests/debian/packages_test.sh [OUT]
#   DEBIAN_MIRROR  the archive debootstrap and apt use (default http://deb.debian.org/debian)
#   JOBS           parallel compile jobs (default: all cores)
set -euo pipefail
cd "$(dirname "$0")/../.."
tree=$PWD
out=$(realpath -m "${1:-build-packages}")
mirror=${DEBIAN_MIRROR:-http://deb.debian.org/debian}
# The binary packages debian/control makes.
mapfile -t ours < <(sed -n 's/^Package: *//p' debian/control)

if [ "$(id -u)" -ne 0 ]; then
  echo "skip: needs root, to make a Debian root of its own with debootstrap and chroot into it"
  exit 77
fi
fail() {
  echo "FAIL: $*"
  exit 1
}
step() {
  echo "-- $* ($((SECONDS))s)"
}

step "the packages"
scripts/build-packages.sh "$out"

step "a fresh Debian 12 in $out/root"
root=$out/root
debootstrap --variant=minbase bookworm "$root" "$mirror" >"$out/debootstrap.log" 2>&1 ||
  { tail -20 "$out/debootstrap.log"; fail "debootstrap bookworm from $mirror"; }
# Every command in the root runs with a plain environment of its own.
in_root() {
  chroot "$root" /usr/bin/env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root LC_ALL=C.UTF-8 \
    DEBIAN_FRONTEND=noninteractive "$@"
}
installed_packages() {
  in_root dpkg-query -W -f '${Package}\n' | sort
}
in_root apt-get update -q >/dev/null
# What a developer brings: a compiler, CMake, pkg-config and man.
in_root apt-get install -y -q -o Dpkg::Use-Pty=0 --no-install-recommends g++ cmake make pkg-config man-db >/dev/null
before=$(installed_packages)

step "apt-get install ./*.deb"
mkdir -p "$root/tmp/debs" "$root/tmp/work"
cp "$out"/*.deb "$root/tmp/debs/"
debs=()
for package in "${ours[@]}"; do debs+=("$(cd "$root" && ls tmp/debs/"${package}"_*.deb)"); done
in_root sh -c "cd / && apt-get install -y -q -o Dpkg::Use-Pty=0 --no-install-recommends ${debs[*]/#/./}" >"$out/apt-install.log" ||
  { tail -20 "$out/apt-install.log"; fail "apt-get install of the packages"; }
pulled=$(comm -13 <(echo "$before") <(installed_packages))
echo "pulled in beside the packages: $(comm -23 <(echo "$pulled") <(printf '%s\n' "${ours[@]}" | sort) | tr '\n' ' ')"
build_side=$(grep -vxF -e libsqrt2-dev <<<"$pulled" | grep -E -e '-dev(:|$)' -e '^(cmake|g\+\+|gcc|pybind11|dh-)' || true)
[ -z "$build_side" ] || fail "apt-get install pulled in build packages: $build_side"

step "the programs, the module, the example"
version=$(in_root dpkg-query -W -f '${Version}' sqrt2-subdivide)
[ "$(in_root sqrt2-subdivide --version)" = "sqrt2-subdivide $version" ] ||
  fail "sqrt2-subdivide --version says '$(in_root sqrt2-subdivide --version)', the package is $version"
cp samples/torus.off tests/data/lenient/comment_lines_inside_blocks.off "$root/tmp/work/"
in_root sqrt2-subdivide -n 2 /tmp/work/torus.off /tmp/work/torus2.off || fail "sqrt2-subdivide -n 2 torus.off"
in_root sqrt2-subdivide --check /tmp/work/torus2.off >/dev/null || fail "the refined torus has findings"
missing=$(in_root ldd /usr/bin/sqrt2-viewer /usr/bin/sqrt2-subdivide | grep 'not found' || true)
[ -z "$missing" ] || fail "libraries the packages do not pull in: $missing"
in_root python3 -c '
import os, sqrt2
V, F = sqrt2.read_off("/tmp/work/torus.off")
V2, F2 = sqrt2.subdivide(V, F, steps=1)
assert len(V2) == len(V) + len(F), (len(V), len(F), len(V2))
here = os.path.dirname(sqrt2.__file__)
assert all(os.path.isfile(os.path.join(here, name)) for name in ("sqrt2.pyi", "sqrt2-stubs/__init__.pyi")), os.listdir(here)
print("import sqrt2:", sqrt2.__file__)' || fail "python3 -c 'import sqrt2', one step, and the stub beside the module"

cp -r examples "$root/tmp/work/example"
in_root cmake -S /tmp/work/example -B /tmp/work/example/build -DCMAKE_BUILD_TYPE=Release >/dev/null ||
  fail "configuring examples/ against the installed CMake package"
in_root cmake --build /tmp/work/example/build >/dev/null || fail "building examples/ with CMake"
in_root sh -c 'c++ /tmp/work/example/main.cpp $(pkg-config --cflags --libs sqrt2) -o /tmp/work/refine_off_pc' ||
  fail "building examples/main.cpp with pkg-config's flags"
lenient=/tmp/work/comment_lines_inside_blocks.off
in_root sqrt2-subdivide --lenient -n 2 $lenient /tmp/work/tool.off
in_root /tmp/work/example/build/refine_off $lenient /tmp/work/cmake.off 2 >/dev/null
in_root /tmp/work/refine_off_pc $lenient /tmp/work/pc.off 2 >/dev/null
cmp "$root/tmp/work/tool.off" "$root/tmp/work/cmake.off" || fail "the example built with CMake writes other bytes than the tool"
cmp "$root/tmp/work/tool.off" "$root/tmp/work/pc.off" || fail "the example built with pkg-config writes other bytes than the tool"

for page in sqrt2-subdivide sqrt2-viewer; do
  in_root man -w "$page" || fail "man -w $page"
done
in_root bash -c 'source /usr/share/bash-completion/completions/sqrt2-subdivide && complete -p sqrt2-subdivide' ||
  fail "the completion is not where bash-completion looks"

step "apt-get purge, autoremove"
files=$(in_root dpkg-query -L "${ours[@]}" | sort -u)
in_root apt-get purge -y -q -o Dpkg::Use-Pty=0 "${ours[@]}" >/dev/null
in_root apt-get autoremove --purge -y -q -o Dpkg::Use-Pty=0 >/dev/null
left=$(comm -13 <(echo "$before") <(installed_packages))
[ -z "$left" ] || fail "packages left after purge and autoremove: $left"
while IFS= read -r path; do
  [ -n "$path" ] && [ "$path" != /. ] || continue
  if [ -e "$root$path" ] || [ -L "$root$path" ]; then
    # What is left must be a folder that another package owns too.
    [ -d "$root$path" ] && in_root dpkg-query -S "$path" >/dev/null 2>&1 || fail "$path is left after the purge"
  fi
done <<<"$files"
echo "nothing of the packages is left; the root has the packages it had before"

step "pip install --no-build-isolation . into a virtual environment"
scripts/copy-tree.sh "$out/pip-source"
/usr/bin/python3 -m venv --system-site-packages "$out/venv"
(cd "$out/pip-source" && env -u PYTHONPATH PIP_NO_INDEX=1 "$out/venv/bin/python" -m pip install -q \
  --no-build-isolation .) || fail "pip install --no-build-isolation ."
module=$(cd / && env -u PYTHONPATH "$out/venv/bin/python" -c 'import sqrt2; print(sqrt2.__file__)')
[[ $module == "$out/venv/"* ]] || fail "the virtual environment imports sqrt2 from $module"
echo "the virtual environment imports $module"
# The Python tests on that module; the tool of the package build gives the
# bytes they compare with.
(cd tests/python && env -u PYTHONPATH SQRT2_TOOL="$out/source/obj-$(dpkg-architecture -qDEB_HOST_MULTIARCH)/tools/sqrt2-subdivide" \
  SAMPLES_DIR="$tree/samples" TEST_DATA_DIR="$tree/tests/data" PYTHONDONTWRITEBYTECODE=1 \
  "$out/venv/bin/python" -m pytest -q -p no:cacheprovider .) || fail "the Python tests on the module pip installed"

# The root is some 800 MB; a failed run keeps it to look into.
rm -rf --one-file-system "$root"
step "done"
