"""refine_with_meshio.py IN OUT [STEPS]: reads any mesh file meshio reads
(PLY, OBJ, STL, ...), refines its polygons by STEPS sqrt(2) steps (1 or more,
default 1) and writes OUT in the format of its extension: quads where the
format holds them (.ply, .obj, .vtk, ...), each quad as two triangles where
meshio writes only triangles (.stl, .wkt). OFF files, which meshio reads and
writes as triangles only, are read and written by the module itself.

Run with Debian's Python, which has meshio (python3-meshio):
    /usr/bin/python3 examples/refine_with_meshio.py samples/house.obj house.stl 2
"""
import pathlib
import sys

import meshio
import numpy as np
import sqrt2

# the formats whose meshio writer drops every cell but triangles
TRIANGLES_ONLY = {"stl", "wkt", "neuroglancer"}


def polygons(mesh):
    """The faces of every polygon block of a meshio mesh as (counts, corners)."""
    counts, corners = [], []
    for block in mesh.cells:
        if block.type in ("triangle", "quad", "polygon") or block.type.startswith("polygon"):
            counts.append(np.full(len(block.data), block.data.shape[1], dtype=np.int32))
            corners.append(block.data.reshape(-1))
    if not counts:
        raise SystemExit("no polygons in the file")
    return np.concatenate(counts), np.concatenate(corners)


def is_off(path):
    return pathlib.Path(path).suffix.lower() == ".off"


def two_triangles_per_quad(F):
    """Quad (a, b, c, d) as (a, b, c) and (a, c, d): wound as the quad, in the quads' order."""
    return np.stack([F[:, [0, 1, 2]], F[:, [0, 2, 3]]], axis=1).reshape(-1, 3)


def main():
    if len(sys.argv) not in (3, 4):
        raise SystemExit(__doc__)
    source, target = sys.argv[1], sys.argv[2]
    steps = int(sys.argv[3]) if len(sys.argv) == 4 else 1
    if steps < 1:
        raise SystemExit("STEPS must be 1 or more")
    if is_off(source):
        V, F = sqrt2.read_off(source, lenient=True)
    else:
        mesh = meshio.read(source)
        V, F = mesh.points[:, :3], polygons(mesh)
    V2, F2 = sqrt2.subdivide(V, F, steps=steps)
    if is_off(target):
        sqrt2.write_off(target, V2, F2)
        written = f"{len(F2)} quads"
    elif TRIANGLES_ONLY & set(meshio.extension_to_filetypes.get(pathlib.Path(target).suffix.lower(), [])):
        meshio.write(target, meshio.Mesh(V2, [("triangle", two_triangles_per_quad(F2))]))
        written = f"{2 * len(F2)} triangles, two per quad"
    else:
        meshio.write(target, meshio.Mesh(V2, [("quad", F2)]))
        written = f"{len(F2)} quads"
    print(f"{len(V)} vertices -> {len(V2)} vertices, {written}")


if __name__ == "__main__":
    main()
