# The module's threads: the count each call asks for, refused above 1024;
# calls from several Python threads at once; a small mesh on the calling
# thread alone by default; calls in a child made by fork(); memory that runs
# out as a MemoryError, whatever the threads.
import multiprocessing
import os
import subprocess
import sys
import threading
import time

import numpy as np
import pytest
import sqrt2

from conftest import SAMPLES, torus


def test_thread_counts_above_1024_are_refused_as_the_tool_refuses_them(tmp_path):
    V, F = sqrt2.read_off(SAMPLES / "cube.off")
    for call in (lambda jobs: sqrt2.subdivide(V, F, jobs=jobs), lambda jobs: sqrt2.format_off(V, F, jobs=jobs),
                 lambda jobs: sqrt2.read_off(SAMPLES / "cube.off", jobs=jobs),
                 lambda jobs: sqrt2.write_off(tmp_path / "out.off", V, F, jobs=jobs)):
        with pytest.raises(ValueError, match="threads must be at most 1024, not 1025"):
            call(1025)
        call(1024)
    assert not (tmp_path / "out.off").exists() or (tmp_path / "out.off").read_bytes() == sqrt2.format_off(V, F)


def running_threads():
    with open("/proc/self/status") as status:
        return next(int(line.split()[1]) for line in status if line.startswith("Threads:"))


# In a fresh interpreter (numpy's own threads started at its import): the
# cube read, refined, checked and written by default, and on 1024 threads,
# starts no thread; the big torus by default does, where the process may run
# on more than one core.
def test_by_default_a_small_mesh_runs_on_the_calling_thread_alone():
    script = f"""
import os, sys
sys.path[:0] = {sys.path!r}
import numpy as np, sqrt2
from test_threads import running_threads
from conftest import torus
before = running_threads()
for jobs in (0, 1024):
    V, F = sqrt2.read_off({str(SAMPLES / "cube.off")!r}, jobs=jobs)
    V2, F2 = sqrt2.subdivide(V, F, steps=3, jobs=jobs)
    sqrt2.check(V2, F2)
    sqrt2.format_off(V2, F2, jobs=jobs)
small = running_threads() - before
V, F = torus(400, 250)
sqrt2.subdivide(V, F, steps=2)
print(small, running_threads() - before, len(os.sched_getaffinity(0)))
"""
    result = subprocess.run([sys.executable, "-c", script], capture_output=True, text=True, timeout=120,
                            cwd=os.path.dirname(__file__))
    assert result.returncode == 0, result.stderr
    small, big, cores = map(int, result.stdout.split())
    assert small == 0, f"the cube started {small} threads"
    assert big > 0 or cores == 1, "the big torus ran on one thread by default"


def refined_bytes(jobs):
    V, F = torus(200, 100)
    return sqrt2.format_off(*sqrt2.subdivide(V, F, steps=2, jobs=jobs), exact=True, jobs=jobs)


# multiprocessing's fork context, from a process whose calls have run on
# threads: the children's calls return the parent's bytes.
def test_calls_in_children_made_by_fork_work():
    expected = refined_bytes(4)
    with multiprocessing.get_context("fork").Pool(2) as pool:
        results = pool.map_async(refined_bytes, [1, 2, 8, 0]).get(timeout=120)
    assert results == [expected] * 4


# A call that cannot end yet, writing into a pipe nobody reads, does not hold
# up a call from another Python thread: the second ends while the first waits
# inside the module, its text filling the pipe.
def test_calls_from_several_python_threads_run_at_once():
    V, F = torus(200, 100)
    expected = sqrt2.format_off(V, F)
    read_end, write_end = os.pipe()
    writer = threading.Thread(target=sqrt2.write_off, args=(f"/dev/fd/{write_end}", V, F), kwargs={"jobs": 2})
    writer.start()
    import fcntl
    import termios

    held = bytearray(4)
    for _ in range(6000):
        fcntl.ioctl(read_end, termios.FIONREAD, held)
        if int.from_bytes(held, sys.byteorder) >= 65536:
            break
        time.sleep(0.01)
    done = threading.Event()
    refiner = threading.Thread(target=lambda: (sqrt2.subdivide(V, F, jobs=2), done.set()))
    refiner.start()
    refined_meanwhile = done.wait(60)
    still_writing = writer.is_alive()
    text = b""
    while len(text) < len(expected):
        text += os.read(read_end, 1 << 16)
    writer.join()
    refiner.join()
    os.close(write_end)
    os.close(read_end)
    assert refined_meanwhile, "the second call waited for the first to end"
    assert still_writing
    assert text == expected


# Under address-space limits that a 1,000,000-quad file read on every core
# may or may not fit in, the read either succeeds or raises MemoryError, in
# every one of a dozen runs: the interpreter never ends on its own (a thread
# whose first exception needs memory that is not there). The limit is set
# once the module is imported, above what the interpreter holds then.
def test_memory_that_runs_out_on_threads_is_a_memory_error(tmp_path):
    source = tmp_path / "torus.off"
    sqrt2.write_off(source, *torus(1000, 1000))
    script = f"""
import resource, sys
sys.path[:0] = {sys.path!r}
import sqrt2
with open("/proc/self/status") as status:
    size = next(int(line.split()[1]) for line in status if line.startswith("VmSize:")) * 1024
limit = size + int(sys.argv[1]) * 2**20
resource.setrlimit(resource.RLIMIT_AS, (limit, limit))
try:
    V, F = sqrt2.read_off({str(source)!r})
    sqrt2.subdivide(V, F)
except MemoryError:
    sys.exit(3)
"""
    outcomes = set()
    for megabytes in (200, 250, 300, 350, 380, 420) * 2:
        result = subprocess.run([sys.executable, "-c", script, str(megabytes)], capture_output=True, text=True,
                                timeout=120, cwd=os.path.dirname(__file__))
        assert result.returncode in (0, 3), f"{megabytes} MB: status {result.returncode}, {result.stderr[-300:]}"
        outcomes.add(result.returncode)
    assert 3 in outcomes, "no limit was small enough to fail"
