# Reading, refining and writing in Python gives the batch tool's bytes.
import numpy as np
import pytest
import sqrt2

from conftest import SAMPLES, TEST_DATA

SAMPLE_FILES = sorted(SAMPLES.glob("*.off"))
ALPHAS = ["0.5", "0.4", "0.3", "0.2", "0.1"]


@pytest.mark.parametrize("sample", SAMPLE_FILES, ids=lambda p: p.name)
@pytest.mark.parametrize("steps", [0, 1, 2, 3])
@pytest.mark.parametrize("viewer_order", [False, True], ids=["wound-as-input", "viewer-order"])
def test_samples_give_the_tools_bytes(sample, steps, viewer_order, tool_bytes, tmp_path):
    V, F = sqrt2.read_off(sample)
    V2, F2 = sqrt2.subdivide(V, F, steps=steps, viewer_order=viewer_order)
    out = tmp_path / "python-out.off"
    sqrt2.write_off(out, V2, F2)
    assert out.read_bytes() == tool_bytes(sample, "-n", str(steps), *(["--viewer-order"] if viewer_order else []))


@pytest.mark.parametrize("alpha", ALPHAS)
@pytest.mark.parametrize("exact", [False, True], ids=["six-digits", "exact"])
@pytest.mark.parametrize("jobs", [1, 3])
def test_weights_digits_and_threads_give_the_tools_bytes(alpha, exact, jobs, tool_bytes):
    sample = SAMPLES / "torus.off"
    V, F = sqrt2.read_off(sample, jobs=jobs)
    V2, F2 = sqrt2.subdivide(V, F, steps=2, alpha=float(alpha), jobs=jobs)
    options = ["-n", "2", "--alpha", alpha, "-j", str(jobs)] + (["--exact"] if exact else [])
    assert sqrt2.format_off(V2, F2, exact=exact, jobs=jobs) == tool_bytes(sample, *options)


@pytest.mark.parametrize("seed", range(6))
def test_generated_meshes_give_the_tools_bytes(seed, tool_bytes, tmp_path):
    from conftest import off_text, random_mesh

    source = tmp_path / "random.off"
    source.write_text(off_text(*random_mesh(seed)))
    V, F = sqrt2.read_off(source)
    assert isinstance(F, tuple)  # faces of several sizes: (counts, corners)
    for steps in (1, 2):
        V2, F2 = sqrt2.subdivide(V, F, steps=steps, alpha=0.3, jobs=2)
        assert sqrt2.format_off(V2, F2, exact=True) == tool_bytes(source, "-n", str(steps), "--alpha", "0.3",
                                                                    "--exact")


LENIENT_FILES = sorted(p for p in (TEST_DATA / "lenient").glob("*.off")
                       if p.name not in ("four_coordinate_header.off", "n_dimensional_header.off"))


@pytest.mark.parametrize("source", LENIENT_FILES, ids=lambda p: p.name)
def test_lenient_files_give_the_tools_bytes(source, tool_bytes):
    V, F = sqrt2.read_off(source, lenient=True)
    V2, F2 = sqrt2.subdivide(V, F, steps=2)
    assert sqrt2.format_off(V2, F2) == tool_bytes(source, "--lenient", "-n", "2")


def arrays_of(read):
    V, F = read
    return [V] + (list(F) if isinstance(F, tuple) else [F])


# The module reads leniently by default: every file the viewer's dialect reads
# gives the very same arrays either way, so the default is the tool's default
# on those files, and reads the files of other programs too.
@pytest.mark.parametrize("source", sorted(TEST_DATA.rglob("*.off")) + SAMPLE_FILES, ids=lambda p: p.name)
def test_the_lenient_default_reads_what_the_viewers_dialect_reads_the_same(source):
    try:
        strict = sqrt2.read_off(source, lenient=False)
    except sqrt2.OffError:
        return
    default = sqrt2.read_off(source)
    assert all(a.dtype == b.dtype and a.shape == b.shape and a.tobytes() == b.tobytes()
               for a, b in zip(arrays_of(default), arrays_of(strict), strict=True))


def test_text_in_memory_reads_as_the_file(tmp_path):
    sample = SAMPLES / "house.off"
    from_file = sqrt2.read_off(sample)
    for text in (sample.read_bytes(), sample.read_text(), bytearray(sample.read_bytes())):
        V, F = sqrt2.parse_off(text)
        assert np.array_equal(V, from_file[0])
        assert all(np.array_equal(a, b) for a, b in zip(F, from_file[1]))


def test_a_triangle_torus_on_threads_gives_the_tools_bytes(tool_bytes, tmp_path):
    from conftest import off_text, torus

    V, F = torus(150, 100, triangles=True)
    source = tmp_path / "torus.off"
    source.write_text(off_text(V, np.full(len(F), 3), F.reshape(-1)))
    V1, F1 = sqrt2.read_off(source)
    assert sqrt2.format_off(*sqrt2.subdivide(V1, F1, steps=2)) == tool_bytes(source, "-n", "2")
