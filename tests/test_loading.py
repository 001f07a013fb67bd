"""Loading a table folder: typed rows, findings, file selection and order,
checksum marks, and the worker pool across os.fork()."""

import datetime
import json
import os
import pathlib

import pytest

from vorn import _native

OPEN_SCHEMA = (
    "---\ntype: schema\ntable: t\nh1: {required: false}\n"
    "rules: {reject_unknown_frontmatter: false, reject_unknown_sections: false, reject_duplicate_sections: false}\n"
)


def open_schema(fields=""):
    return OPEN_SCHEMA + ("frontmatter:\n" + fields if fields else "") + "---\n"


def load_rows(make_table, files, fields=""):
    schema, rows, errors = _native.load_table(str(make_table({"_vorn.md": open_schema(fields), **files})))
    assert errors == []
    return rows


def only_row(make_table, frontmatter, fields="", body=""):
    (row,) = load_rows(make_table, {"doc.md": "---\n" + frontmatter + "---\n" + body}, fields)
    return row


@pytest.mark.parametrize(
    "fields, frontmatter, expected",
    [
        ("  count: {type: float}\n", "count: 3\n", 3.0),
        ("", "count: 3\n", 3),
        ("  count: {type: float}\n", "count: -9223372036854775808\n", -9223372036854775808.0),
        ("", "count: -9223372036854775808\n", -9223372036854775808),
        # Above the signed 64-bit range: the nearest float, never a wrapped negative int.
        ("", "count: 18446744073709551615\n", 18446744073709551615.0),
        ("  count: {type: int}\n", "count: 9223372036854775808\n", 9223372036854775808.0),
        ("", "count: 0x1F\n", 31),
        ("", "count: 1e3\n", 1000.0),
        ("  due: {type: date}\n", "due: 2024-02-29\n", datetime.date(2024, 2, 29)),
        ("", "due: 2024-02-29\n", "2024-02-29"),
        ("  due: {type: string}\n", "due: 2024-02-29\n", "2024-02-29"),
        ("  at: {type: datetime}\n", "at: 2024-05-01T10:30:00.250\n", datetime.datetime(2024, 5, 1, 10, 30)),
        ("", "created: 2024-01-05T10:00:00\n", datetime.datetime(2024, 1, 5, 10, 0)),
        ("", "modified: 1969-12-31T23:59:59\n", datetime.datetime(1969, 12, 31, 23, 59, 59)),
        ("  flag: {type: string}\n", "flag: yes\n", "yes"),
        ("", "flag: true\n", True),
        ("", "empty:\n", None),
        ("", "tags: [a, 1, true, b, ~, [c], !x d]\n", ["a", "b", "d"]),
        ("  meta: {type: dict}\n", "meta: {b: 1, a: x, 3: dropped, !t k: 2.5, when: 2024-01-01}\n",
         {"b": 1, "a": "x", "k": 2.5, "when": "2024-01-01"}),
    ],
)
def test_frontmatter_values_are_typed_by_the_schema(make_table, fields, frontmatter, expected):
    value = only_row(make_table, frontmatter, fields)[frontmatter.split(":")[0]]
    assert value == expected and type(value) is type(expected)


def test_mappings_and_tagged_values_without_dict_hint_become_text(make_table):
    row = only_row(make_table, "plain: {a: 1}\ntagged: !custom value\nnested: {a: {b: 1}}\n",
                   "  nested: {type: dict}\n")
    assert isinstance(row["plain"], str) and "a" in row["plain"]
    assert isinstance(row["tagged"], str) and "value" in row["tagged"]
    assert set(row["nested"]) == {"a"} and isinstance(row["nested"]["a"], str)
    assert row["plain"] != row["nested"]["a"]  # the renderings show structure, not just text


def test_nested_dict_keeps_key_order(make_table):
    row = only_row(make_table, "meta: {z: 1, a: 2, m: 3}\n", "  meta: {type: dict}\n")
    assert list(row["meta"]) == ["z", "a", "m"]


