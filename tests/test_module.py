"""The module frame: registered names and their order, text signatures,
docstrings and argument checks."""

import pathlib

import pytest

from vorn import _native

CLASSES = [
    "KernTable", "KernDatabase", "KernTableTransaction", "Query", "Comparison", "BoolOp", "OrderSpec",
    "JoinInfo", "InsertQuery", "UpdateQuery", "DeleteQuery", "AlterRenameFieldQuery", "AlterDropFieldQuery",
    "AlterMergeFieldsQuery", "CreateViewQuery", "DropViewQuery",
]
FUNCTIONS = [
    "parse_file", "normalize_heading", "load_schema", "validate_file", "load_table", "parse_query",
    "execute_query_rows", "execute_query_folder", "stamp_file", "atomic_write", "recover_journal",
    "rename_frontmatter_key_in_file", "drop_frontmatter_key_in_file", "rename_section_in_file",
    "drop_section_in_file", "merge_sections_in_file", "update_schema", "slugify", "regenerate_checksums",
]


def test_public_names_are_registered_classes_then_functions_in_order():
    public = [name for name in vars(_native) if not name.startswith("__")]
    expected_order = [name for name in CLASSES + FUNCTIONS if name in public]
    assert public == expected_order
    assert {"parse_file", "normalize_heading"} <= set(public)


def test_module_docstring_is_empty():
    assert _native.__doc__ == ""


@pytest.mark.parametrize(
    "function, signature, doc",
    [
        (_native.parse_file, "(path, relative_to=None, normalize=False)",
         "parse_file(path, relative_to=None, normalize=False) -> dict"),
        (_native.normalize_heading, "(raw)", None),
    ],
)
def test_text_signatures_and_docstrings(function, signature, doc):
    assert function.__text_signature__ == signature
    assert function.__doc__ == doc


@pytest.mark.parametrize(
    "call, message",
    [
        (lambda: _native.parse_file(pathlib.Path("a.md")), "argument 'path' must be str, not PosixPath"),
        (lambda: _native.parse_file(b"a.md"), "argument 'path' must be str, not bytes"),
        (lambda: _native.parse_file("a.md", pathlib.Path(".")), "argument 'relative_to' must be str or None"),
        (lambda: _native.parse_file("a.md", None, 1), "argument 'normalize' must be bool, not int"),
        (lambda: _native.normalize_heading(3), "argument 'raw' must be str, not int"),
        (lambda: _native.parse_file(), "'path'"),
        (lambda: _native.parse_file("a.md", colour=1), "colour"),
        (lambda: _native.normalize_heading("a", "b"), "at most 1 argument"),
    ],
)
def test_argument_errors_name_the_argument(call, message):
    with pytest.raises(TypeError, match=message):
        call()


def test_core_errors_map_to_python_exceptions(tmp_path):
    with pytest.raises(RuntimeError) as raised:
        _native.parse_file(str(tmp_path / "nope.md"))
    assert type(raised.value) is RuntimeError
    assert str(raised.value).startswith("Parse error: Cannot read ")
