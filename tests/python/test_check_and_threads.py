# The check as a Python object, and the work running without the GIL.
import subprocess
import threading
import time

import numpy as np
import sqrt2

from conftest import SAMPLES, TOOL, torus

# A lenient file with comments, so that its file lines are not the viewer's:
# two quads side by side (six open edges) and a face that repeats a corner,
# wound against its neighbour.
#
#   3 --- 4 --- 5
#   |     |     |
#   0 --- 1 --- 2
OPEN_FILE = b"""OFF
# six vertices
6 3 0
0 0 0
1 0 0
2 0 0
0 1 0

1 1 0
2 1 0
# the faces
4 0 1 4 3
4 1 2 5 4
4 4 5 4 1
"""


def tool_check(source, *options):
    return subprocess.run([TOOL, "--check", *options, str(source)], capture_output=True, text=True).stdout


def test_the_check_is_the_tools_with_counts_findings_and_file_lines(tmp_path):
    source = tmp_path / "open.off"
    source.write_bytes(OPEN_FILE)
    V, F, face_lines, vertex_lines = sqrt2.read_off(source, lenient=True, lines=True)
    assert face_lines.tolist() == [12, 13, 14] and vertex_lines.tolist() == [4, 5, 6, 7, 9, 10]
    check = sqrt2.check(V, F, face_lines=face_lines, vertex_lines=vertex_lines)
    assert check.report == str(check) == tool_check(source, "--lenient")
    assert (check.vertices, check.used_vertices, check.faces, check.faces_by_size) == (6, 6, 3, [(4, 3)])
    assert check.has_findings
    assert check.repeated_corner_faces.count == 1
    [offender] = check.repeated_corner_faces.first
    assert offender.vertex == -1 and [(f.face, f.line) for f in offender.faces] == [(2, 14)]
    assert check.open_edges.count > 0 and check.boundary_loops >= 1
    edge = check.open_edges.first[0]
    assert edge.vertex >= 0 and edge.other_vertex >= 0 and edge.faces[0].line in (12, 13, 14)


def test_the_check_of_a_clean_mesh_has_no_findings():
    V, F, face_lines, vertex_lines = sqrt2.read_off(SAMPLES / "torus.off", lines=True)
    check = sqrt2.check(V, F)
    assert not check.has_findings and check.euler_characteristic == 0 and check.parts == 1
    assert check.open_edges.count == 0 and check.open_edges.first == []
    assert check.report == tool_check(SAMPLES / "torus.off")
    # the strict dialect's lines: vertex v on line v + 3, face f on line V + f + 3
    assert vertex_lines[0] == 3 and face_lines[0] == len(V) + 3


# creases, corner_vertices, the misfits as (edge, corner, cause)
CREASE_CASES = [
    ([[0, 1], [1, 2]], [3], []),
    ([[0, 1], [0, 2]], None, [(1, -1, "0 2 is no edge of the mesh")]),
    ([[9, 1]], [8], [(0, -1, "vertex 9 is outside the 8 vertices"), (-1, 0, "vertex 8 is outside the 8 vertices")]),
    (None, [2, 12], [(-1, 1, "vertex 12 is outside the 8 vertices")]),
    (np.zeros((0, 2), dtype=np.int64), None, []),
]


def test_the_check_takes_the_creases_subdivide_takes_and_names_misfits_by_their_row(tmp_path):
    V, F = sqrt2.read_off(SAMPLES / "cube.off")
    for creases, corners, misfits in CREASE_CASES:
        check = sqrt2.check(V, F, creases=creases, corner_vertices=corners)
        got = [(m.edge, m.corner, m.cause) for m in check.crease_misfits.first]
        assert (got, check.crease_misfits.count, check.has_findings) == (misfits, len(misfits), bool(misfits))
        # the tool's report of the same items, one a line, with lines for rows
        text = "".join(f"{a} {b}\n" for a, b in (creases if creases is not None else []))
        text += "".join(f"corner {c}\n" for c in (corners or []))
        (tmp_path / "c.txt").write_text(text)
        pairs = len(creases) if creases is not None else 0
        report = check.report.replace("crease items", "items of c.txt").replace("such creases", "such a file")
        for m in check.crease_misfits.first:
            row = m.edge if m.edge >= 0 else pairs + m.corner
            report = report.replace(f"pair {m.edge} (" if m.edge >= 0 else f"corner {m.corner} (", f"line {row + 1} (")
        completed = subprocess.run([TOOL, "--check", "--creases", "c.txt", str(SAMPLES / "cube.off")],
                                   capture_output=True, text=True, cwd=tmp_path)
        assert (completed.stdout, completed.returncode) == (report, 3 if misfits else 0)
    assert "crease" not in sqrt2.check(V, F).report


def test_other_python_threads_run_while_the_step_runs():
    V, F = torus(500, 400)
    done = threading.Event()
    worker = threading.Thread(target=lambda: (sqrt2.subdivide(V, F, steps=3, jobs=1), done.set()))
    # The main thread notes the time as often as it can while the step runs on
    # the other thread; holding the GIL through the step would stop it for
    # the whole step.
    start = time.perf_counter()
    worker.start()
    ticks = [start]
    while not done.is_set():
        ticks.append(time.perf_counter())
    worker.join()
    whole = ticks[-1] - start
    longest_pause = max(np.diff(ticks))
    assert whole > 0.05, "the step was too quick to tell"
    assert longest_pause < whole / 4


def test_the_check_names_repeated_faces_and_coordinates_not_finite(tmp_path):
    # a triangle listed again the other way round, and a vertex at infinity
    source = tmp_path / "twice.off"
    source.write_bytes(b"OFF\n4 3 0\n0 0 0\n1 0 0\n0 1 0\n1e400 0 0\n3 0 1 2\n3 2 1 0\n3 0 1 3\n")
    V, F = sqrt2.read_off(source)
    check = sqrt2.check(V, F)
    assert check.report == tool_check(source)
    assert check.repeated_faces.count == 1
    [copy] = check.repeated_faces.first
    assert [(f.face, f.line) for f in copy.faces] == [(1, 8), (0, 7)] and copy.reversed
    assert check.non_finite_vertices.count == 1
    assert check.non_finite_vertices.first[0].vertex == 3 and check.non_finite_vertices.first[0].vertex_line == 6
