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
    assert public == CLASSES + FUNCTIONS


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


def snapshot(folder):
    return {path.name: (path.read_bytes(), path.stat().st_mtime_ns) for path in sorted(folder.iterdir())}


@pytest.mark.parametrize(
    "call",
    [
        lambda folder, doc, txn: _native.parse_file(doc + "\0.bak"),
        lambda folder, doc, txn: _native.parse_file(doc, relative_to=folder + "\0x"),
        lambda folder, doc, txn: _native.load_schema(folder + "\0x"),
        lambda folder, doc, txn: _native.validate_file({"path": "doc.md\0.bak"}, folder),
        lambda folder, doc, txn: _native.validate_file({"path": "doc.md"}, folder + "\0x"),
        lambda folder, doc, txn: _native.load_table(folder + "\0x"),
        lambda folder, doc, txn: _native.execute_query_folder("SELECT * FROM t", folder + "\0x"),
        lambda folder, doc, txn: _native.stamp_file(doc + "\0.bak", "2024-01-01"),
        lambda folder, doc, txn: _native.atomic_write(doc + "\0.bak", "overwritten"),
        lambda folder, doc, txn: _native.atomic_write(path=doc + "\0", content="overwritten"),
        lambda folder, doc, txn: _native.recover_journal(folder + "\0x"),
        lambda folder, doc, txn: _native.regenerate_checksums(folder + "\0x"),
        lambda folder, doc, txn: _native.KernTableTransaction(folder + "\0x", "UPDATE"),
        lambda folder, doc, txn: txn.backup(doc + "\0.bak"),
        lambda folder, doc, txn: txn.record_create(doc + "\0.bak"),
        lambda folder, doc, txn: txn.record_delete(doc + "\0.bak", "gone"),
    ],
)
def test_a_path_with_an_embedded_null_is_refused_before_anything_is_touched(make_table, call):
    # The system would end each of these paths at the NUL and act on doc.md
    # or on the folder itself.
    folder = make_table({"_vorn.md": "---\ntype: schema\ntable: t\n---\n", "doc.md": "---\nn: 1\n---\n"})
    journal_folder = make_table({}, name="journal")
    txn = _native.KernTableTransaction(str(journal_folder), "UPDATE")
    journal = (journal_folder / ".vorn_journal").read_text()
    before = snapshot(folder)
    with pytest.raises(ValueError, match="^embedded null byte$"):
        call(str(folder), str(folder / "doc.md"), txn)
    assert snapshot(folder) == before
    assert (journal_folder / ".vorn_journal").read_text() == journal
