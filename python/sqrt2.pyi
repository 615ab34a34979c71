# The types of the module sqrt2 (sqrt2_module.cpp), for editors and type
# checkers: each function with the parameters help() shows.
import os
from typing import Any

import numpy
import numpy.typing

__version__: str

class OffError(ValueError):
    """OFF text or a file that is not read: .line is the 1-based line at fault (0 when the
    fault is no one line), .cause says why."""

    line: int
    cause: str

class FaceAt:
    """A face the check names: its number (from 0) and its file line."""

    @property
    def face(self) -> int: ...
    @property
    def line(self) -> int: ...

class Offender:
    """A face (vertex -1), a vertex, or the edge from vertex to other_vertex."""

    @property
    def vertex(self) -> int: ...
    @property
    def other_vertex(self) -> int: ...
    @property
    def vertex_line(self) -> int: ...
    @property
    def size(self) -> int: ...
    @property
    def faces(self) -> list[FaceAt]: ...
    @property
    def reversed(self) -> bool: ...

class Finding:
    """How many offenders a finding has, and the first five."""

    @property
    def count(self) -> int: ...
    @property
    def first(self) -> list[Offender]: ...

class CreaseMisfit:
    """A crease item that does not fit the mesh: row edge of creases, or corner of
    corner_vertices (the other -1), and why."""

    @property
    def edge(self) -> int: ...
    @property
    def corner(self) -> int: ...
    @property
    def cause(self) -> str: ...

class CreaseFinding:
    """How many crease items do not fit, and the first five."""

    @property
    def count(self) -> int: ...
    @property
    def first(self) -> list[CreaseMisfit]: ...

class Check:
    """The check of a mesh: counts, findings and the batch tool's report."""

    @property
    def vertices(self) -> int: ...
    @property
    def used_vertices(self) -> int: ...
    @property
    def faces(self) -> int: ...
    @property
    def faces_by_size(self) -> list[tuple[int, int]]: ...
    @property
    def edges(self) -> int: ...
    @property
    def parts(self) -> int: ...
    @property
    def euler_characteristic(self) -> int: ...
    @property
    def open_edges(self) -> Finding: ...
    @property
    def boundary_loops(self) -> int: ...
    @property
    def crowded_edges(self) -> Finding: ...
    @property
    def non_manifold_vertices(self) -> Finding: ...
    @property
    def repeated_corner_faces(self) -> Finding: ...
    @property
    def repeated_faces(self) -> Finding: ...
    @property
    def zero_area_faces(self) -> Finding: ...
    @property
    def unused_vertices(self) -> Finding: ...
    @property
    def non_finite_vertices(self) -> Finding: ...
    @property
    def same_way_edges(self) -> Finding: ...
    @property
    def crease_misfits(self) -> CreaseFinding: ...
    @property
    def has_findings(self) -> bool: ...
    @property
    def report(self) -> str: ...

# (V, F), then the colours when asked (int32, float32 or None), then the face
# lines and the vertex lines when asked (int64); F is an (m, k) int32 array, or
# (counts, corners) when faces differ in their number of corners.
def read_off(
    path: str | bytes | os.PathLike[str] | os.PathLike[bytes],
    *,
    lenient: bool = True,
    colours: bool = False,
    lines: bool = False,
    jobs: int = 0,
) -> tuple[Any, ...]: ...
def parse_off(
    text: str | bytes | bytearray | memoryview,
    *,
    lenient: bool = True,
    colours: bool = False,
    lines: bool = False,
    jobs: int = 0,
) -> tuple[Any, ...]: ...

# (V2, F2), then the colours when given, then the origins when asked, then the
# creases E2, S2, C2 with with_creases.
def subdivide(
    V: numpy.typing.ArrayLike,
    F: numpy.typing.ArrayLike | tuple[numpy.typing.ArrayLike, numpy.typing.ArrayLike],
    *,
    steps: int = 1,
    alpha: float = 0.5,
    jobs: int = 0,
    colours: numpy.typing.ArrayLike | None = None,
    origins: bool = False,
    viewer_order: bool = False,
    boundary: str = 'legacy',
    corners: str | None = None,
    creases: numpy.typing.ArrayLike | None = None,
    sharpness: numpy.typing.ArrayLike | None = None,
    corner_vertices: numpy.typing.ArrayLike | None = None,
    crease_angle: float | None = None,
    with_creases: bool = False,
) -> tuple[Any, ...]: ...
# E, S, C: the edges (k, 2), their sharpness (k,), the pinned vertices (c,).
def read_creases(
    path: str | bytes | os.PathLike[str] | os.PathLike[bytes],
) -> tuple[numpy.ndarray, numpy.ndarray, numpy.ndarray]: ...
def write_creases(
    path: str | bytes | os.PathLike[str] | os.PathLike[bytes],
    E: numpy.typing.ArrayLike,
    *,
    sharpness: numpy.typing.ArrayLike | None = None,
    corners: numpy.typing.ArrayLike | None = None,
) -> None: ...
def write_off(
    path: str | bytes | os.PathLike[str] | os.PathLike[bytes],
    V: numpy.typing.ArrayLike,
    F: numpy.typing.ArrayLike | tuple[numpy.typing.ArrayLike, numpy.typing.ArrayLike],
    *,
    exact: bool = False,
    jobs: int = 0,
    colours: numpy.typing.ArrayLike | None = None,
) -> None: ...
def format_off(
    V: numpy.typing.ArrayLike,
    F: numpy.typing.ArrayLike | tuple[numpy.typing.ArrayLike, numpy.typing.ArrayLike],
    *,
    exact: bool = False,
    jobs: int = 0,
    colours: numpy.typing.ArrayLike | None = None,
) -> bytes: ...
def check(
    V: numpy.typing.ArrayLike,
    F: numpy.typing.ArrayLike | tuple[numpy.typing.ArrayLike, numpy.typing.ArrayLike],
    *,
    face_lines: numpy.typing.ArrayLike | None = None,
    vertex_lines: numpy.typing.ArrayLike | None = None,
    creases: numpy.typing.ArrayLike | None = None,
    corner_vertices: numpy.typing.ArrayLike | None = None,
) -> Check: ...
