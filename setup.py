# The build of `pip install .` (pyproject.toml): scikit-build configures,
# builds and installs the tree's CMake project with SQRT2_MODULE_ONLY, which
# builds the Python module sqrt2 alone and installs it into a folder of
# scikit-build's install tree; that folder is the wheel's top level. The
# same folder under the source tree stays empty: setuptools wants it to exist
# before CMake has run.
import os
import re
import sys

from skbuild import setup

here = os.path.dirname(os.path.abspath(__file__))
with open(os.path.join(here, "CMakeLists.txt"), encoding="utf-8") as lists:
    version = re.search(r"project\(\w+ VERSION ([0-9.]+)", lists.read()).group(1)

module_folder = "_skbuild/module"
os.makedirs(os.path.join(here, module_folder), exist_ok=True)
cmake_args = [
    "-DSQRT2_MODULE_ONLY=ON",
    "-DCMAKE_BUILD_TYPE=Release",
    f"-DPython_EXECUTABLE={sys.executable}",
    f"-DSQRT2_PYTHON_INSTALL_DIR:STRING={module_folder}",
]
try:  # pybind11 from PyPI, where pip fetched it; otherwise CMake finds the system's
    import pybind11

    cmake_args.append(f"-Dpybind11_DIR={pybind11.get_cmake_dir()}")
except (ImportError, AttributeError):
    pass

setup(
    name="sqrt2",
    version=version,
    description="sqrt(2) subdivision of polygon meshes over numpy arrays",
    python_requires=">=3.8",
    install_requires=["numpy"],
    packages=[""],
    package_dir={"": module_folder},
    cmake_args=cmake_args,
    cmake_languages=("CXX",),
)
