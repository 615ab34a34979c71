# Bad input raises Python's exceptions, never a crash: OffError (a
# ValueError) with the reader's line and cause, ValueError for arrays that
# are no mesh, TypeError for wrong shapes and types, MemoryError for what
# cannot be held, OSError for files.
import os
import subprocess
import sys
import textwrap

import numpy as np
import pytest
import sqrt2

from conftest import SAMPLES, TEST_DATA, TOOL

REFUSED = sorted(p for p in TEST_DATA.glob("*.off")
                 if subprocess.run([TOOL, "--check", str(p)], capture_output=True).returncode == 1) if TOOL else []
REFUSED_LENIENT = [TEST_DATA / "lenient" / name for name in ("four_coordinate_header.off", "n_dimensional_header.off")]


def tool_message(source, *options):
    run = subprocess.run([TOOL, "--check", *options, str(source)], capture_output=True, text=True)
    assert run.returncode == 1
    return run.stderr.strip()


@pytest.mark.parametrize("source", REFUSED, ids=lambda p: p.name)
def test_a_refused_file_names_the_tools_line_and_cause(source):
    with pytest.raises(sqrt2.OffError) as refused:
        sqrt2.read_off(source, lenient=False)
    error = refused.value
    assert isinstance(error, ValueError)
    where = f"line {error.line}: {error.cause}" if error.line else error.cause
    assert str(error) == where
    # the same words, but that the module names its own option
    tool_where = where.replace("(lenient=True reads it)", "(--lenient reads it)")
    assert tool_message(source) == f"sqrt2-subdivide: {source}: {tool_where}"


# Counts from a line that holds none: the viewer reads an empty mesh; the
# module refuses it in the viewer's dialect, and reads it by default.
@pytest.mark.parametrize("function", ["read_off", "parse_off"])
def test_a_comment_where_the_counts_stand_is_refused_strictly_and_read_by_default(function, tmp_path):
    source = tmp_path / "written_elsewhere.off"
    source.write_text("OFF\n# Created by another program\n3 1 0\n0 0 0\n1 0 0\n0 1 0\n3 0 1 2\n")
    read = getattr(sqrt2, function)
    text = source if function == "read_off" else source.read_bytes()
    with pytest.raises(sqrt2.OffError) as refused:
        read(text, lenient=False)
    assert refused.value.line == 2
    assert refused.value.cause == ("comment line where the counts stand, which the viewer reads as counts of 0 "
                                   "(lenient=True reads it)")
    V, F = read(text)
    assert V.tolist() == [[0, 0, 0], [1, 0, 0], [0, 1, 0]]
    assert F.tolist() == [[0, 1, 2]]


@pytest.mark.parametrize("source", REFUSED_LENIENT, ids=lambda p: p.name)
def test_a_file_the_lenient_reader_refuses_names_its_line_and_cause(source):
    with pytest.raises(sqrt2.OffError) as refused:
        sqrt2.parse_off(source.read_bytes(), lenient=True)
    assert refused.value.line > 0
    assert tool_message(source, "--lenient") == f"sqrt2-subdivide: {source}: {refused.value}"


def test_files_that_cannot_be_read_raise_os_errors(tmp_path):
    with pytest.raises(FileNotFoundError):
        sqrt2.read_off(tmp_path / "missing.off")
    with pytest.raises(OSError, match="not a regular file"):
        sqrt2.read_off(tmp_path)
    with pytest.raises(OSError):
        V, F = sqrt2.read_off(SAMPLES / "cube.off")
        sqrt2.write_off(tmp_path / "no-such-folder" / "out.off", V, F)


CUBE = sqrt2.read_off(SAMPLES / "cube.off")
V, F = CUBE

