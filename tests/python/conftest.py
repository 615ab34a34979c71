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


def torus(rings, segments, triangles=False):
    """A closed torus of rings x segments quads (or twice as many triangles) as V, F."""
    import numpy as np

    u = np.repeat(np.arange(rings), segments) * (2 * np.pi / rings)
    v = np.tile(np.arange(segments), rings) * (2 * np.pi / segments)
    V = np.stack([(2 + np.cos(v)) * np.cos(u), (2 + np.cos(v)) * np.sin(u), np.sin(v)], axis=1)
    r, s = np.meshgrid(np.arange(rings), np.arange(segments), indexing="ij")
    a = r * segments + s
    b = ((r + 1) % rings) * segments + s
    c = ((r + 1) % rings) * segments + (s + 1) % segments
    d = r * segments + (s + 1) % segments
    if triangles:
        F = np.concatenate([np.stack([a, b, c], -1).reshape(-1, 3), np.stack([a, c, d], -1).reshape(-1, 3)])
    else:
        F = np.stack([a, b, c, d], -1).reshape(-1, 4)
    return V, F.astype(np.int32)


def off_text(V, counts, corners):
    """OFF text in the viewer's dialect of vertices V (written with 9 digits) and faces as counts and corners."""
    lines = ["OFF", f"{len(V)} {len(counts)} 0"]
    lines += [" ".join(f"{x:.9g}" for x in row) for row in V]
    at = 0
    for n in counts:
        lines.append(" ".join(str(i) for i in [n, *corners[at : at + n]]))
        at += n
    return "\n".join(lines) + "\n"


def random_mesh(seed, vertices=40, faces=60):
    """A random polygon mesh: faces of 3 to 6 distinct corners drawn from few vertices, so that
    edges are open, shared by two faces or by more, and wound either way."""
    import numpy as np

    rng = np.random.default_rng(seed)
    V = rng.normal(size=(vertices, 3))
    counts = rng.integers(3, 7, size=faces)
    corners = np.concatenate([rng.choice(vertices, size=n, replace=False) for n in counts])
    return V, counts, corners
