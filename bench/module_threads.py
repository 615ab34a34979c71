#!/usr/bin/python3
"""The module's step by the thread count, warm calls in one process: on tori
of 10,000, 100,000 and 1,000,000 triangles, the default count (jobs=0) against
one thread and all cores, the median of RUNS calls each; then eight Python
threads each refining its own 100,000-triangle torus on one thread against
one Python thread refining the eight in turn.

    SQRT2_PYTHONPATH=build/python/module /usr/bin/python3 bench/module_threads.py
    RUNS=9 ...

Prints the cores, the load average before and after, and one table row per
measurement, in milliseconds.
"""

import os
import statistics
import sys
import threading
import time

sys.path.insert(0, os.environ.get("SQRT2_PYTHONPATH", "build/python/module"))
sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "tests", "python"))

import sqrt2  # noqa: E402
from conftest import torus  # noqa: E402

RUNS = int(os.environ.get("RUNS", "7"))
CORES = len(os.sched_getaffinity(0))


def load():
    with open("/proc/loadavg") as f:
        return " ".join(f.read().split()[:3])


def median_ms(call):
    call()
    times = []
    for _ in range(RUNS):
        start = time.perf_counter()
        call()
        times.append(time.perf_counter() - start)
    return 1000 * statistics.median(times)


print(f"cores: {CORES}, load: {load()}")
print("| triangles | jobs=0 (default) | jobs=1 | all cores |")
print("|---|---|---|---|")
for rings, segments in ((100, 50), (250, 200), (1000, 500)):
    V, F = torus(rings, segments, triangles=True)
    row = [median_ms(lambda jobs=jobs: sqrt2.subdivide(V, F, jobs=jobs)) for jobs in (0, 1, CORES)]
    print(f"| {len(F)} | " + " | ".join(f"{ms:.2f} ms" for ms in row) + " |")

meshes = [torus(250, 200, triangles=True) for _ in range(8)]


def in_turn():
    for V, F in meshes:
        sqrt2.subdivide(V, F, jobs=1)


def at_once():
    threads = [threading.Thread(target=sqrt2.subdivide, args=mesh, kwargs={"jobs": 1}) for mesh in meshes]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()


one, eight = median_ms(in_turn), median_ms(at_once)
print(f"eight 100,000-triangle tori, jobs=1: one Python thread {one:.1f} ms, eight {eight:.1f} ms, "
      f"{one / eight:.2f} x the throughput")
print(f"load after: {load()}")
