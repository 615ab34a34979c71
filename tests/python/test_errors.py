# Bad input raises Python's exceptions, never a crash: OffError (a
# ValueError) with the reader's line and cause, ValueError for arrays that
# are no mesh, TypeError for wrong shapes and types, MemoryError for what
# cannot be held, OSError for files.
import os
import re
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
    ("boolean vertices", V > 0, F),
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


class RaisingArray:
    """An object whose __array__ raises `error`, as one that cannot hold its values does."""

    def __init__(self, error):
        self.error = error

    def __array__(self, *args, **kwargs):
        raise self.error


@pytest.mark.parametrize("where", ["V", "F", "counts", "colours"])
def test_memory_running_out_in_an_objects_array_stays_a_memory_error(where):
    def arguments(error):
        given = {"V": V, "F": F, "colours": np.zeros((len(V), 3), np.uint8)}
        if where == "counts":
            given["F"] = (RaisingArray(error), F.reshape(-1))
        else:
            given[where] = RaisingArray(error)
        return given

    with pytest.raises(MemoryError, match="cannot hold"):
        sqrt2.subdivide(**arguments(MemoryError("cannot hold")))
    with pytest.raises(MemoryError, match="cannot hold"):
        sqrt2.format_off(**arguments(MemoryError("cannot hold")))
    with pytest.raises(TypeError) as refused:  # another fault of the object is a wrong type, its cause kept
        sqrt2.subdivide(**arguments(RuntimeError("no values")))
    assert isinstance(refused.value.__cause__, RuntimeError)


def same_mesh(a, b):
    return all(np.array_equal(x, y) for x, y in zip(a, b))


def test_paths_are_taken_as_open_takes_them(tmp_path):
    # a name that is no UTF-8, as os.listdir gives it, as bytes and as a PathLike
    name = os.fsdecode(b"caf\xe9.off")
    for path in (str(tmp_path / name), os.fsencode(tmp_path / name), tmp_path / name):
        sqrt2.write_off(path, V, F)
        assert os.listdir(tmp_path) == [name] and same_mesh(sqrt2.read_off(path), CUBE)
        os.remove(tmp_path / name)
    with pytest.raises(FileNotFoundError) as missing:
        sqrt2.read_off(tmp_path / name)
    assert missing.value.filename == str(tmp_path / name)
    with pytest.raises(OSError) as unwritten:
        sqrt2.write_off(tmp_path / name / "out.off", V, F)
    assert unwritten.value.filename == str(tmp_path / name / "out.off")
    os.mkdir(tmp_path / name)
    with pytest.raises(OSError, match=re.escape(f"{tmp_path / name}: not a regular file")):
        sqrt2.read_off(tmp_path / name)
    with pytest.raises(TypeError):
        sqrt2.read_off(3)


@pytest.mark.parametrize("call", [
    lambda path: sqrt2.read_off(path), lambda path: sqrt2.write_off(path, V, F),
], ids=["read_off", "write_off"])
@pytest.mark.parametrize("kind", [str, os.fsencode])
def test_a_nul_byte_in_a_path_is_a_value_error_as_in_open(call, kind, tmp_path):
    (tmp_path / "cube.off").write_bytes((SAMPLES / "cube.off").read_bytes())
    with pytest.raises(ValueError, match="embedded null byte"):
        open(kind(str(tmp_path / "cube.off\0.evil")))
    with pytest.raises(ValueError, match="embedded null byte"):
        call(kind(str(tmp_path / "cube.off\0.evil")))
    assert sorted(os.listdir(tmp_path)) == ["cube.off"]
    assert (tmp_path / "cube.off").read_bytes() == (SAMPLES / "cube.off").read_bytes()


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
    except MemoryError as e:
        print("MemoryError:", e)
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
    said, faces = run.stdout.splitlines()
    assert faces == "200000"
    assert said in ("MemoryError: out of memory: 6 steps of 100000 vertices and 100000 faces could not be held",
                    "MemoryError: step 6 of 6 could not be made") or \
        re.fullmatch(r"MemoryError: step [1-6] of 6 would need about .*", said), said


FILE_CHILD = textwrap.dedent("""
    import os, resource, sys
    import sqrt2
    sys.path.insert(0, sys.argv[1])
    from conftest import torus
    V, F = torus(400, 250)
    source, target = sys.argv[2], sys.argv[3]
    sqrt2.write_off(source, V, F, jobs=1)
    # float64 positions, which are converted to float32 (6 MB) before anything is written
    V, F = torus(1000, 500)
    with open("/proc/self/status") as status:
        size = next(int(line.split()[1]) * 1024 for line in status if line.startswith("VmSize:"))
    resource.setrlimit(resource.RLIMIT_AS, (size + 2 * 2**20, resource.RLIM_INFINITY))
    for call in (lambda: sqrt2.read_off(source, jobs=1), lambda: sqrt2.write_off(target, V, F, jobs=1)):
        try:
            call()
            said = "held"
        except MemoryError as e:
            said = str(e)
        sys.stdout.buffer.write(os.fsencode(said) + b"\\n")
""")


def test_memory_running_out_names_the_file_and_what_could_not_be_held(tmp_path):
    # 100,000 quads (5 MB of text) read and 500,000 written, in a process allowed 2 MB more than it has
    source, target = tmp_path / os.fsdecode(b"big\xff.off"), tmp_path / "out.off"
    run = subprocess.run([sys.executable, "-c", FILE_CHILD, os.path.dirname(__file__), source, target],
                         capture_output=True, text=True, timeout=120, errors="surrogateescape")
    assert run.returncode == 0, run.stderr
    assert run.stdout.splitlines() == [
        f"cannot read {source}: out of memory holding the text and mesh of its {source.stat().st_size} bytes",
        f"cannot write {target}: out of memory holding the text of 500000 vertices and 500000 faces",
    ]
    assert sorted(os.listdir(tmp_path)) == [source.name]
