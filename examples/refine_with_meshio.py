"""refine_with_meshio.py IN OUT [STEPS]: reads any mesh file meshio reads
(PLY, OBJ, STL, ...), refines its polygons by STEPS sqrt(2) steps (default 1)
(1 or more) and writes OUT as quads in the format of its extension (.ply, .obj, ...).

Run with Debian's Python, which has meshio (python3-meshio):
    /usr/bin/python3 examples/refine_with_meshio.py bunny.stl bunny.ply 2
"""
import sys

import meshio
import numpy as np
import sqrt2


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


def main():
    if len(sys.argv) not in (3, 4):
        raise SystemExit(__doc__)
    mesh = meshio.read(sys.argv[1])
    steps = int(sys.argv[3]) if len(sys.argv) == 4 else 1
    if steps < 1:
        raise SystemExit("STEPS must be 1 or more")
    V, F = sqrt2.subdivide(mesh.points[:, :3], polygons(mesh), steps=steps)
    meshio.write(sys.argv[2], meshio.Mesh(V, [("quad", F)]))
    print(f"{len(mesh.points)} vertices -> {len(V)} vertices, {len(F)} quads")


if __name__ == "__main__":
    main()
