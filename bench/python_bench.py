#!/usr/bin/python3
"""The Python module's step against the same step called from C++, and against
Open3D's Loop and midpoint subdivision, on one torus, one thread and all cores.

    /usr/bin/python3 bench/python_bench.py [BUILD_DIR]
    RUNS=7 PEER_RUNS=1 SIZE=1000x500 /usr/bin/python3 bench/python_bench.py build

BUILD_DIR (default: build) must hold bench/make_torus and bench/library_call;
the module `sqrt2` is imported from SQRT2_PYTHONPATH when set, else from
where the interpreter finds it. Open3D (Debian's python3-open3d) is measured
when it is installed, as OpenMesh is elsewhere.

Every measurement runs in a fresh process of its own, so each call is the
first of its process: the mesh is read and laid out before the clock starts,
then one call is timed with time.perf_counter (std::chrono in C++), and its
peak memory is the process's peak resident set during the call (VmHWM, reset
through /proc/self/clear_refs just before the call), so the interpreter's own
memory is in both the Python figures but not in the C++ ones: the table gives
the peak above what was resident before the call too. The module and the C++
program read the same file with the same reader, so they refine the same
arrays. Our step and Open3D's are timed per output face: ours makes one quad
per edge (1.5 per triangle of a closed mesh), Open3D's four triangles per
triangle. RUNS runs of each of ours (median), PEER_RUNS of Open3D's (its Loop
step takes half a minute); the C++ and the Python runs alternate, so the
machine's load falls on both alike. The load average is printed with each
row.
"""

import json
import os
import statistics
import subprocess
import sys
import tempfile
import time

PYTHON = "/usr/bin/python3"


def status_mb(field):
    with open("/proc/self/status") as status:
        for line in status:
            if line.startswith(field + ":"):
                return int(line.split()[1]) / 1024.0
    return -1.0


def reset_peak():
    with open("/proc/self/clear_refs", "w") as clear_refs:
        clear_refs.write("5")


def load_average():
    with open("/proc/loadavg") as loadavg:
        return " ".join(loadavg.read().split()[:3])


def read_arrays(path):
    """Positions (n, 3) float32 and faces (m, k) int32 of the OFF file:
    the module's reader when there is one, else numpy on the torus's text."""
    try:
        import sqrt2
    except ImportError:
        sqrt2 = None
    if sqrt2 is not None:
        return sqrt2.read_off(path)
    import numpy
    with open(path) as text:
        text.readline()
        vertices, faces = (int(word) for word in text.readline().split()[:2])
        positions = numpy.loadtxt(text, max_rows=vertices, dtype=numpy.float32, ndmin=2)
        corners = numpy.loadtxt(text, max_rows=faces, dtype=numpy.int32, ndmin=2)[:, 1:]
    return positions, numpy.ascontiguousarray(corners)


def child(kind, path, threads):
    """One timed call in this process; prints its figures as JSON."""
    if kind == "python":
        import sqrt2
        positions, faces = sqrt2.read_off(path)
        resident = status_mb("VmRSS")
        reset_peak()
        start = time.perf_counter()
        new_positions, quads = sqrt2.subdivide(positions, faces, steps=1, jobs=threads)
        seconds = time.perf_counter() - start
        peak = status_mb("VmHWM")
        made = {"vertices": len(new_positions), "faces": len(quads)}
    else:
        import numpy
        import open3d
        positions, faces = read_arrays(path)
        mesh = open3d.geometry.TriangleMesh(open3d.utility.Vector3dVector(positions.astype(numpy.float64)),
                                            open3d.utility.Vector3iVector(faces.astype(numpy.int32)))
        del positions, faces
        step = mesh.subdivide_loop if kind == "open3d_loop" else mesh.subdivide_midpoint
        resident = status_mb("VmRSS")
        reset_peak()
        start = time.perf_counter()
        result = step(number_of_iterations=1)
        seconds = time.perf_counter() - start
        peak = status_mb("VmHWM")
        made = {"vertices": len(result.vertices), "faces": len(result.triangles)}
    print(json.dumps(dict(seconds=seconds, resident_mb=resident, peak_mb=peak, **made)))


def run_cpp(build, path, threads):
    line = subprocess.run([os.path.join(build, "bench", "library_call"), "-j", str(threads), path],
                          check=True, capture_output=True, text=True).stdout
    figures = dict(pair.split("=") for pair in line.split())
    return {name: float(value) for name, value in figures.items()}