def test_columns_path_frontmatter_and_sections(make_table):
    row = only_row(make_table, "title: T\n", body="# Heading\n\n## Notes\n\n  body text  \n\n## Notes\nsecond\n")
    assert row == {"path": "doc.md", "title": "T", "Notes": "second"}
    row = only_row(make_table, "path: from frontmatter\n3: skipped\n", body="## path\nfrom section\n")
    assert row == {"path": "from section"}
    row = only_row(make_table, "path: from frontmatter\nNotes: field\n", body="## Notes\nsection\n")
    assert row == {"path": "from frontmatter", "Notes": "section"}


def test_load_table_result_shape_and_findings(make_table):
    folder = make_table({
        "_vorn.md": "---\ntype: schema\ntable: tasks\nfrontmatter:\n  title: {required: true}\n---\n",
        "good.md": "---\ntitle: A\n---\n# A\n",
        "bad.md": "---\nother: 1\n---\n# B\n\n## X\n",
    })
    result = _native.load_table(str(folder))
    assert isinstance(result, tuple) and len(result) == 3
    schema, rows, errors = result
    assert schema == _native.load_schema(str(folder))
    assert rows == [{"path": "good.md", "title": "A"}]
    assert errors == [
        "bad.md: Missing required frontmatter field 'title'",
        "bad.md: Unknown frontmatter field 'other' (not in schema)",
        "bad.md:6: Unknown section 'X' (not in schema)",
    ]


def test_file_selection_and_order(make_table):
    document = "---\n---\n"
    folder = make_table({
        "_vorn.md": open_schema(),
        **{name: document for name in ["b.md", "a.md", "A.md", "_a.md", "notes.MD", "old.md.bak", "notes.txt",
                                       "sub/inner.md"]},
    })
    rows = _native.load_table(str(folder))[1]
    assert [row["path"] for row in rows] == ["A.md", "_a.md", "a.md", "b.md"]


def test_documents_of_every_size_read_whole(make_table):
    # Sizes around the read buffer's doublings, large before small, so a
    # document never shows bytes left over from the one read before it; the
    # link is read by the path that asks for the file's status first.
    def document(size):
        head = "---\n---\n## Body\n"
        return head + ("ab\n" * size)[: size - len(head) - 1] + "z"

    sizes = [20000, 4096, 100, 4095, 4097, 8192, 8193, 30, 65536, 200]
    files = {f"doc{index:02d}.md": document(size) for index, size in enumerate(sizes)}
    folder = make_table({"_vorn.md": open_schema(), **files})
    os.symlink(folder / "doc00.md", folder / "link.md")
    schema, rows, errors = _native.load_table(str(folder))
    assert errors == []
    expected = {name: text.split("## Body\n", 1)[1].strip() for name, text in files.items()}
    expected["link.md"] = expected["doc00.md"]
    assert {row["path"]: row["Body"] for row in rows} == expected


def test_unreadable_documents_only_add_findings(make_table):
    folder = make_table({
        "_vorn.md": open_schema(),
        "a.md": "---\n---\n",
        "latin1.md": b"---\ntitle: caf\xe9\n---\n",
        "z.md": "---\n---\n",
    })
    (folder / "dir.md").mkdir()
    schema, rows, errors = _native.load_table(str(folder))
    assert [row["path"] for row in rows] == ["a.md", "z.md"]
    assert errors == [
        f"{folder / 'dir.md'}: Parse error: Cannot read dir.md: {os.strerror(21)}",
        f"{folder / 'latin1.md'}: Parse error: Cannot read latin1.md: file is not valid UTF-8",
    ]


def test_empty_folder_and_failures(make_table, tmp_path):
    assert _native.load_table(str(make_table({"_vorn.md": open_schema()})))[1:] == ([], [])
    folder = make_table({}, name="no_schema")
    with pytest.raises(FileNotFoundError, match=f"^Schema not found: No _vorn.md in {folder}$"):
        _native.load_table(str(folder))
    with pytest.raises(ValueError, match="^Schema invalid: "):
        _native.load_table(str(make_table({"_vorn.md": "---\ntype: schema\n---\n"}, name="bad_schema")))
    with pytest.raises(TypeError, match="argument 'folder' must be str, not PosixPath"):
        _native.load_table(folder)
    assert _native.load_table.__text_signature__ == "(folder)"
    assert _native.load_schema.__text_signature__ == "(folder)"
    assert _native.load_table.__doc__ is None and _native.load_schema.__doc__ is None


