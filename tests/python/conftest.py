# Shared pieces of the Python module's tests: the batch tool, the samples and
# the fixtures, from the environment ctest gives (tests/CMakeLists.txt).
import os
import pathlib
import subprocess

import pytest

TOOL = os.environ.get("SQRT2_TOOL", "")
SAMPLES = pathlib.Path(os.environ.get("SAMPLES_DIR", pathlib.Path(__file__).parents[2] / "samples"))
TEST_DATA = pathlib.Path(os.environ.get("TEST_DATA_DIR", pathlib.Path(__file__).parents[1] / "data"))


@pytest.fixture
def tool_bytes(tmp_path):
    """tool_bytes(input, *options) -> the file `sqrt2-subdivide *options input out.off` writes."""

    def run(input_file, *options):
        if not TOOL:
            pytest.skip("SQRT2_TOOL is not set")
        out = tmp_path / "tool-out.off"
        subprocess.run([TOOL, *options, str(input_file), str(out)], check=True, stderr=subprocess.PIPE)
        return out.read_bytes()

    return run