def run_child(kind, path, threads):
    environment = dict(os.environ, OMP_NUM_THREADS=str(threads))
    if os.environ.get("SQRT2_PYTHONPATH"):
        environment["PYTHONPATH"] = os.environ["SQRT2_PYTHONPATH"]
    line = subprocess.run([PYTHON, os.path.abspath(__file__), "--child", kind, path, str(threads)],
                          check=True, capture_output=True, text=True, env=environment).stdout
    return json.loads(line.strip().splitlines()[-1])


def importable(module):
    environment = dict(os.environ)
    if os.environ.get("SQRT2_PYTHONPATH"):
        environment["PYTHONPATH"] = os.environ["SQRT2_PYTHONPATH"]
    return subprocess.run([PYTHON, "-c", "import " + module], env=environment,
                          capture_output=True).returncode == 0


def summary(runs):
    """Median time, the largest peaks, the sizes of the result, the load."""
    return {
        "seconds": statistics.median(run["seconds"] for run in runs),
        "peak_mb": max(run["peak_mb"] for run in runs),
        "above_mb": max(run["peak_mb"] - run["resident_mb"] for run in runs),
        "faces": runs[0]["faces"],
        "load": runs[-1]["load"],
    }


def main():
    build = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else "build")
    runs = int(os.environ.get("RUNS", "5"))
    peer_runs = int(os.environ.get("PEER_RUNS", "1"))
    rings, segments = os.environ.get("SIZE", "1000x500").split("x")
    cores = os.cpu_count()
    have_module = importable("sqrt2")
    have_open3d = importable("open3d")
    if not have_module:
        print("the module sqrt2 is not importable (set SQRT2_PYTHONPATH): its rows are left out")
    if not have_open3d:
        print("Open3D is not installed (python3-open3d): its rows are left out")

    with tempfile.TemporaryDirectory() as work:
        path = os.path.join(work, "torus.off")
        with open(path, "w") as torus:
            subprocess.run([os.path.join(build, "bench", "make_torus"), rings, segments, "triangles"],
                           stdout=torus, check=True)
        with open(path) as torus:
            torus.readline()
            input_faces = int(torus.readline().split()[1])

        rows = []  # (what, threads, summary)
        for threads in (1, cores):
            cpp, python = [], []
            for _ in range(runs):
                cpp.append(dict(run_cpp(build, path, threads), load=load_average()))
                if have_module:
                    python.append(dict(run_child("python", path, threads), load=load_average()))
            rows.append(("C++ call", threads, summary(cpp)))
            if have_module:
                rows.append(("Python call", threads, summary(python)))
            if have_open3d:
                for kind, what in (("open3d_loop", "Open3D subdivide_loop"),
                                   ("open3d_midpoint", "Open3D subdivide_midpoint")):
                    peer = [dict(run_child(kind, path, threads), load=load_average()) for _ in range(peer_runs)]
                    rows.append((what, threads, summary(peer)))

    print(f"torus {rings}x{segments} triangles: {input_faces} faces in; {cores} cores; "
          f"median of {runs} runs (Open3D {peer_runs}); load average at the end of each row")
    print("| call | threads | time | output faces | per output face | peak memory | above resident before | load |")
    print("|---|---|---|---|---|---|---|---|")
    by_key = {}
    for what, threads, figures in rows:
        by_key[what, threads] = figures
        print(f"| {what} | {threads} | {figures['seconds'] * 1e3:.1f} ms | {figures['faces']:.0f} | "
              f"{figures['seconds'] * 1e9 / figures['faces']:.0f} ns | {figures['peak_mb']:.0f} MB | "
              f"{figures['above_mb']:.0f} MB | {figures['load']} |")

    def per_face(key):
        return by_key[key]["seconds"] / by_key[key]["faces"]

    print()
    for threads in (1, cores):
        line = [f"{threads} thread{'s' if threads > 1 else ''}:"]
        if ("Python call", threads) in by_key:
            python, cpp = by_key["Python call", threads], by_key["C++ call", threads]
            line.append(f"Python / C++ time {python['seconds'] / cpp['seconds']:.3f}x,")
            line.append(f"peak above resident {python['above_mb'] / cpp['above_mb']:.3f}x;")
        for what in ("Open3D subdivide_loop", "Open3D subdivide_midpoint"):
            for ours in ("Python call", "C++ call"):
                if (what, threads) in by_key and (ours, threads) in by_key:
                    line.append(f"{ours} / {what.split()[-1]} per output face "
                                f"{per_face((ours, threads)) / per_face((what, threads)):.4f}x;")
                    break
        print(" ".join(line))


if __name__ == "__main__":
    if len(sys.argv) == 5 and sys.argv[1] == "--child":
        child(sys.argv[2], sys.argv[3], int(sys.argv[4]))
    else:
        main()
