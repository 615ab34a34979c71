# Other formats through meshio (Debian's python3-meshio): read what meshio
# wrote, refine, write PLY and OBJ through meshio and read them back.
import pathlib
import subprocess
import sys

import meshio
import numpy as np
import pytest
import sqrt2

from conftest import torus

EXAMPLE = pathlib.Path(__file__).parents[2] / "examples" / "refine_with_meshio.py"


@pytest.mark.parametrize("source_format", ["ply", "obj", "stl"])
def test_a_mesh_meshio_wrote_refines_and_goes_back_through_meshio(source_format, tmp_path):
    V, F = torus(12, 8, triangles=True)
    source = tmp_path / f"torus.{source_format}"
    meshio.write(source, meshio.Mesh(V, [("triangle", F)]), **({"binary": False} if source_format != "obj" else {}))
    read = meshio.read(source)
    points, [triangles] = read.points, [block.data for block in read.cells if block.type == "triangle"]
    V2, F2 = sqrt2.subdivide(points, triangles, steps=2)
    # the step on the points as meshio gave them (float64 narrowed), the result's counts as the torus gives them
    assert np.array_equal(V2, sqrt2.subdivide(points.astype(np.float32), triangles, steps=2)[0])
    assert (len(V2), F2.shape) == (len(points) + len(triangles) + len(triangles) * 3 // 2, (len(triangles) * 3, 4))
    for target_format in ("ply", "obj"):
        target = tmp_path / f"refined.{target_format}"
        meshio.write(target, meshio.Mesh(V2, [("quad", F2)]))
        back = meshio.read(target)
        assert np.array_equal(back.points.astype(np.float32), V2)
        assert [block.type for block in back.cells] == ["quad"]
        assert np.array_equal(back.cells[0].data, F2)


def test_the_meshio_example_refines_a_file(tmp_path):
    V, F = torus(10, 6)
    source, target = tmp_path / "torus.obj", tmp_path / "refined.ply"
    meshio.write(source, meshio.Mesh(V, [("quad", F)]))
    run = subprocess.run([sys.executable, str(EXAMPLE), str(source), str(target), "2"], capture_output=True, text=True)
    assert run.returncode == 0, run.stderr
    refined = meshio.read(target)
    V2, F2 = sqrt2.subdivide(meshio.read(source).points, F, steps=2)
    assert np.array_equal(refined.points.astype(np.float32), V2)
    assert np.array_equal(refined.cells[0].data, F2)