NOT_A_MESH = [
    ("a corner beyond the vertices", V, np.where(F == 7, 8, F), "face 1 names vertex 8 of 8"),
    ("a negative corner", V, np.where(F == 7, -1, F), "names vertex -1"),
    ("a corner beyond int", V, F.astype(np.int64) + 2**32, "beyond int"),
    ("faces of two corners", V, F[:, :2], "face 0 has 2 corners"),
    ("counts that do not add up", V, (np.full(6, 4), F.reshape(-1)[:-1]), "add up to 24 corners, not the 23"),
    ("a negative count", V, (np.array([-1, 4]), F.reshape(-1)[:3]), "negative"),
    ("a padded count past the end", V, np.array([4, 0, 1, 2]), "runs past the end"),
]


@pytest.mark.parametrize("what, vertices, faces, message", NOT_A_MESH, ids=[case[0] for case in NOT_A_MESH])
@pytest.mark.parametrize("call", ["subdivide", "format_off", "check"])
def test_arrays_that_are_no_mesh_raise_value_errors(what, vertices, faces, message, call):
    with pytest.raises(ValueError, match=message):
        getattr(sqrt2, call)(vertices, faces)


@pytest.mark.parametrize("options, message", [
    ({"steps": -1}, "steps must be 0 or more"), ({"jobs": -2}, "threads must be 1 or more"),
    ({"alpha": float("nan")}, "alpha must be a finite number"),
])
def test_options_out_of_range_raise_value_errors(options, message):
    with pytest.raises(ValueError, match=message):
        sqrt2.subdivide(V, F, **options)


WRONG_TYPES = [
    ("vertices of two coordinates", V[:, :2], F),
    ("vertices in one dimension", V.reshape(-1), F),
    ("integer vertices", V.astype(np.int32), F),
    ("float16 vertices", V.astype(np.float16), F),
    ("float faces", V, F.astype(np.float64)),
    ("boolean faces", V, F > 3),
    ("faces in three dimensions", V, F.reshape(6, 2, 2)),
    ("a tuple of three arrays", V, (F, F, F)),
    ("float counts", V, (np.full(6, 4.0), F.reshape(-1))),
    ("corners in two dimensions", V, (np.full(6, 4), F)),
    ("ragged lists", V, [[0, 1, 2], [0, 1]]),
    ("text as vertices", "vertices", F),
]


@pytest.mark.parametrize("what, vertices, faces", WRONG_TYPES, ids=[case[0] for case in WRONG_TYPES])
def test_wrong_shapes_and_types_raise_type_errors(what, vertices, faces):
    with pytest.raises(TypeError):
        sqrt2.subdivide(vertices, faces)


def test_steps_beyond_int_or_memory_are_refused_before_any_step():
    with pytest.raises(MemoryError, match="step 2[0-9] of 40 would need"):
        sqrt2.subdivide(V, F, steps=40)


LIMITED_CHILD = textwrap.dedent("""
    import resource, sys
    import numpy as np
    import sqrt2
    sys.path.insert(0, sys.argv[1])
    from conftest import torus
    V, F = torus(400, 250)
    with open("/proc/self/status") as status:
        size = next(int(line.split()[1]) * 1024 for line in status if line.startswith("VmSize:"))
    resource.setrlimit(resource.RLIMIT_AS, (size + 300 * 2**20, resource.RLIM_INFINITY))
    try:
        sqrt2.subdivide(V, F, steps=6, jobs=int(sys.argv[2]))
    except MemoryError:
        print("MemoryError")
    V2, F2 = sqrt2.subdivide(V, F, steps=1, jobs=1)  # memory is back, and the module still works
    print(len(F2))
""")


@pytest.mark.parametrize("jobs", [1, 4])
def test_memory_running_out_raises_memory_error(jobs):
    # 100,000 quads, six steps: 6,400,000 quads, about 600 MB of arrays beyond
    # the input, in a process allowed 300 MB more than it has
    run = subprocess.run([sys.executable, "-c", LIMITED_CHILD, os.path.dirname(__file__), str(jobs)],
                         capture_output=True, text=True, timeout=120)
    assert run.returncode == 0, run.stderr
    assert run.stdout.split() == ["MemoryError", "200000"]
