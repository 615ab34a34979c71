# Reading, refining and writing in Python gives the batch tool's bytes.
import numpy as np
import pytest
import sqrt2

from conftest import SAMPLES, TEST_DATA

SAMPLE_FILES = sorted(SAMPLES.glob("*.off"))
ALPHAS = ["0.5", "0.4", "0.3", "0.2", "0.1"]


@pytest.mark.parametrize("sample", SAMPLE_FILES, ids=lambda p: p.name)
@pytest.mark.parametrize("steps", [0, 1, 2, 3])
def test_samples_give_the_tools_bytes(sample, steps, tool_bytes, tmp_path):
    V, F = sqrt2.read_off(sample)
    V2, F2 = sqrt2.subdivide(V, F, steps=steps)
    out = tmp_path / "python-out.off"
    sqrt2.write_off(out, V2, F2)
    assert out.read_bytes() == tool_bytes(sample, "-n", str(steps))


@pytest.mark.parametrize("alpha", ALPHAS)
@pytest.mark.parametrize("exact", [False, True], ids=["six-digits", "exact"])
@pytest.mark.parametrize("jobs", [1, 3])
def test_weights_digits_and_threads_give_the_tools_bytes(alpha, exact, jobs, tool_bytes):
    sample = SAMPLES / "torus.off"
    V, F = sqrt2.read_off(sample, jobs=jobs)
    V2, F2 = sqrt2.subdivide(V, F, steps=2, alpha=float(alpha), jobs=jobs)
    options = ["-n", "2", "--alpha", alpha, "-j", str(jobs)] + (["--exact"] if exact else [])
    assert sqrt2.format_off(V2, F2, exact=exact, jobs=jobs) == tool_bytes(sample, *options)
