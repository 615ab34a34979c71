# The forms of the faces and the types of the arrays the module takes, and
# the arrays it gives.
import json
import os
import subprocess
import sys
import textwrap

import numpy as np
import pytest
import sqrt2

from conftest import SAMPLES, off_text, random_mesh


def padded(counts, corners):
    out, at = [], 0
    for n in counts:
        out += [n, *corners[at : at + n]]
        at += n
    return np.array(out)


def same_result(a, b):
    return np.array_equal(a[0], b[0]) and np.array_equal(a[1], b[1])


def test_the_three_forms_of_mixed_faces_give_one_result():
    V, counts, corners = random_mesh(3)
    V = V.astype(np.float32)
    by_counts = sqrt2.subdivide(V, (counts, corners), steps=2)
    assert same_result(sqrt2.subdivide(V, padded(counts, corners), steps=2), by_counts)
    read = sqrt2.parse_off(off_text(V, counts, corners))
    assert same_result(sqrt2.subdivide(*read, steps=2), by_counts)


def test_rows_of_faces_equal_the_other_forms():
    V, F = sqrt2.read_off(SAMPLES / "torus.off")
    assert F.shape[1] == 4 and F.dtype == np.int32
    by_rows = sqrt2.subdivide(V, F)
    counts = np.full(len(F), 4)
    assert same_result(sqrt2.subdivide(V, (counts, F.reshape(-1))), by_rows)
    assert same_result(sqrt2.subdivide(V, padded(counts, F.reshape(-1))), by_rows)


@pytest.mark.parametrize("convert", [
    lambda F: F.astype(np.int64), lambda F: F.astype(np.uint16), lambda F: F.astype(np.int8),
    np.asfortranarray, lambda F: np.repeat(F, 2, axis=1)[:, ::2], lambda F: F.tolist(),
], ids=["int64", "uint16", "int8", "fortran-order", "strided", "list"])
def test_any_integer_faces_in_any_layout_give_the_same_result(convert):
    V, F = sqrt2.read_off(SAMPLES / "cube.off")
    assert same_result(sqrt2.subdivide(V, convert(F), steps=2), sqrt2.subdivide(V, F, steps=2))


def test_vertices_in_other_layouts_give_the_same_result():
    V, F = sqrt2.read_off(SAMPLES / "octahedron.off")
    expected = sqrt2.subdivide(V, F)
    assert same_result(sqrt2.subdivide(np.asfortranarray(V), F), expected)
    assert same_result(sqrt2.subdivide(np.hstack([V, V])[:, :3], F), expected)


def other_order(array):
    """The same values in the byte order this machine does not use."""
    array = np.asarray(array)
    return array.astype(array.dtype.newbyteorder())


@pytest.mark.parametrize("convert", [
    lambda V, F, C: (other_order(V), F, C),
    lambda V, F, C: (other_order(V.astype(np.float64)), F, C),
    lambda V, F, C: (V, other_order(F), C),
    lambda V, F, C: (V, other_order(F.astype(np.int64)), C),
    lambda V, F, C: (V, (other_order(np.full(len(F), 4)), other_order(F.reshape(-1))), C),
    lambda V, F, C: (V, other_order(padded(np.full(len(F), 4), F.reshape(-1))), C),
    lambda V, F, C: (V, F, other_order(C)),
    lambda V, F, C: (V, F, other_order(C.astype(np.float32) / 255)),
], ids=["float32", "float64", "int32-faces", "int64-faces", "counts-and-corners", "padded", "int-colours",
        "float-colours"])
def test_arrays_in_the_other_byte_order_are_read_as_their_values(convert):
    V, F = sqrt2.read_off(SAMPLES / "torus.off")
    C = np.arange(3 * len(V)).reshape(-1, 3) % 256
    V1, F1, C1 = convert(V, F, C)
    expected = sqrt2.subdivide(V, F, steps=2, colours=np.asarray(C1, C1.dtype.newbyteorder("=")))
    result = sqrt2.subdivide(V1, F1, steps=2, colours=C1)
    assert all(np.array_equal(a, b) for a, b in zip(result, expected))
    assert sqrt2.format_off(V1, F1, colours=C1) == sqrt2.format_off(V, F, colours=np.asarray(C1, C1.dtype.newbyteorder("=")))