def test_numbered_headings_follow_the_schema_rule(make_table):
    folder = make_table({
        "_vorn.md": "---\ntype: schema\ntable: t\nh1: {required: false}\nsections: {Goals: {}}\n"
                    "rules: {normalize_numbered_headings: true}\n---\n",
        "doc.md": "---\n---\n## 1. Goals\ntext\n",
    })
    assert _native.load_table(str(folder))[1:] == ([{"path": "doc.md", "Goals": "text"}], [])


# ---------------------------------------------------------------- checksums

EMPTY_DIGEST = "ef46db3751d8e999"  # XXH64 of no bytes, seed 0
A_DIGEST = "d24ec4f1a98c6e5b"  # XXH64 of b"a", seed 0


def test_regenerate_writes_sorted_pretty_json(make_table):
    folder = make_table({"b.md": "a", "a.md": "", "_vorn.md": "x", "notes.txt": "x", "c.MD": "x",
                         "_checksums.json": "{broken"})
    assert _native.regenerate_checksums(str(folder)) == 2
    text = (folder / "_checksums.json").read_text()
    assert text == (
        '{\n  "algorithm": "xxhash64",\n  "files": {\n'
        f'    "a.md": "{EMPTY_DIGEST}",\n    "b.md": "{A_DIGEST}"\n  }}\n}}'
    )
    assert _native.regenerate_checksums(table_dir=str(make_table({}, name="empty"))) == 0
    assert json.loads((folder.parent / "empty" / "_checksums.json").read_text()) == {
        "algorithm": "xxhash64", "files": {}}
    assert _native.regenerate_checksums.__text_signature__ == "(table_dir)"


def test_regenerate_failures_are_io_errors(make_table, tmp_path):
    with pytest.raises(RuntimeError, match=f"^IO error: {os.strerror(2)}$"):
        _native.regenerate_checksums(str(tmp_path / "absent"))
    folder = make_table({"a.md": "x"})
    (folder / "sub.md").mkdir()
    with pytest.raises(RuntimeError, match=f"^IO error: {os.strerror(21)}$"):
        _native.regenerate_checksums(str(folder))
    assert not (folder / "_checksums.json").exists()
    with pytest.raises(TypeError, match="argument 'table_dir' must be str"):
        _native.regenerate_checksums(b"x")


def test_checksum_file_is_written_whole_without_a_fixed_temporary_name(make_table):
    # A second writer's temporary file under the old fixed name must neither be
    # truncated nor renamed into place.
    folder = make_table({"a.md": "a", "_checksums.json.tmp": "another writer's half"})
    assert _native.regenerate_checksums(str(folder)) == 1
    assert (folder / "_checksums.json.tmp").read_text() == "another writer's half"
    assert json.loads((folder / "_checksums.json").read_text()) == {"algorithm": "xxhash64", "files": {"a.md": A_DIGEST}}
    assert sorted(os.listdir(folder)) == ["_checksums.json", "_checksums.json.tmp", "a.md"]


def test_rows_changed_behind_our_back_are_marked(make_table):
    document = "---\ntitle: {}\n---\n"
    folder = make_table({"_vorn.md": open_schema(), "same.md": document.format(1), "edited.md": document.format(2)})
    assert all("_modified_externally" not in row for row in _native.load_table(str(folder))[1])
    _native.regenerate_checksums(str(folder))
    make_table({"edited.md": document.format(3), "new.md": document.format(4)})
    rows = {row["path"]: row for row in _native.load_table(str(folder))[1]}
    assert rows["edited.md"]["_modified_externally"] is True
    assert rows["new.md"]["_modified_externally"] is True
    assert "_modified_externally" not in rows["same.md"]


