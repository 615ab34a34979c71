#!/usr/bin/python3
"""The Python module's step against the same step called from C++, and against
Open3D's Loop and midpoint subdivision, on one torus, one thread and all cores.

    /usr/bin/python3 bench/python_bench.py [BUILD_DIR]
    RUNS=9 PEER_RUNS=1 SIZE=1000x500 /usr/bin/python3 bench/python_bench.py build

BUILD_DIR (default: build) must hold bench/make_torus and bench/library_call;
the module `sqrt2` is imported from SQRT2_PYTHONPATH when set, else from the
build's python/module folder, so that both calls come from one build. Open3D
(Debian's python3-open3d) is measured when it is installed, as OpenMesh is
elsewhere.

Every measurement runs in a fresh process of its own, so each call is the
first of its process: the mesh is read before the clock starts (the module
and the C++ program with the same reader, so they refine the same arrays),
then one call is timed, wall time and the process's CPU time. The C++ call
that keeps its input, `sqrt2::refine(mesh, options)`, is the one to compare
with Python's, which keeps V and F; the one taking the mesh over is shown
beside it. Memory: the process's peak resident set during the call (VmHWM,
reset through /proc/self/clear_refs just before the call), the interpreter's
own memory included, and in one more run of each with glibc's mapping
threshold fixed (see FIXED_THRESHOLD) the peak above what was resident
before the call: what the call held at once. Ours and Open3D's per output
face: ours makes one quad per edge (1.5 per triangle of a closed mesh),
Open3D's steps four triangles per triangle. RUNS runs of each of ours,
alternating (median and best), PEER_RUNS of Open3D's (its Loop step takes
half a minute; 0 leaves them out). The load average is printed with each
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
        positions, faces = sqrt2.read_off(path, jobs=threads)
        resident = status_mb("VmRSS")
        reset_peak()
        cpu_start, start = time.process_time(), time.perf_counter()
        new_positions, quads = sqrt2.subdivide(positions, faces, steps=1, jobs=threads)
        seconds, cpu_seconds = time.perf_counter() - start, time.process_time() - cpu_start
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
        cpu_start, start = time.process_time(), time.perf_counter()
        result = step(number_of_iterations=1)
        seconds, cpu_seconds = time.perf_counter() - start, time.process_time() - cpu_start
        peak = status_mb("VmHWM")
        made = {"vertices": len(result.vertices), "faces": len(result.triangles)}
    print(json.dumps(dict(seconds=seconds, cpu_seconds=cpu_seconds, resident_mb=resident, peak_mb=peak, **made)))


# glibc's allocator moves its threshold for mapping a block on its own after
# the first big free, so what a process has freed before a call and keeps
# resident differs between processes; with the threshold fixed every big
# array is mapped on its own and returned when freed, and the peak above what
# was resident is what the call itself held at once.
FIXED_THRESHOLD = {"MALLOC_MMAP_THRESHOLD_": "131072"}


def run_cpp(build, path, threads, take=False, extra=None):
    command = [os.path.join(build, "bench", "library_call"), "-j", str(threads)] + (["--take"] if take else [])
    line = subprocess.run(command + [path], check=True, capture_output=True, text=True,
                          env=dict(os.environ, **(extra or {}))).stdout
    figures = dict(pair.split("=") for pair in line.split())
    return {name: float(value) for name, value in figures.items()}


def module_environment(**extra):
    return dict(os.environ, PYTHONPATH=os.environ["SQRT2_PYTHONPATH"], **extra)


def run_child(kind, path, threads, extra=None):
    environment = module_environment(OMP_NUM_THREADS=str(threads), **(extra or {}))
    line = subprocess.run([PYTHON, os.path.abspath(__file__), "--child", kind, path, str(threads)],
                          check=True, capture_output=True, text=True, env=environment).stdout
    return json.loads(line.strip().splitlines()[-1])


def importable(module):
    return subprocess.run([PYTHON, "-c", "import " + module], env=module_environment(),
                          capture_output=True).returncode == 0


def summary(runs, memory_runs):
    """Median and best wall time, median CPU time, the largest peaks, the result's size, the load."""
    return {
        "seconds": statistics.median(run["seconds"] for run in runs),
        "best": min(run["seconds"] for run in runs),
        "cpu_seconds": statistics.median(run["cpu_seconds"] for run in runs),
        "peak_mb": max(run["peak_mb"] for run in runs),
        "above_mb": max(run["peak_mb"] - run["resident_mb"] for run in memory_runs),
        "faces": runs[0]["faces"],
        "load": runs[-1]["load"],
    }


