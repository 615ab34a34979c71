# Which way the refined faces go round: as the input's by default, the step's
# own order (the viewer's) with viewer_order=True.
import numpy as np
import pytest
import sqrt2

from conftest import SAMPLES, TEST_DATA, torus


def signed_volume(V, F):
    """The volume enclosed by quads F, each fanned from its first corner; positive when they go round
    counter-clockwise seen from outside."""
    P = V.astype(np.float64)[F]
    volume = 0.0
    for k in range(1, F.shape[1] - 1):
        volume += np.einsum("ij,ij->i", P[:, 0], np.cross(P[:, k], P[:, k + 1])).sum()
    return volume / 6


def turned(F):
    """Each face's corners the other way round, the first kept: c0 c1 c2 c3 -> c0 c3 c2 c1."""
    return np.concatenate([F[:, :1], F[:, :0:-1]], axis=1)


@pytest.mark.parametrize("steps", [0, 1, 2, 3])
def test_the_cube_keeps_its_winding_and_the_viewers_order_turns_it(steps):
    V, F = sqrt2.read_off(SAMPLES / "cube.off")
    assert signed_volume(V, F) > 0
    V2, F2 = sqrt2.subdivide(V, F, steps=steps)
    W2, G2 = sqrt2.subdivide(V, F, steps=steps, viewer_order=True)
    assert signed_volume(V2, F2) > 0
    assert (signed_volume(W2, G2) > 0) == (steps % 2 == 0)
    # positions and numbering are the step's; only the corners after the first change order
    assert np.array_equal(V2.view(np.uint32), W2.view(np.uint32))
    assert np.array_equal(F2, turned(G2) if steps % 2 else G2)


def test_colours_and_origins_stay_with_their_vertices():
    source = TEST_DATA / "lenient" / "coff_header.off"
    V, F, C = sqrt2.read_off(source, lenient=True, colours=True)
    wound = sqrt2.subdivide(V, F, steps=1, colours=C, origins=True)
    viewers = sqrt2.subdivide(V, F, steps=1, colours=C, origins=True, viewer_order=True)
    assert np.array_equal(wound[1], turned(viewers[1]))
    assert np.array_equal(wound[1], sqrt2.subdivide(V, F, steps=1)[1])
    for a, b in zip(wound[:1] + wound[2:], viewers[:1] + viewers[2:]):
        assert np.array_equal(a, b)


def test_turned_faces_are_the_same_on_every_thread_count():
    V, F = torus(400, 250)  # 200 000 quads after one step: the loop splits
    one = sqrt2.subdivide(V, F, steps=1, jobs=1)[1]
    assert not np.array_equal(one, sqrt2.subdivide(V, F, steps=1, jobs=1, viewer_order=True)[1])
    for jobs in (2, 5, 0):
        assert np.array_equal(sqrt2.subdivide(V, F, steps=1, jobs=jobs)[1], one)
