#!/usr/bin/python3
"""The first call of a fresh process against its fifth: sqrt2.subdivide(V, F)
from Python and sqrt2::refine(mesh) from C++ (bench/library_call) on the same
torus, one thread and all cores, for one build or for two side by side.

    /usr/bin/python3 bench/first_call.py BUILD_DIR [BEFORE_BUILD_DIR]
    RUNS=5 SIZE=1000x500 /usr/bin/python3 bench/first_call.py build /tmp/before/build

Each run is a fresh process: the mesh is read (not timed), then the same call
is made five times in a row, each result kept until the next one is made, as
a loop over meshes keeps it. Printed per build, language and thread count,
the median of RUNS runs: the first call, the fifth, their ratio, and the peak
resident memory above what was resident before the first call (VmHWM, reset
through /proc/self/clear_refs just before it). The load average and the
cores are printed with the table. A build's module is its python/module.
"""

import json
import os
import statistics
import subprocess
import sys
import tempfile

PYTHON = "/usr/bin/python3"
CALLS = 5

CHILD = r"""
import json, sys, time
import sqrt2

def status_mb(field):
    with open("/proc/self/status") as status:
        for line in status:
            if line.startswith(field + ":"):
                return int(line.split()[1]) / 1024.0

path, threads = sys.argv[1], int(sys.argv[2])
V, F = sqrt2.read_off(path, lenient=False, jobs=threads)
resident = status_mb("VmRSS")
with open("/proc/self/clear_refs", "w") as clear_refs:
    clear_refs.write("5")
seconds, result = [], None
for call in range(%d):
    start = time.perf_counter()
    result = sqrt2.subdivide(V, F, jobs=threads)
    seconds.append(time.perf_counter() - start)
    if call == 0:
        peak = status_mb("VmHWM") - resident
print(json.dumps({"first": seconds[0], "last": seconds[-1], "peak_mb": peak, "faces": len(result[1])}))
""" % CALLS


def python_run(build, path, threads):
    env = dict(os.environ, PYTHONPATH=os.path.join(build, "python", "module"))
    out = subprocess.run([PYTHON, "-c", CHILD, path, str(threads)], env=env, check=True, capture_output=True, text=True)
    return json.loads(out.stdout)


def cpp_run(build, path, threads):
    command = [os.path.join(build, "bench", "library_call"), "-j", str(threads), "--calls", str(CALLS), path]
    out = subprocess.run(command, check=True, capture_output=True, text=True).stdout
    values = dict(item.split("=") for item in out.split())
    return {"first": float(values["seconds"]), "last": float(values["last_seconds"]),
            "peak_mb": float(values["peak_mb"]) - float(values["resident_mb"]), "faces": int(values["faces"])}


def load_average():
    with open("/proc/loadavg") as loadavg:
        return " ".join(loadavg.read().split()[:3])


def main():
    builds = sys.argv[1:]
    if not builds or len(builds) > 2:
        sys.exit(__doc__)
    runs = int(os.environ.get("RUNS", "5"))
    rings, segments = os.environ.get("SIZE", "1000x500").split("x")
    cores = len(os.sched_getaffinity(0))
    with tempfile.TemporaryDirectory() as folder:
        path = os.path.join(folder, "torus.off")
        with open(path, "wb") as torus:
            subprocess.run([os.path.join(builds[0], "bench", "make_torus"), rings, segments, "triangles"],
                           stdout=torus, check=True)
        print(f"torus {rings}x{segments}, {2 * int(rings) * int(segments)} triangles; {cores} cores; "
              f"load {load_average()} before; median of {runs} fresh processes")
        print(f"{'build':<28} {'call':<7} {'threads':>7} {'first ms':>9} {'fifth ms':>9} {'1st/5th':>8} {'peak MB':>8}")
        for threads in (1, cores):
            for kind, run in (("python", python_run), ("c++", cpp_run)):
                for build in builds:
                    results = [run(build, path, threads) for _ in range(runs)]
                    first = statistics.median(r["first"] for r in results)
                    last = statistics.median(r["last"] for r in results)
                    peak = statistics.median(r["peak_mb"] for r in results)
                    print(f"{build[-28:]:<28} {kind:<7} {threads:>7} {1e3 * first:>9.1f} {1e3 * last:>9.1f} "
                          f"{first / last:>8.2f} {peak:>8.1f}", flush=True)
        print(f"load {load_average()} after")


if __name__ == "__main__":
    main()