OURS = ("C++ refine(mesh)", "C++ refine(std::move(mesh))", "Python sqrt2.subdivide(V, F)")
PEERS = (("open3d_loop", "Open3D subdivide_loop"), ("open3d_midpoint", "Open3D subdivide_midpoint"))


def main():
    build = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else "build")
    runs = int(os.environ.get("RUNS", "9"))
    peer_runs = int(os.environ.get("PEER_RUNS", "1"))
    rings, segments = os.environ.get("SIZE", "1000x500").split("x")
    cores = os.cpu_count()
    if not os.environ.get("SQRT2_PYTHONPATH"):
        os.environ["SQRT2_PYTHONPATH"] = os.path.join(build, "python", "module")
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

        def ours(what, threads, extra=None):
            if what == OURS[0]:
                return run_cpp(build, path, threads, extra=extra)
            if what == OURS[1]:
                return run_cpp(build, path, threads, take=True, extra=extra)
            return run_child("python", path, threads, extra)

        calls = OURS if have_module else OURS[:2]
        rows = []  # (what, threads, summary)
        for threads in (1, cores):
            measured = {what: [] for what in calls}
            memory = {what: [] for what in calls}
            # the calls alternate, so that the machine's load falls on each alike
            for _ in range(runs):
                for what in calls:
                    measured[what].append(dict(ours(what, threads), load=load_average()))
            for what in calls:
                memory[what].append(ours(what, threads, FIXED_THRESHOLD))
                rows.append((what, threads, summary(measured[what], memory[what])))
            if have_open3d and peer_runs > 0:
                for kind, what in PEERS:
                    peer = [dict(run_child(kind, path, threads), load=load_average()) for _ in range(peer_runs)]
                    peer_memory = [run_child(kind, path, threads, FIXED_THRESHOLD)]
                    rows.append((what, threads, summary(peer, peer_memory)))

    print(f"torus {rings}x{segments} triangles: {input_faces} faces in; {cores} cores; "
          f"median of {runs} runs of ours, {peer_runs} of Open3D's; load average at the end of each row")
    print("| call | threads | time | best | CPU time | output faces | per output face | peak memory "
          "| peak above resident before | load |")
    print("|---|---|---|---|---|---|---|---|---|---|")
    by_key = {}
    for what, threads, figures in rows:
        by_key[what, threads] = figures
        print(f"| {what} | {threads} | {figures['seconds'] * 1e3:.1f} ms | {figures['best'] * 1e3:.1f} ms | {figures['cpu_seconds'] * 1e3:.1f} ms | "
              f"{figures['faces']:.0f} | {figures['seconds'] * 1e9 / figures['faces']:.1f} ns | "
              f"{figures['peak_mb']:.0f} MB | {figures['above_mb']:.0f} MB | {figures['load']} |")

    def per_face(key):
        return by_key[key]["seconds"] / by_key[key]["faces"]

    print()
    for threads in (1, cores):
        line = [f"{threads} thread{'s' if threads > 1 else ''}:"]
        python, cpp = (OURS[2], threads), (OURS[0], threads)
        if python in by_key:
            line.append(f"Python / C++ time {by_key[python]['seconds'] / by_key[cpp]['seconds']:.3f}x "
                        f"(best {by_key[python]['best'] / by_key[cpp]['best']:.3f}x, "
                        f"CPU {by_key[python]['cpu_seconds'] / by_key[cpp]['cpu_seconds']:.3f}x), "
                        f"peak above resident {by_key[python]['above_mb'] / by_key[cpp]['above_mb']:.3f}x;")
        ours_key = python if python in by_key else cpp
        for _, what in PEERS:
            if (what, threads) in by_key:
                line.append(f"{ours_key[0]} / {what.split()[-1]} per output face "
                            f"{per_face(ours_key) / per_face((what, threads)):.4f}x;")
        print(" ".join(line))


if __name__ == "__main__":
    if len(sys.argv) == 5 and sys.argv[1] == "--child":
        child(sys.argv[2], sys.argv[3], int(sys.argv[4]))
    else:
        main()