@pytest.mark.parametrize(
    "content",
    [
        "{not json",
        '{"algorithm": "xxhash64"}',
        '{"files": {}}',
        '{"algorithm": "xxhash64", "files": {"a.md": 5}}',
        '{"algorithm": "xxhash64", "files": {}, "files": {}}',
        '{"algorithm": "xxhash64", "files": {"a.md": "0", "a.md": "1"}}',
        '["algorithm", "files"]',
        "",
    ],
)
def test_broken_checksum_file_means_no_marks(make_table, content):
    folder = make_table({"_vorn.md": open_schema(), "a.md": "---\n---\n", "_checksums.json": content})
    assert _native.load_table(str(folder))[1] == [{"path": "a.md"}]


def test_checksum_file_with_extra_keys_and_other_algorithm_still_counts(make_table):
    folder = make_table({"_vorn.md": open_schema(), "a.md": "---\n---\n"})
    _native.regenerate_checksums(str(folder))
    record = json.loads((folder / "_checksums.json").read_text())
    record["algorithm"] = "something-else"
    record["comment"] = "kept"
    (folder / "_checksums.json").write_text(json.dumps(record))
    assert _native.load_table(str(folder))[1] == [{"path": "a.md"}]
    (folder / "a.md").write_text("---\n---\n\n")
    assert _native.load_table(str(folder))[1] == [{"path": "a.md", "_modified_externally": True}]


def test_names_that_meet_once_invalid_bytes_are_replaced_are_never_marked(make_table):
    # "x\xff.md" reads as "x\ufffd.md", which is also the name of the other
    # file: one entry cannot stand for both, so neither is recorded or marked.
    raw, replaced = os.fsdecode(b"x\xff.md"), "x\ufffd.md"
    folder = make_table({"_vorn.md": open_schema(), "plain.md": "---\nn: 1\n---\n",
                         raw: "---\nn: 2\n---\n", replaced: "---\nn: 3\n---\n"})
    assert _native.regenerate_checksums(str(folder)) == 1
    assert list(json.loads((folder / "_checksums.json").read_text())["files"]) == ["plain.md"]
    _, rows, findings = _native.load_table(str(folder))
    assert [(row["path"], row["n"], row.get("_modified_externally")) for row in rows] == [
        ("plain.md", 1, None), ("x\ufffd.md", 3, None), ("x\ufffd.md", 2, None)]
    # Each of the two is a finding that asks for a name of its own.
    assert findings == ["x\ufffd.md: File name is not valid UTF-8 and reads as the name of another file in the "
                        "folder: changes to either are not tracked until one is renamed"] * 2
    # An entry written under the shared name by anyone else counts for neither.
    record = json.loads((folder / "_checksums.json").read_text())
    record["files"][replaced] = "0000000000000000"
    (folder / "_checksums.json").write_text(json.dumps(record))
    assert [row.get("_modified_externally") for row in _native.load_table(str(folder))[1]] == [None, None, None]


def test_a_name_that_is_not_utf8_but_meets_no_other_is_still_compared(make_table):
    raw = os.fsdecode(b"y\xff.md")
    folder = make_table({"_vorn.md": open_schema(), raw: "---\n---\n"})
    assert _native.regenerate_checksums(str(folder)) == 1
    assert _native.load_table(str(folder))[1] == [{"path": "y\ufffd.md"}]
    (folder / raw).write_text("---\n---\n\n")
    assert _native.load_table(str(folder))[1] == [{"path": "y\ufffd.md", "_modified_externally": True}]


# ---------------------------------------------------------------- parallel loading

def test_parallel_load_equals_file_order_with_mixed_results(make_table):
    # Enough files for several parse batches, with invalid ones on both sides
    # of every batch boundary.
    count = 4500
    files = {"_vorn.md": "---\ntype: schema\ntable: t\nh1: {required: false}\n"
                         "frontmatter: {n: {type: int, required: true}}\n---\n"}
    for index in range(count):
        files[f"{index:04d}.md"] = f"---\nn: {index}\n---\n" if index % 7 else "---\nn: bad\n---\n"
    schema, rows, errors = _native.load_table(str(make_table(files)))
    assert [row["n"] for row in rows] == [index for index in range(count) if index % 7]
    assert errors == [f"{index:04d}.md: Field 'n' expected int, got str" for index in range(0, count, 7)]


