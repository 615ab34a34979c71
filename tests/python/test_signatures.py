# What editors, type checkers and help() see of the module: typed parameters,
# the stub file beside the module that matches them, documented fields and
# exceptions, a TypeError naming a parameter of the wrong type, and a shared
# object that exports Python's entry point alone.
import ast
import os
import pathlib
import shutil
import subprocess

import numpy as np
import pytest

import sqrt2

MODULE_DIR = pathlib.Path(sqrt2.__file__).parent
FUNCTIONS = ["read_off", "parse_off", "subdivide", "read_creases", "write_creases", "write_off", "format_off", "check"]
CLASSES = ["FaceAt", "Offender", "Finding", "CreaseMisfit", "CreaseFinding", "Check"]


def public_names():
    return sorted(name for name in dir(sqrt2) if not name.startswith("_"))


def parameters(function):
    """(name, kind, annotation, default) of each parameter of an ast function."""
    args = function.args
    defaults = [None] * (len(args.args) - len(args.defaults)) + list(args.defaults)
    found = [(a.arg, "positional", ast.unparse(a.annotation), d and ast.unparse(d))
             for a, d in zip(args.args, defaults)]
    found += [(a.arg, "keyword", ast.unparse(a.annotation), d and ast.unparse(d))
              for a, d in zip(args.kwonlyargs, args.kw_defaults)]
    return found


def module_signature(name):
    """The parameters help() shows for a function of the module: its docstring's first line."""
    line = getattr(sqrt2, name).__doc__.splitlines()[0]
    return parameters(ast.parse(f"def {line}: ...").body[0])


def stub():
    """The stub's functions and classes by name, as ast nodes."""
    tree = ast.parse((MODULE_DIR / "sqrt2.pyi").read_text())
    return {node.name: node for node in tree.body if isinstance(node, (ast.FunctionDef, ast.ClassDef))}


def test_help_shows_typed_parameters():
    for name in FUNCTIONS:
        for parameter, kind, annotation, default in module_signature(name):
            assert annotation not in ("handle", "object"), (name, parameter)
    by_name = {p[0]: p for p in module_signature("subdivide")}
    assert by_name["V"][2] == "numpy.typing.ArrayLike"
    assert by_name["steps"] == ("steps", "keyword", "int", "1")
    assert by_name["alpha"] == ("alpha", "keyword", "float", "0.5")
    assert by_name["colours"] == ("colours", "keyword", "numpy.typing.ArrayLike | None", "None")
    assert module_signature("read_off")[0][2] == "str | bytes | os.PathLike[str] | os.PathLike[bytes]"


def test_the_stub_beside_the_module_holds_every_public_name_with_its_parameters():
    assert (MODULE_DIR / "sqrt2-stubs" / "__init__.pyi").read_text() == (MODULE_DIR / "sqrt2.pyi").read_text()
    declared = stub()
    assert public_names() == sorted(FUNCTIONS + CLASSES + ["OffError"])
    for name in FUNCTIONS:
        assert parameters(declared[name]) == module_signature(name), name
    for name in CLASSES:
        fields = sorted(n for n in dir(getattr(sqrt2, name)) if not n.startswith("_"))
        stubbed = sorted(node.name for node in declared[name].body if isinstance(node, ast.FunctionDef))
        assert stubbed == fields, name
    off_error = [node.target.id for node in declared["OffError"].body if isinstance(node, ast.AnnAssign)]
    assert off_error == ["line", "cause"] and declared["OffError"].bases[0].id == "ValueError"


def test_fields_and_exceptions_have_docstrings():
    for name in CLASSES:
        cls = getattr(sqrt2, name)
        for field in (n for n in dir(cls) if not n.startswith("_")):
            assert getattr(cls, field).__doc__, f"{name}.{field}"
    assert ".line" in sqrt2.OffError.__doc__ and ".cause" in sqrt2.OffError.__doc__
    with pytest.raises(sqrt2.OffError) as refused:
        sqrt2.parse_off("OFF\n# made by hand\n3 1 0\n0 0 0\n1 0 0\n0 1 0\n3 0 1 2\n", lenient=False)
    assert refused.value.line == 2 and refused.value.cause


V = np.zeros((4, 3), np.float32)
F = np.array([[0, 1, 2], [0, 2, 3]], np.int32)
WRONG_TYPES = [
    ("subdivide", {"steps": "2"}, "steps must be an int, not str"),
    ("subdivide", {"steps": 1.0}, "steps must be an int, not float"),
    ("subdivide", {"jobs": None}, "jobs must be an int, not NoneType"),
    ("subdivide", {"alpha": "0.3"}, "alpha must be a float, not str"),
    ("subdivide", {"origins": [1]}, "origins must be a bool, not list"),
    ("format_off", {"jobs": "4"}, "jobs must be an int, not str"),
    ("format_off", {"exact": "yes"}, "exact must be a bool, not str"),
    ("check", {"face_lines": "lines", "vertex_lines": "lines"}, "face_lines must be an integer array"),
]


@pytest.mark.parametrize("call, options, message", WRONG_TYPES, ids=[f"{c[0]} {c[2]}" for c in WRONG_TYPES])
def test_a_parameter_of_the_wrong_type_is_a_type_error_naming_it(call, options, message):
    with pytest.raises(TypeError) as refused:
        getattr(sqrt2, call)(V, F, **options)
    assert str(refused.value).startswith(message)
    assert "array(" not in str(refused.value)


def test_parameters_of_the_right_type_are_taken_as_before():
    expected = sqrt2.subdivide(V, F, steps=2, jobs=1)
    for options in ({"steps": np.int64(2), "jobs": True}, {"steps": 2, "jobs": 1, "alpha": 1 / 2},
                    {"steps": 2, "jobs": 1, "alpha": np.float32(0.5), "origins": np.bool_(False)}):
        result = sqrt2.subdivide(V, F, **options)
        assert all(np.array_equal(a, b) for a, b in zip(result, expected)), options
    with pytest.raises(ValueError, match="steps 4294967296 is beyond int"):
        sqrt2.subdivide(V, F, steps=2**32)
    with pytest.raises(ValueError, match="steps must be 0 or more"):
        sqrt2.subdivide(V, F, steps=-1)


@pytest.mark.skipif(shutil.which("nm") is None, reason="no nm")
def test_the_shared_object_exports_only_its_entry_point():
    listed = subprocess.run(["nm", "-D", "--defined-only", sqrt2.__file__], capture_output=True, text=True,
                            check=True).stdout
    assert [line.split()[-1] for line in listed.splitlines()] == ["PyInit_sqrt2"]
