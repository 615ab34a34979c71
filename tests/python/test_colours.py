# Vertex colours carried through the steps, and where each new vertex comes
# from: the tool's --keep-colours bytes.
import numpy as np
import pytest
import sqrt2

from conftest import TEST_DATA, torus

COLOURED = [TEST_DATA / "lenient" / name for name in
            ("coff_header.off", "cnoff_header.off", "ncoff_header.off", "stcoff_header.off")]


def integer_coloured_torus(tmp_path):
    """A torus whose vertices have random integer colours, some beyond 0 .. 255, as a COFF file."""
    V, F = torus(9, 7)
    rng = np.random.default_rng(5)
    C = rng.integers(-20, 280, size=(len(V), 3))
    text = f"COFF\n{len(V)} {len(F)} 0\n"
    text += "".join(f"{x:.9g} {y:.9g} {z:.9g} {r} {g} {b}\n" for (x, y, z), (r, g, b) in zip(V, C))
    text += "".join("4 " + " ".join(map(str, face)) + "\n" for face in F)
    source = tmp_path / "coloured_torus.off"
    source.write_text(text)
    return source


@pytest.mark.parametrize("steps", [0, 1, 2])
def test_colours_give_the_tools_keep_colours_bytes(steps, tool_bytes, tmp_path):
    for source in COLOURED + [integer_coloured_torus(tmp_path)]:
        V, F, C = sqrt2.read_off(source, lenient=True, colours=True)
        V2, F2, C2 = sqrt2.subdivide(V, F, steps=steps, colours=C, alpha=0.3)
        assert C2.dtype == C.dtype and C2.shape == (len(V2), C.shape[1])
        expected = tool_bytes(source, "--lenient", "--keep-colours", "-n", str(steps), "--alpha", "0.3")
        assert sqrt2.format_off(V2, F2, colours=C2) == expected, source.name


def test_integer_colours_come_as_int32_and_float_colours_as_float32(tmp_path):
    _, _, integers = sqrt2.read_off(integer_coloured_torus(tmp_path), lenient=True, colours=True)
    # the file's own integers: the writer holds them to 0 .. 255, the steps take them as they are
    assert integers.dtype == np.int32 and integers.min() < 0 and integers.max() > 255
    _, _, floats = sqrt2.read_off(COLOURED[0], lenient=True, colours=True)
    assert floats.dtype == np.float32 and floats.shape == (5, 4)
    _, _, none = sqrt2.read_off(TEST_DATA / "lenient" / "noff_header.off", lenient=True, colours=True)
    assert none is None


@pytest.mark.parametrize("steps", [0, 1, 2])
def test_integer_colours_of_a_result_are_those_its_file_holds(steps, tmp_path):
    # colours from -480 to 720, so that the steps' means go beyond 0 .. 255 too
    V, F, C = sqrt2.read_off(integer_coloured_torus(tmp_path), lenient=True, colours=True)
    V2, F2, C2 = sqrt2.subdivide(V, F, steps=steps, colours=C * 4 - 400)
    assert C2.min() == 0 and C2.max() == 255
    _, _, written = sqrt2.parse_off(sqrt2.format_off(V2, F2, colours=C2), lenient=True, colours=True)
    assert np.array_equal(C2, written)


def test_origins_name_the_faces_vertices_and_open_edges_of_the_level_before():
    # one quad: its middle, its four moved corners and a middle per open edge
    V = np.array([[0, 0, 0], [1, 0, 0], [1, 1, 0], [0, 1, 0]], np.float32)
    V2, F2, origins = sqrt2.subdivide(V, np.array([[0, 1, 2, 3]]), origins=True)
    assert origins.shape == (len(V2), 3) and origins.dtype == np.int32
    kinds = sorted(origins[:, 0].tolist())
    assert kinds == [0] + [1] * 4 + [2] * 4
    middles = origins[origins[:, 0] == 2][:, 1:]
    assert sorted(map(sorted, middles.tolist())) == [[0, 1], [0, 3], [1, 2], [2, 3]]
    for (kind, index, other), position in zip(origins, V2):
        if kind == 2:  # an open edge's middle lies at the mean of its ends
            assert np.allclose(position, (V[index] + V[other]) / 2)


def test_colours_of_another_shape_type_or_count_are_refused():
    V, F = torus(4, 3)
    with pytest.raises(TypeError):
        sqrt2.subdivide(V, F, colours=np.zeros((len(V), 2)))
    with pytest.raises(TypeError):
        sqrt2.subdivide(V, F, colours=np.zeros((len(V), 3), bool))
    with pytest.raises(ValueError, match="colours hold 33 values, not 3 for each of 12 vertices"):
        sqrt2.subdivide(V, F, colours=np.zeros((len(V) - 1, 3), np.float32))
    with pytest.raises(ValueError):
        sqrt2.format_off(V, F, colours=np.zeros((len(V) + 1, 4), np.uint8))