@pytest.mark.parametrize("integers", [
    lambda V: V.astype(np.int32).tolist(), lambda V: V.astype(np.int8), lambda V: other_order(V.astype(np.int64)),
    lambda V: (V + 3).astype(np.uint16), lambda V: V.astype(np.int64) * (2**40 + 1),
], ids=["list", "int8", "int64-other-order", "uint16", "beyond-float32"])
def test_integer_vertices_are_taken_as_float64(integers):
    V, F = sqrt2.read_off(SAMPLES / "cube.off")  # whole coordinates
    given = integers(V)
    as_float64 = np.asarray(given).astype(np.float64)
    assert same_result(sqrt2.subdivide(given, F, steps=2), sqrt2.subdivide(as_float64, F, steps=2))
    assert sqrt2.format_off(given, F, exact=True) == sqrt2.format_off(as_float64, F, exact=True)


def test_float64_vertices_are_narrowed_as_the_reader_narrows_a_parsed_double():
    rng = np.random.default_rng(7)
    V = rng.normal(size=(30, 3)) * 10.0 ** rng.integers(-8, 8, size=(30, 1))
    counts = np.full(20, 3)
    corners = np.concatenate([rng.choice(30, 3, replace=False) for _ in counts])
    # 17 significant digits give back the very double; the reader parses it and narrows it
    text = "OFF\n30 20 0\n" + "".join(" ".join(repr(float(x)) for x in row) + "\n" for row in V)
    text += "".join(f"3 {a} {b} {c}\n" for a, b, c in corners.reshape(-1, 3))
    read = sqrt2.parse_off(text)
    assert np.array_equal(sqrt2.subdivide(V, (counts, corners), steps=0)[0].view(np.uint32), read[0].view(np.uint32))
    assert same_result(sqrt2.subdivide(V, (counts, corners), steps=2), sqrt2.subdivide(*read, steps=2))


def test_results_are_numpy_arrays_over_the_librarys_own_memory():
    V, F = sqrt2.read_off(SAMPLES / "cube.off")
    V2, F2 = sqrt2.subdivide(V, F, steps=3)
    assert (V2.dtype, V2.shape, F2.dtype, F2.shape) == (np.float32, (8 + 6 + 12 + 24, 3), np.int32, (48, 4))
    for result in (V, F, V2, F2):
        assert not result.flags.owndata and type(result.base).__name__ == "PyCapsule"
        assert result.flags.c_contiguous and result.flags.writeable
    del V2
    assert F2.max() == 49  # the faces stay alive on their own


def test_no_steps_give_the_mesh_in_its_own_form():
    V, F = sqrt2.read_off(SAMPLES / "house.off")
    V0, F0 = sqrt2.subdivide(V.astype(np.float64), F, steps=0)
    assert np.array_equal(V0, V) and isinstance(F0, tuple)
    assert all(np.array_equal(a, b) for a, b in zip(F0, F))
    assert "steps=0 gives the mesh as it is" in sqrt2.subdivide.__doc__


def test_a_step_drops_the_vertices_no_face_uses_and_numbers_the_others_anew():
    # the cube with a vertex that no face names put in as vertex 3
    V, F = sqrt2.read_off(SAMPLES / "cube.off")
    with_unused = np.insert(V, 3, [9, 9, 9], axis=0)
    renumbered = np.where(F >= 3, F + 1, F)
    V0, F0 = sqrt2.subdivide(with_unused, renumbered, steps=0)
    assert np.array_equal(V0, with_unused) and np.array_equal(F0, renumbered)
    V1, F1 = sqrt2.subdivide(with_unused, renumbered)
    assert same_result((V1, F1), sqrt2.subdivide(V, F)) and [9, 9, 9] not in V1.tolist()
    assert "dropped" in sqrt2.subdivide.__doc__


def test_a_mesh_without_faces_is_kept_as_it_is():
    V = np.zeros((4, 3), np.float32)
    V2, F2 = sqrt2.subdivide(V, np.zeros((0, 3), np.int32))
    assert V2.shape == (0, 3) and F2.shape == (0, 4)
    assert sqrt2.format_off(V, np.zeros((0, 3), np.int32)) == b"OFF\n4 0 666\n0 0 0\n0 0 0\n0 0 0\n0 0 0\n"


