"""The .pyi stub describes the module as it is: the same names and the same parameters."""

import ast
import inspect
import pathlib

import zembrol

STUB = ast.parse((pathlib.Path(zembrol.__file__).parent / "__init__.pyi").read_text())


def _stub_functions(body):
    return {n.name: n for n in body if isinstance(n, ast.FunctionDef)}


def _parameters(node):
    a = node.args
    names = [p.arg for p in a.posonlyargs + a.args if p.arg not in ("self", "cls")]
    return names + [p.arg for p in a.kwonlyargs]


def _actual(obj):
    return [p for p in inspect.signature(obj).parameters if p not in ("self", "cls")]


def test_stub_names_every_public_name_with_its_parameters():
    functions = _stub_functions(STUB.body)
    classes = {n.name: n for n in STUB.body if isinstance(n, ast.ClassDef)}
    public = set(zembrol.__all__) - {"__version__"}
    assert public == set(functions) | set(classes)
    for name, node in functions.items():
        assert _parameters(node) == _actual(getattr(zembrol, name)), name
    for name, node in classes.items():
        cls = getattr(zembrol, name)
        for method_name, method in _stub_functions(node.body).items():
            assert hasattr(cls, method_name), f"{name}.{method_name}"
            if method_name != "__len__" and not any(isinstance(d, ast.Name) and d.id == "property"
                                                    for d in method.decorator_list):
                assert _parameters(method) == _actual(getattr(cls, method_name)), f"{name}.{method_name}"
