# Other formats through meshio (Debian's python3-meshio): read what meshio
# wrote, refine, write PLY and OBJ through meshio and read them back.
import pathlib
import subprocess
import sys

import meshio
import numpy as np
import pytest
import sqrt2

from conftest import SAMPLES, torus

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


def run_example(source, target, steps):
    run = subprocess.run([sys.executable, str(EXAMPLE), str(source), str(target), str(steps)],
                         capture_output=True, text=True)
    assert run.returncode == 0, run.stderr
    return run.stdout


def test_the_sample_obj_is_the_house_of_the_off_samples():
    obj = meshio.read(SAMPLES / "house.obj")
    V, (counts, corners) = sqrt2.read_off(SAMPLES / "house.off")
    assert np.array_equal(obj.points.astype(np.float32), V)
    assert [(block.type, len(block.data)) for block in obj.cells] == [("polygon", 1), ("quad", 5), ("triangle", 5)]
    assert np.array_equal(np.concatenate([block.data.reshape(-1) for block in obj.cells]), corners)


def test_the_example_on_the_sample_gives_the_tools_bytes_as_off(tool_bytes, tmp_path):
    said = run_example(SAMPLES / "house.obj", tmp_path / "house.off", 2)
    assert said == "11 vertices -> 42 vertices, 40 quads\n"
    assert (tmp_path / "house.off").read_bytes() == tool_bytes(SAMPLES / "house.off", "-n", "2")


def signed_volume(points, triangles):
    a, b, c = (points[triangles[:, k]].astype(np.float64) for k in range(3))
    return np.einsum("ij,ij->i", a, np.cross(b, c)).sum() / 6


def test_the_example_writes_two_triangles_per_quad_where_the_format_holds_only_triangles(tmp_path):
    target = tmp_path / "house.stl"
    said = run_example(SAMPLES / "house.obj", target, 2)
    assert said == "11 vertices -> 42 vertices, 80 triangles, two per quad\n"
    V2, F2 = sqrt2.subdivide(*sqrt2.read_off(SAMPLES / "house.off"), steps=2)
    back = meshio.read(target)
    assert [block.type for block in back.cells] == ["triangle"] and len(back.cells[0].data) == 2 * len(F2)
    # the same surface, wound the same way: the quads' fans from their first corners
    fans = np.concatenate([F2[:, [0, 1, 2]], F2[:, [0, 2, 3]]])
    assert np.isclose(signed_volume(back.points, back.cells[0].data), signed_volume(V2, fans), rtol=1e-5)
    assert len(np.unique(back.points.round(4), axis=0)) == len(V2)