def test_lists_for_the_arrays_give_the_same_result():
    # a list is converted into an array that only the call holds: it must
    # live until the step has read it
    V, F = sqrt2.read_off(SAMPLES / "torus.off")
    expected = sqrt2.subdivide(V, F, steps=2)
    for _ in range(5):
        crowd = [np.ones(1000) for _ in range(100)]  # fresh blocks where a freed array would be
        assert same_result(sqrt2.subdivide(V.tolist(), F.tolist(), steps=2), expected)
        assert sqrt2.format_off(V.tolist(), (np.full(len(F), 4).tolist(), F.reshape(-1).tolist())) == \
            sqrt2.format_off(V, F)
        del crowd


IN_PLACE_CHILD = textwrap.dedent("""
    import json, sys
    import numpy as np
    sys.path.insert(0, sys.argv[1])
    from conftest import torus
    import sqrt2
    V, F = torus(1000, 500)
    # float32 and int32 in C order, read-only and over memory numpy does not own
    V32 = np.frombuffer(V.astype(np.float32).tobytes(), np.float32).reshape(-1, 3)
    F32 = np.frombuffer(F.astype(np.int32).tobytes(), np.int32).reshape(-1, 4)
    V64, F64 = V.astype(np.float64), F.astype(np.int64)
    C32 = np.ascontiguousarray(np.abs(V32[:, [0, 1, 2, 0]]) / 3, np.float32)
    colours = {id(V32): C32, id(V64): C32.astype(np.float64)}

    def peak_mb(call):
        resident = next(int(l.split()[1]) for l in open("/proc/self/status") if l.startswith("VmRSS:"))
        open("/proc/self/clear_refs", "w").write("5")
        result = call()
        peak = next(int(l.split()[1]) for l in open("/proc/self/status") if l.startswith("VmHWM:"))
        del result
        return (peak - resident) / 1024

    calls = {
        "write_off": lambda v, f: sqrt2.write_off(sys.argv[2], v, f, jobs=1),
        "check": lambda v, f: sqrt2.check(v, f),
        "subdivide": lambda v, f: sqrt2.subdivide(v, f, jobs=1),
        "subdivide with colours": lambda v, f: sqrt2.subdivide(v, f, jobs=1, colours=colours[id(v)], origins=True),
    }
    call, arrays = calls[sys.argv[3]], (V32, F32) if sys.argv[4] == "in place" else (V64, F64)
    print(json.dumps(peak_mb(lambda: call(*arrays))))
""")


def test_float32_and_int32_arrays_are_read_in_place_and_others_converted_once(tmp_path):
    # 500,000 quads: 6 MB of float32 positions and 8 MB of int32 corners (and
    # 8 MB of float32 colours). The converted arrays are held beside the input
    # during the call; those read in place cost nothing beside it. glibc's mapping threshold fixed, so that
    # each call's memory comes back when it ends; each call in a process of its
    # own, since the library keeps its big blocks for the next call.
    env = dict(os.environ, MALLOC_MMAP_THRESHOLD_="131072")

    def peak_mb(call, kind):
        run = subprocess.run([sys.executable, "-c", IN_PLACE_CHILD, os.path.dirname(__file__), tmp_path / "out.off",
                              call, kind], capture_output=True, text=True, timeout=120, env=env, check=True)
        return json.loads(run.stdout)

    input_mb = (500_000 * 3 * 4 + 500_000 * 4 * 4) / 2**20
    colours_mb = 500_000 * 4 * 4 / 2**20
    peaks = {call: (peak_mb(call, "in place"), peak_mb(call, "converted"))
             for call in ("write_off", "check", "subdivide", "subdivide with colours")}
    for call, (in_place, converted) in peaks.items():
        converted_mb = input_mb + (colours_mb if "colours" in call else 0)
        assert converted - in_place > 0.8 * converted_mb, (call, in_place, converted)
        assert converted - in_place < 1.5 * converted_mb, (call, in_place, converted)
    in_place_write = peaks["write_off"][0]
    assert in_place_write < 0.5 * input_mb, in_place_write
