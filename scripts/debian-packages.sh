# The Debian 12 packages each part of the set-up needs, for
# scripts/ensure-packages.sh; read by run.sh and test.sh.

# The normal build (preset default, also what run.sh builds): compiler,
# CMake, GLUT and GL, GoogleTest, Google Benchmark,
# mimalloc (every program's allocator), X11 and XTest for the
# end-to-end tests, the locale sources for the comma-decimal locale test,
# pybind11, Python's headers and numpy for the Python module.
build_packages=(build-essential cmake pkg-config libgtest-dev libgmock-dev libbenchmark-dev libmimalloc-dev
  freeglut3-dev libglu1-mesa-dev libgl1-mesa-dri libx11-dev libxtst-dev locales
  pybind11-dev python3-dev python3-numpy)
# Running the tests: each end-to-end test starts its own X server; the
# Python module's tests run on Debian's pytest and read and write other
# formats through meshio; man renders the manual pages for their test.
test_packages=(xvfb xauth python3-pytest python3-meshio man-db)
# The fuzz build (preset fuzz): clang with libFuzzer and the sanitizers.
fuzz_packages=(clang libclang-rt-14-dev)
# Building the Debian packages (scripts/build-packages.sh): debhelper with
# dh-python, and lintian over the result.
deb_packages=(debhelper dh-python lintian)
# The packages phase of test.sh (tests/debian/packages_test.sh) besides: a
# Debian 12 root made by debootstrap, and pip install . offline in a virtual
# environment with scikit-build as the build backend.
package_test_packages=(debootstrap python3-skbuild python3-venv python3-pip)
# run.sh without a display: a private X server, keys and a screenshot from the shell.
screenshot_packages=(xvfb xdotool imagemagick)