def test_pool_works_in_a_forked_child(make_table):
    files = {"_vorn.md": open_schema()}
    files.update({f"{index:03d}.md": f"---\nn: {index}\n---\n" for index in range(300)})
    folder = str(make_table(files))
    expected = _native.load_table(folder)
    assert len(expected[1]) == 300
    child = os.fork()
    if child == 0:
        try:
            os._exit(0 if _native.load_table(folder) == expected else 1)
        finally:
            os._exit(2)
    _, status = os.waitpid(child, 0)
    assert os.WIFEXITED(status) and os.WEXITSTATUS(status) == 0
    assert _native.load_table(folder) == expected


def test_rows_of_changing_shapes_keep_their_own_columns(make_table):
    documents = ["a: 1\nb: 2\n", "a: 3\nc: 4\n", "a: 5\nb: 6\n", "b: 7\na: 8\n", "a: 9\n", "a: 10\nb: 11\n"]
    rows = load_rows(make_table, {f"{index}.md": "---\n" + text + "---\n" for index, text in enumerate(documents)})
    assert rows == [
        {"path": "0.md", "a": 1, "b": 2},
        {"path": "1.md", "a": 3, "c": 4},
        {"path": "2.md", "a": 5, "b": 6},
        {"path": "3.md", "b": 7, "a": 8},
        {"path": "4.md", "a": 9},
        {"path": "5.md", "a": 10, "b": 11},
    ]
    assert [list(row) for row in rows][2:4] == [["path", "a", "b"], ["path", "b", "a"]]


def test_repeated_values_never_share_mutable_objects(make_table):
    # Short texts are shared between rows, lists and dicts never are; more
    # distinct short texts than the converter keeps, so kept ones are
    # replaced and must still give each row its own text.
    fields = "  tags: {type: \"string[]\"}\n  meta: {type: dict}\n  state: {type: string}\n"
    words = [f"w{index}" for index in range(3000)]
    files = {
        f"{index:04d}.md": f"---\ntags: [a, {words[index]}]\nmeta: {{k: v}}\nstate: {words[-index - 1]}\n---\n"
        for index in range(len(words))
    }
    rows = load_rows(make_table, files, fields)
    assert [(row["tags"], row["meta"], row["state"]) for row in rows] == [
        (["a", words[index]], {"k": "v"}, words[-index - 1]) for index in range(len(words))
    ]
    rows[0]["tags"].append("x")
    rows[0]["meta"]["k"] = "changed"
    assert rows[1]["tags"] == ["a", words[1]] and rows[1]["meta"] == {"k": "v"}
    assert len({id(row["tags"]) for row in rows}) == len({id(row["meta"]) for row in rows}) == len(rows)


def test_folder_name_that_is_not_utf8(make_table):
    folder = make_table({"_vorn.md": open_schema(), "a.md": "---\nx: 1\n---\n"}, name=os.fsdecode(b"caf\xe9"))
    assert _native.load_schema(str(folder))["table"] == "t"
    schema, rows, errors = _native.load_table(str(folder))
    assert [row["x"] for row in rows] == [1]
    assert _native.validate_file({"path": "a.md"}, str(folder)) == []


def test_document_with_a_byte_order_mark_keeps_its_fields(make_table):
    folder = make_table({"_vorn.md": open_schema("  title: {type: string, required: true}\n"),
                         "marked.md": b"\xef\xbb\xbf---\r\ntitle: Write-Host\r\n---\r\n## Notes\r\nx\r\n"})
    schema, rows, errors = _native.load_table(str(folder))
    assert errors == []
    assert rows == [{"path": "marked.md", "title": "Write-Host", "Notes": "x"}]
