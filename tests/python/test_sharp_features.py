# Sharp features through the module: the tool's bytes for the same options,
# the creases of the result handed on, and the keywords' refusals.
import numpy as np
import pytest
import sqrt2

from conftest import SAMPLES


def cube():
    return sqrt2.read_off(SAMPLES / "cube.off")


@pytest.mark.parametrize(
    "keywords, options",
    [
        (dict(crease_angle=60), ["--crease-angle", "60"]),
        (dict(boundary="smooth"), ["--boundary", "smooth"]),
        (dict(creases=np.array([[0, 1], [1, 2]], dtype=np.int64), sharpness=np.array([1.5, np.inf])), None),
    ],
)
def test_the_tools_bytes_for_the_same_features(tmp_path, tool_bytes, keywords, options):
    V, F = cube()
    if options is None:
        (tmp_path / "creases.txt").write_text("0 1 1.5\n1 2\n")
        options = ["--creases", str(tmp_path / "creases.txt")]
    V2, F2 = sqrt2.subdivide(V, F, steps=3, **keywords)
    assert sqrt2.format_off(V2, F2) == tool_bytes(SAMPLES / "cube.off", "-n", "3", *options)


def test_an_open_grid_stays_flat_and_its_corners_stay():
    n = 6
    V = np.array([[x, y, 0] for y in range(n) for x in range(n)], dtype=np.float32)
    F = np.array([[r * n + c, r * n + c + 1, (r + 1) * n + c + 1, (r + 1) * n + c] for r in range(n - 1) for c in range(n - 1)])
    V2, F2 = sqrt2.subdivide(V, F, steps=3, boundary="smooth")
    assert np.all(V2[:, 2] == 0)
    for corner in [(0, 0), (n - 1, 0), (0, n - 1), (n - 1, n - 1)]:
        assert np.any(np.all(V2[:, :2] == np.array(corner, dtype=np.float32), axis=1))
    # the plain step pulls the boundary in
    W2, _ = sqrt2.subdivide(V, F, steps=3)
    assert W2[:, 0].min() > 0 and V2[:, 0].min() == 0


def test_the_result_creases_go_on_in_a_later_call():
    V, F = cube()
    both = sqrt2.subdivide(V, F, steps=2, crease_angle=60, viewer_order=True)
    V1, F1, E1, S1, C1 = sqrt2.subdivide(V, F, steps=1, crease_angle=60, viewer_order=True, with_creases=True)
    assert E1.shape == (24, 2) and E1.dtype == np.int32 and np.all(np.isinf(S1)) and C1.shape == (0,)
    again = sqrt2.subdivide(V1, F1, steps=1, creases=E1, sharpness=S1, viewer_order=True)
    assert np.array_equal(both[0].view(np.uint32), again[0].view(np.uint32))
    assert np.array_equal(both[1], again[1])


@pytest.mark.parametrize(
    "keywords, error, words",
    [
        (dict(boundary="round"), ValueError, "boundary must be"),
        (dict(corners="angle=x"), ValueError, "corners must be"),
        (dict(creases=np.array([[0, 2]])), ValueError, "0 2 is no edge"),
        (dict(creases=np.array([[0, 8]])), ValueError, "vertex 8 is outside"),
        (dict(creases=np.array([[0.0, 1.0]])), TypeError, "integers"),
        (dict(creases=np.array([0, 1, 2])), TypeError, "(k, 2)"),
        (dict(creases=np.array([[0, 1]]), sharpness=np.array([1.0, 2.0])), ValueError, "one value per crease"),
        (dict(sharpness=np.array([1.0])), ValueError, "sharpness needs creases"),
    ],
)
def test_keywords_that_do_not_fit_are_refused(keywords, error, words):
    V, F = cube()
    with pytest.raises(error, match=words.replace("(", r"\(").replace(")", r"\)")):
        sqrt2.subdivide(V, F, **keywords)


def test_the_side_file_written_and_read_back_and_its_refusals(tmp_path):
    E = np.array([[0, 1], [5, 2]])
    sqrt2.write_creases(tmp_path / "c.txt", E, sharpness=np.array([np.inf, 0.1]), corners=np.array([3]))
    assert (tmp_path / "c.txt").read_text() == "0 1\n5 2 0.1\ncorner 3\n"
    E2, S2, C2 = sqrt2.read_creases(tmp_path / "c.txt")
    assert np.array_equal(E2, E) and E2.dtype == np.int32
    assert np.isinf(S2[0]) and S2[1] == np.float32(0.1) and np.array_equal(C2, [3])
    # what the tool reads and writes: --creases-out of a run read back
    V, F = cube()
    *_, E1, S1, C1 = sqrt2.subdivide(V, F, crease_angle=60, with_creases=True)
    sqrt2.write_creases(tmp_path / "one.txt", E1, sharpness=S1, corners=C1)
    assert all(np.array_equal(a, b) for a, b in zip(sqrt2.read_creases(tmp_path / "one.txt"), (E1, S1, C1)))
    with pytest.raises(FileNotFoundError):
        sqrt2.read_creases(tmp_path / "missing.txt")
    (tmp_path / "bad.txt").write_text("0 1\n0 1 2 3\n")
    with pytest.raises(sqrt2.OffError) as refusal:
        sqrt2.read_creases(tmp_path / "bad.txt")
    assert refusal.value.line == 2
    with pytest.raises(ValueError, match="one value per edge"):
        sqrt2.write_creases(tmp_path / "x.txt", E, sharpness=np.array([1.0]))
