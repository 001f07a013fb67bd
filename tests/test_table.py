"""KernTable: loading and filtering, queries, single-document writes,
statements run against one table, and the guards of every write (names
inside the folder, validation, the lock, the journal)."""

import datetime
import fcntl
import gc
import math
import os
import re
import subprocess
import sys
import textwrap
import time

import pytest

from vorn import _native

SCHEMA = textwrap.dedent(
    """\
    ---
    type: schema
    table: tasks
    frontmatter:
      title: {type: string, required: true}
      status: {type: string, enum: [open, done]}
      points: {type: int}
      tags: {type: "string[]"}
      due: {type: date}
    sections:
      Summary: {type: markdown, required: true}
      Notes: {type: markdown}
    ---
    """
)
# The same table, free to hold keys the schema does not declare.
OPEN_SCHEMA = SCHEMA.replace("---\n", "---\nrules: {reject_unknown_frontmatter: false}\n", 1)


def doc(title, status="open", points=1, extra="", body="## Summary\nText.\n"):
    return f"---\ntitle: {title}\nstatus: {status}\npoints: {points}\n{extra}---\n# {title}\n\n{body}"


@pytest.fixture
def folder(make_table):
    return make_table(
        {
            "_vorn.md": SCHEMA,
            "a.md": doc("Alpha", points=5),
            "b.md": doc("Beta", status="done", points=3),
            "c.md": doc("Gamma", points=8, extra="tags: [x, y]\n"),
        }
    )


def read(folder, name):
    return (folder / name).read_text(encoding="utf-8")


def leftovers(folder):
    return sorted(name for name in os.listdir(folder) if name.startswith(".vorn_journal") or name.endswith(".vorn_tmp"))


# ---- opening and reading -----------------------------------------------------


def test_opening_a_folder_without_schema_fails(tmp_path):
    with pytest.raises(FileNotFoundError, match="^Schema not found: "):
        _native.KernTable(str(tmp_path / "missing"))


def test_name_path_schema_and_load(folder):
    table = _native.KernTable(str(folder))
    assert (table.name, table.path) == ("tasks", str(folder))
    assert list(table.schema_data()["frontmatter"]) == ["title", "status", "points", "tags", "due"]
    rows, findings = table.load()
    assert [row["path"] for row in rows] == ["a.md", "b.md", "c.md"]
    assert findings == []


@pytest.mark.parametrize(
    "where, expected",
    [
        (None, ["a.md", "b.md", "c.md"]),
        ({}, ["a.md", "b.md", "c.md"]),
        ({"status": "done"}, ["b.md"]),
        ({"points": 5}, ["a.md"]),
        ({"points": 5.0}, ["a.md"]),  # compared by display text, which is "5" for both
        ({"points": "5"}, ["a.md"]),
        ({"missing": "x"}, []),
        ("points > 3", ["a.md", "c.md"]),
        ("status = 'open' ORDER BY title LIMIT 1", ["a.md", "c.md"]),  # only the WHERE counts
    ],
)
def test_load_filters(folder, where, expected):
    rows, _ = _native.KernTable(str(folder)).load(where=where)
    assert [row["path"] for row in rows] == expected


@pytest.mark.parametrize(
    "where, error, message",
    [
        (5, ValueError, "where must be a dict or a SQL WHERE string"),
        ("status =", RuntimeError, "^Query parse error: "),
    ],
)
def test_load_refuses_bad_filters(folder, where, error, message):
    with pytest.raises(error, match=message):
        _native.KernTable(str(folder)).load(where=where)


def test_load_reports_findings_as_text(make_table):
    folder = make_table({"_vorn.md": SCHEMA, "bad.md": "---\ntitle: x\npoints: many\n---\n# x\n\n## Summary\n"})
    rows, findings = _native.KernTable(str(folder)).load()
    assert rows == []
    assert any(message.startswith("bad.md") and "points" in message for message in findings)
    assert _native.KernTable(str(folder)).validate() == findings


def test_query_returns_rows_keyed_in_column_order(folder):
    rows, columns = _native.KernTable(str(folder)).query("SELECT points, title FROM t ORDER BY title DESC")
    assert columns == ["points", "title"]
    assert [list(row) for row in rows] == [["points", "title"]] * 3
    assert [row["title"] for row in rows] == ["Gamma", "Beta", "Alpha"]
    with pytest.raises(RuntimeError, match="Only SELECT queries supported"):
        _native.KernTable(str(folder)).query("DELETE FROM t")


def test_cached_rows_are_dropped_after_each_write(folder):
    table = _native.KernTable(str(folder))
    table.load()
    table.update("a.md", {"points": 6})
    assert table.load(where={"title": "Alpha"})[0][0]["points"] == 6


# ---- insert -----------------------------------------------------------------


@pytest.mark.parametrize(
    "filename, written",
    [("new", "new.md"), ("new.md", "new.md"), ("NEW.MD", "NEW.MD.md"), ("sub/new", "sub/new.md")],
)
def test_insert_appends_md_unless_the_name_ends_in_it(folder, filename, written):
    (folder / "sub").mkdir()
    path = _native.KernTable(str(folder)).insert({"title": "New"}, filename=filename)
    assert path == str(folder / written)
    assert (folder / written).is_file()


def test_insert_names_the_file_after_the_title(folder):
    table = _native.KernTable(str(folder))
    path = table.insert({"title": "Hello, World! " + "x" * 100})
    name = os.path.basename(path)
    assert name.startswith("hello-world-xxx") and len(name) == 80 + len(".md")


@pytest.mark.parametrize(
    "fields, message",
    [
        ({"status": "open"}, "Cannot derive filename: provide 'title' in data or pass filename"),
        ({"title": "!!!"}, "Cannot derive filename: provide 'title' in data or pass filename"),
        ({"title": "Alpha"}, "File already exists: alpha.md"),
    ],
)
def test_insert_refusals_change_nothing(folder, fields, message):
    (folder / "alpha.md").write_text(doc("Alpha"), encoding="utf-8")
    before = {name: read(folder, name) for name in os.listdir(folder)}
    with pytest.raises(RuntimeError, match=message):
        _native.KernTable(str(folder)).insert(fields)
    assert {name: read(folder, name) for name in os.listdir(folder) if name != ".vorn_lock"} == before


@pytest.mark.parametrize("filename", ["../outside", "/tmp/outside", "sub/../../outside", "../outside.md"])
def test_file_names_outside_the_folder_are_refused(folder, filename):
    table = _native.KernTable(str(folder))
    for call in (
        lambda: table.insert({"title": "x"}, filename=filename),
        lambda: table.update(filename, {"points": 1}),
        lambda: table.delete(filename),
    ):
        with pytest.raises(RuntimeError, match="outside the table folder"):
            call()
    assert not (folder.parent / "outside.md").exists()


@pytest.mark.parametrize("filename", ["_vorn", "_vorn.md", "./_vorn.md"])
def test_the_schema_file_is_no_row_to_write_or_delete(folder, filename):
    table = _native.KernTable(str(folder))
    schema = read(folder, "_vorn.md")
    for call in (
        lambda: table.insert({"title": "x"}, filename=filename, replace=True),
        lambda: table.update(filename, {"points": 1}),
        lambda: table.delete(filename),
    ):
        with pytest.raises(RuntimeError, match="is the table's schema file, not a row"):
            call()
    assert read(folder, "_vorn.md") == schema


@pytest.mark.parametrize("filename", ["", ".md", "sub/"])
def test_a_file_name_with_nothing_before_md_is_refused(folder, filename):
    before = sorted(os.listdir(folder))
    with pytest.raises(RuntimeError, match="has no name before '.md'"):
        _native.KernTable(str(folder)).insert({"title": "x"}, filename=filename)
    assert sorted(name for name in os.listdir(folder) if name != ".vorn_lock") == before


def test_file_names_holding_a_nul_are_refused_before_any_file_is_touched(folder):
    """The system would end the name at the NUL and act on a.md."""
    table = _native.KernTable(str(folder))
    before = read(folder, "a.md")
    for call in (
        lambda: table.insert({"title": "x"}, filename="a.md\0x"),
        lambda: table.update("a.md\0x.md", {"points": 1}),
        lambda: table.update_many(["b.md", "a.md\0x.md"], {"points": 1}),
        lambda: table.delete("a.md\0x.md"),
    ):
        with pytest.raises(ValueError, match="^embedded null byte$"):
            call()
    assert read(folder, "a.md") == before and read(folder, "b.md") == doc("Beta", status="done", points=3)


@pytest.mark.parametrize(
    "body, after_frontmatter",
    [
        ("# T\n\n## Summary\nText", "\n# T\n\n## Summary\nText\n"),
        ("\n# T\n\n## Summary\nText\n", "\n# T\n\n## Summary\nText\n"),
        (None, "\n# Title\n\n## Summary\n\n\n"),  # the H1 and the required section, not the optional one
    ],
)
def test_insert_body(folder, body, after_frontmatter):
    path = _native.KernTable(str(folder)).insert({"title": "Title"}, body=body, filename="t")
    text = open(path, encoding="utf-8").read()
    assert text.split("\n---\n", 1)[1] == after_frontmatter


SECTION_CHANGED = "the text of section '{}' would not read back as written"


@pytest.mark.parametrize(
    "fields, message",
    [
        # A heading line naming a declared section would split the text in two.
        ({"title": "T", "Summary": "one\n## Notes\ntwo"}, SECTION_CHANGED.format("Summary")),
        ({"title": "T", "Summary": "## Notes\ntwo"}, SECTION_CHANGED.format("Summary")),
        # An open fence would take in the sections after it.
        ({"title": "T", "Summary": "one\n```\ncode", "Notes": "kept"}, SECTION_CHANGED.format("Summary")),
        # A title over several lines would end at its first line.
        ({"title": "T\n## Notes\nx"}, "the title would not read back as written"),
    ],
)
def test_insert_refuses_texts_that_would_read_back_changed(folder, fields, message):
    before = sorted(os.listdir(folder))
    with pytest.raises(RuntimeError, match=re.escape(message)):
        _native.KernTable(str(folder)).insert(fields, filename="t")
    assert sorted(name for name in os.listdir(folder) if name != ".vorn_lock") == before


@pytest.mark.parametrize(
    "summary, read_back",
    [
        ("  padded  ", "padded"),  # the reader trims a section, as it does every section
        ("a\n    ## Notes\nb", "a\n    ## Notes\nb"),  # indented: no heading
        ("a\n```\n## Notes\n```\nb", "a\n```\n## Notes\n```\nb"),  # fenced: no heading
        ("open fence last\n```\ncode", "open fence last\n```\ncode"),  # nothing after it to take in
    ],
)
def test_insert_keeps_texts_that_read_back_as_written(folder, summary, read_back):
    table = _native.KernTable(str(folder))
    table.insert({"title": "T", "Summary": summary}, filename="t")
    rows, errors = table.load(where={"path": "t.md"})
    assert errors == [] and rows[0]["Summary"] == read_back


def test_insert_with_replace_keeps_created(folder):
    (folder / "k.md").write_text(doc("Kept", extra='created: "2020-01-02T03:04:05"\n'), encoding="utf-8")
    _native.KernTable(str(folder)).insert({"title": "Kept", "points": 9}, filename="k", replace=True)
    text = read(folder, "k.md")
    assert 'created: "2020-01-02T03:04:05"' in text and "points: 9" in text


@pytest.mark.parametrize("empty", ["created:\n", "created: ~\n", "created: null\n"])
def test_insert_with_replace_of_a_document_without_a_creation_time_stamps_one(folder, empty):
    # A null is no time to keep: kept as text, it failed the write.
    (folder / "k.md").write_text(doc("Kept", extra=empty), encoding="utf-8")
    table = _native.KernTable(str(folder))
    assert table.load()[1] == []
    table.insert({"title": "Kept", "points": 9}, filename="k", replace=True)
    row = table.load(where={"path": "k.md"})[0][0]
    assert isinstance(row["created"], datetime.datetime) and row["points"] == 9


def test_a_row_read_and_written_back_carries_no_column_that_loading_adds(make_table):
    folder = make_table({"_vorn.md": OPEN_SCHEMA, "a.md": doc("Alpha")})
    _native.regenerate_checksums(str(folder))
    with open(folder / "a.md", "a", encoding="utf-8") as edited:
        edited.write("More.\n")  # changed outside vorn
    table = _native.KernTable(str(folder))
    row = dict(table.load()[0][0], status="done")
    assert row["_modified_externally"] is True
    table.update("a.md", row)
    assert "_modified_externally" not in read(folder, "a.md")
    # Written by vorn now, the row is no longer marked.
    assert "_modified_externally" not in table.load()[0][0]


def test_a_document_written_into_a_subfolder_leaves_the_record_of_its_namesake(folder):
    _native.regenerate_checksums(str(folder))
    record = read(folder, "_checksums.json")
    (folder / "sub").mkdir()
    table = _native.KernTable(str(folder))
    table.insert({"title": "Other"}, filename="sub/a")
    assert read(folder, "_checksums.json") == record
    assert [row.get("_modified_externally") for row in table.load()[0]] == [None] * len(table.load()[0])


def test_invalid_inserts_and_updates_leave_files_as_they_were(folder):
    table = _native.KernTable(str(folder))
    with pytest.raises(RuntimeError, match="^Validation failed: "):
        table.insert({"title": "New", "status": "unknown"}, filename="new")
    assert not (folder / "new.md").exists()
    before = read(folder, "a.md")
    with pytest.raises(RuntimeError, match="^Validation failed: "):
        table.update("a.md", {"points": "many"})
    assert read(folder, "a.md") == before
    assert leftovers(folder) == []


@pytest.mark.parametrize("points", ["5\nstatus: done", "5\r\nstatus: done", "5\u2028status: done", "5\u0085status: done"])
def test_a_text_over_several_lines_for_a_number_writes_no_other_field(folder, points):
    """The text would be written as YAML for the number and add entries."""
    table = _native.KernTable(str(folder))
    before = read(folder, "a.md")
    with pytest.raises(RuntimeError, match="^Validation failed: .*points"):
        table.update("a.md", {"points": points})
    assert read(folder, "a.md") == before
    with pytest.raises(RuntimeError, match="^Validation failed: .*points"):
        table.insert({"title": "New", "points": points}, filename="new")
    assert not (folder / "new.md").exists()
    assert leftovers(folder) == []


@pytest.mark.parametrize("number", [float("nan"), float("inf"), float("-inf"), -0.0, 2.5, 1e300])
def test_a_float_reads_back_as_written(make_table, number):
    folder = make_table({"_vorn.md": "---\ntype: schema\ntable: t\nfrontmatter:\n  x: {type: float}\nh1: {required: false}\n---\n"})
    table = _native.KernTable(str(folder))
    table.insert({"x": number}, filename="a")
    [row], _ = table.load()
    assert math.isnan(row["x"]) if math.isnan(number) else (row["x"], math.copysign(1, row["x"])) == (number, math.copysign(1, number))


# ---- update -----------------------------------------------------------------


def test_update_rewrites_only_the_assigned_entries(make_table):
    original = (
        "---\n"
        "title: Mixed   # a comment\n"
        "status: open\n"
        "location: [51.5, -0.1]\n"
        "extra:\n  nested: {a: 1}\n  list:\n  - 2\n"
        "when: 2024-05-01T10:30:00.250\n"
        "notes: |\n  first\n\n  second\n"
        "---\n# Mixed\n\n## Summary\nText.\n"
    )
    folder = make_table({"_vorn.md": OPEN_SCHEMA, "m.md": original})
    _native.KernTable(str(folder)).execute_sql("UPDATE t SET status = 'done'")
    text = read(folder, "m.md")
    assert 'status: "done"' in text
    for kept in ["title: Mixed   # a comment\n", "location: [51.5, -0.1]\n", "  nested: {a: 1}\n  list:\n  - 2\n",
                 "when: 2024-05-01T10:30:00.250\n", "notes: |\n  first\n\n  second\n"]:
        assert kept in text
    assert text.endswith("---\n# Mixed\n\n## Summary\nText.\n")
    assert "modified: " in text and "created: " in text


def test_an_update_that_would_change_another_field_is_refused(make_table):
    # `copy` reads the value anchored on `status`: rewriting the status entry
    # alone would take the copy's value away with it.
    original = "---\ntitle: Linked\nstatus: &s open\ncopy: *s\n---\n# Linked\n\n## Summary\nText.\n"
    folder = make_table({"_vorn.md": OPEN_SCHEMA, "m.md": original})
    with pytest.raises(RuntimeError, match="^Cannot update .*m.md: its frontmatter cannot be edited without changing "
                                           "other fields"):
        _native.KernTable(str(folder)).update("m.md", {"status": "done"})
    assert read(folder, "m.md") == original
    assert leftovers(folder) == []


@pytest.mark.parametrize(
    "other",
    [
        # Keys that are not texts: rows never show them, but the edit must
        # keep them; they are no reason to refuse.
        "2024: a good year", "true: yes", "? [a, b]\n: pair", "1.5: [x, y]",
        # YAML also breaks lines at NEL, LS and PS; the entry to rewrite is
        # still found among the file's own lines.
        "items:\n  - \u2028\n  - b", "note: \u0085", "note: 'x\u2029y'",
    ],
)
def test_an_update_keeps_the_entries_it_does_not_assign(make_table, other):
    folder = make_table({"_vorn.md": OPEN_SCHEMA,
                         "m.md": f"---\ntitle: Odd\n{other}\nstatus: open\n---\n# Odd\n\n## Summary\nText.\n"})
    _native.KernTable(str(folder)).update("m.md", {"status": "done"})
    text = read(folder, "m.md")
    assert text.startswith(f"---\ntitle: Odd\n{other}\nstatus: \"done\"\n") and text.endswith("---\n# Odd\n\n## Summary\nText.\n")


def test_update_of_a_document_with_a_byte_order_mark(make_table):
    folder = make_table({"_vorn.md": SCHEMA, "m.md": "\ufeff---\ntitle: Marked\nstatus: open\n---\n# Marked\n\n## Summary\nText.\n"})
    table = _native.KernTable(str(folder))
    table.update("m.md", {"status": "done"})
    rows, errors = table.load()
    assert errors == [] and [(row["title"], row["status"]) for row in rows] == [("Marked", "done")]


@pytest.mark.parametrize("statement, result", [("UPDATE t SET points = 9", "UPDATE 1"), ("DELETE FROM t", "DELETE 1")])
def test_writes_match_rows_by_their_external_change_mark_as_queries_do(folder, statement, result):
    _native.regenerate_checksums(str(folder))
    (folder / "b.md").write_text(doc("Beta", status="done", points=4), encoding="utf-8")
    table = _native.KernTable(str(folder))
    where = " WHERE _modified_externally = TRUE"
    assert [row["path"] for row in table.query("SELECT path FROM t" + where)[0]] == ["b.md"]
    assert table.execute_sql(statement + where) == result
    assert read(folder, "a.md") == doc("Alpha", points=5)
    assert "points: 9" in read(folder, "b.md") if statement.startswith("UPDATE") else not (folder / "b.md").exists()


def test_update_of_a_section_column_leaves_the_body(folder):
    before = read(folder, "a.md")
    _native.KernTable(str(folder)).update("a.md", {"Summary": "changed", "points": 7})
    after = read(folder, "a.md")
    assert after.split("\n---\n", 1)[1] == before.split("\n---\n", 1)[1]
    assert "points: 7" in after


def test_update_of_a_missing_file(folder):
    with pytest.raises(RuntimeError, match="^File not found: missing.md$"):
        _native.KernTable(str(folder)).update("missing", {"points": 1})


def test_update_many_stops_at_the_first_failure(folder):
    table = _native.KernTable(str(folder))
    before = read(folder, "b.md")
    with pytest.raises(RuntimeError, match="^missing.md: File not found"):
        table.update_many(["a.md", "missing.md", "b.md"], {"status": "done"})
    assert 'status: "done"' in read(folder, "a.md")
    assert read(folder, "b.md") == before
    assert table.update_many([], {"status": "done"}) == []


def test_an_update_rolled_back_leaves_the_checksum_record_as_it_was(make_table):
    # z.md comes last and cannot take the new status (its copy reads the
    # anchored value): the documents written before it are rolled back.
    linked = "---\ntitle: Linked\nstatus: &s open\ncopy: *s\n---\n# Linked\n\n## Summary\nText.\n"
    folder = make_table({"_vorn.md": OPEN_SCHEMA, "a.md": doc("Alpha"), "b.md": doc("Beta"), "z.md": linked})
    _native.regenerate_checksums(str(folder))
    record = read(folder, "_checksums.json")
    table = _native.KernTable(str(folder))
    with pytest.raises(RuntimeError, match="cannot be edited without changing other fields"):
        table.execute_sql("UPDATE t SET status = 'done'")
    assert read(folder, "_checksums.json") == record
    assert [row.get("_modified_externally") for row in table.load()[0]] == [None, None, None]


@pytest.mark.parametrize("statement", ["UPDATE t SET points = 9", "DELETE FROM t WHERE points > 4"])
def test_a_statement_over_many_documents_leaves_the_checksum_record_as_a_rebuild_would(folder, statement):
    _native.regenerate_checksums(str(folder))
    _native.KernTable(str(folder)).execute_sql(statement)
    record = read(folder, "_checksums.json")
    _native.regenerate_checksums(str(folder))
    assert read(folder, "_checksums.json") == record


def test_delete_removes_the_file_and_its_checksum(folder):
    _native.regenerate_checksums(str(folder))
    table = _native.KernTable(str(folder))
    assert table.delete("b") == str(folder / "b.md")
    assert not (folder / "b.md").exists()
    assert "b.md" not in read(folder, "_checksums.json")
    with pytest.raises(RuntimeError, match="^File not found: b.md$"):
        table.delete("b.md")


# ---- statements ---------------------------------------------------------------


def test_execute_sql_statements(folder):
    table = _native.KernTable(str(folder))
    assert table.execute_sql("SELECT title, points FROM t WHERE points > 4 ORDER BY title") == (
        "title  points\n-----  ------\nAlpha       5\nGamma       8"
    )
    assert table.execute_sql("INSERT INTO t (title, tags) VALUES ('Delta', 'one, two,,three')") == "INSERT 1 (delta.md)"
    assert table.load(where={"title": "Delta"})[0][0]["tags"] == ["one", "two", "", "three"]
    assert table.execute_sql("UPDATE t SET points = 2, tags = 'a, b' WHERE status = 'open'") == "UPDATE 2"
    assert table.load(where={"title": "Gamma"})[0][0]["tags"] == ["a", "b"]
    assert table.execute_sql("DELETE FROM t WHERE points = 2") == "DELETE 2"
    assert [row["path"] for row in table.load()[0]] == ["b.md", "delta.md"]
    assert table.execute_sql("SELECT title FROM t WHERE points > 100") == "No results."
    assert leftovers(folder) == []


def test_statements_that_match_nothing_take_no_lock(folder):
    table = _native.KernTable(str(folder))
    assert table.execute_sql("UPDATE t SET points = 1 WHERE points > 100") == "UPDATE 0"
    assert table.execute_sql("DELETE FROM t WHERE points > 100") == "DELETE 0"
    assert not (folder / ".vorn_lock").exists() and leftovers(folder) == []


@pytest.mark.parametrize("sql", ["CREATE VIEW v AS SELECT title FROM t", "DROP VIEW v"])
def test_views_need_a_database(folder, sql):
    with pytest.raises(RuntimeError, match="CREATE VIEW and DROP VIEW require a database directory, not a single table"):
        _native.KernTable(str(folder)).execute_sql(sql)


def test_a_statement_that_fails_half_way_is_rolled_back(folder):
    # The second file fails validation after the first was rewritten: both
    # end as they were and no journal is left.
    (folder / "b.md").write_text(doc("Beta", extra="due: 2024-01-01\n"), encoding="utf-8")
    before = {name: read(folder, name) for name in ("a.md", "b.md", "c.md")}
    table = _native.KernTable(str(folder))
    with pytest.raises(RuntimeError, match="^Validation failed: "):
        table.execute_sql("UPDATE t SET due = 'soon'")
    assert {name: read(folder, name) for name in before} == before
    assert leftovers(folder) == []


def test_writes_find_files_by_name_not_by_a_path_key(folder):
    # A frontmatter key `path` replaces the row's path column, but writes use
    # the file the row was read from.
    schema = SCHEMA.replace("  due: {type: date}\n", "  due: {type: date}\n  path: {type: string}\n")
    (folder / "_vorn.md").write_text(schema, encoding="utf-8")
    (folder / "z.md").write_text(doc("Zeta", extra="path: a.md\n"), encoding="utf-8")
    table = _native.KernTable(str(folder))
    assert table.execute_sql("DELETE FROM t WHERE title = 'Zeta'") == "DELETE 1"
    assert (folder / "a.md").exists() and not (folder / "z.md").exists()


# ---- the Python surface --------------------------------------------------------


def test_signatures_and_docstrings():
    table = _native.KernTable
    assert table.__text_signature__ == "(path)"
    assert table.load.__text_signature__ == "($self, *, where=...)"
    assert table.load.__doc__ == 'Load rows from the table. Optionally filter with where={"field": "value"}.'
    assert table.insert.__text_signature__ == "($self, fields, *, body=None, filename=None, replace=False)"
    assert table.update_many.__doc__ == "Update multiple files with the same field values.\nReturns list of updated file paths."
    assert table.query.__doc__ == (
        "Execute a SELECT query and return structured results.\nReturns (rows: list[dict], columns: list[str])."
    )
    assert [name for name in vars(table) if not name.startswith("__")] == [
        "schema_data", "load", "validate", "insert", "update", "update_many", "delete", "execute_sql", "query",
        "rename_field", "drop_field", "merge_fields", "name", "path",
    ]


@pytest.mark.parametrize(
    "call, argument",
    [
        (lambda t: t.insert(fields=[("a", 1)]), "fields"),
        (lambda t: t.insert({"title": "x"}, body=3), "body"),
        (lambda t: t.insert({"title": "x"}, replace=1), "replace"),
        (lambda t: t.update(1, {}), "filename"),
        (lambda t: t.update_many("a.md", {}), "filenames"),
        (lambda t: t.merge_fields("Notes", "x"), "sources"),
        (lambda t: t.query(b"SELECT 1"), "sql"),
    ],
)
def test_wrong_argument_types_name_the_argument(folder, call, argument):
    with pytest.raises(TypeError, match=f"argument '{argument}'"):
        call(_native.KernTable(str(folder)))


def test_a_call_back_into_a_busy_table_reports_it_borrowed(folder):
    table = _native.KernTable(str(folder))

    class Sneaky:
        def __str__(self):
            table.query("SELECT title FROM t")
            return "x"

    with pytest.raises(RuntimeError, match="Already borrowed"):
        table.insert({"title": Sneaky()}, filename="sneaky")
    assert not (folder / "sneaky.md").exists()


@pytest.mark.skipif(
    sys.version_info >= (3, 12), reason="from Python 3.12 on the collector runs only between bytecodes, never inside a call"
)
def test_a_finalizer_run_inside_a_query_finds_the_table_mutably_borrowed(folder):
    # A query holds the table exclusively while it builds its result; a
    # finalizer the collector runs in the middle of that must be refused,
    # and the query must still finish whole.
    table = _native.KernTable(str(folder))
    seen = []

    class Reentrant:
        def __init__(self):
            self.me = self  # a cycle: only the collector frees it

        def __del__(self):
            try:
                table.load()
                seen.append("loaded")
            except RuntimeError as error:
                seen.append(str(error))

    threshold = gc.get_threshold()
    gc.collect()
    gc.set_threshold(1)  # the query's first new container runs the collector
    try:
        Reentrant()
        rows, columns = table.query("SELECT title FROM t ORDER BY title")
    finally:
        gc.set_threshold(*threshold)
    assert seen == ["Already mutably borrowed"]
    assert columns == ["title"] and len(rows) == len(table.load()[0])


# ---- recovery only under the lock ------------------------------------------------


def test_opening_waits_for_the_writer_holding_the_lock(folder):
    # A writer in the middle of a journaled change holds the lock: opening
    # the table must not roll its change back under it.
    txn = _native.KernTableTransaction(str(folder), "UPDATE")
    txn.backup(str(folder / "a.md"))
    (folder / "a.md").write_text(doc("Alpha", points=99), encoding="utf-8")
    lock = open(folder / ".vorn_lock", "a")
    fcntl.flock(lock, fcntl.LOCK_EX)
    opener = subprocess.Popen(
        [sys.executable, "-c", "import sys; from vorn import _native; _native.KernTable(sys.argv[1])", str(folder)]
    )
    try:
        with pytest.raises(subprocess.TimeoutExpired):
            opener.wait(timeout=1.0)
        assert "points: 99" in read(folder, "a.md")  # untouched while the writer works
    finally:
        fcntl.flock(lock, fcntl.LOCK_UN)
        lock.close()
    assert opener.wait(timeout=30) == 0
    assert "points: 5" in read(folder, "a.md")  # the abandoned change rolled back once the lock was free
    assert leftovers(folder) == []


def blocked_on_a_lock(pid):
    """Whether the process waits for a file lock (the kernel lists such waits
    with "->" in /proc/locks)."""
    with open("/proc/locks") as locks:
        return any("->" in line and f" {pid} " in line for line in locks)


@pytest.mark.parametrize(
    "statement, result, kept",
    [
        ("UPDATE t SET points = 7 WHERE status = 'open'", "UPDATE 1", lambda folder: "points: 7" not in read(folder, "a.md")),
        ("DELETE FROM t WHERE status = 'open'", "DELETE 1", lambda folder: (folder / "a.md").exists()),
    ],
    ids=["update", "delete"],
)
def test_rows_matched_before_the_lock_are_matched_again_under_it(folder, statement, result, kept):
    # The statement matches a.md and c.md, then waits for the lock; meanwhile
    # another writer closes a.md, which the statement must then leave alone.
    lock = open(folder / ".vorn_lock", "a")
    fcntl.flock(lock, fcntl.LOCK_EX)
    writer = subprocess.Popen(
        [sys.executable, "-c", "import sys; from vorn import _native; print(_native.KernTable(sys.argv[1]).execute_sql(sys.argv[2]))",
         str(folder), statement],
        stdout=subprocess.PIPE, text=True,
    )
    try:
        deadline = time.monotonic() + 60
        while not blocked_on_a_lock(writer.pid):
            assert writer.poll() is None and time.monotonic() < deadline
            time.sleep(0.02)
        (folder / "a.md").write_text(doc("Alpha", status="done", points=5), encoding="utf-8")
    finally:
        fcntl.flock(lock, fcntl.LOCK_UN)
        lock.close()
    assert writer.communicate(timeout=60)[0].strip() == result
    assert kept(folder)
    assert not (folder / "c.md").exists() or "points: 7" in read(folder, "c.md")


# ---- field migrations -------------------------------------------------------------


def test_alter_table_statements_report_their_counts(folder):
    table = _native.KernTable(str(folder))
    assert table.execute_sql("ALTER TABLE t RENAME FIELD tags TO labels") == (
        "ALTER TABLE \u2014 renamed 'tags' to 'labels' in 1 files"
    )
    assert table.load(where={"title": "Gamma"})[0][0]["labels"] == ["x", "y"]  # no stale cached rows
    assert "labels" in table.schema_data()["frontmatter"]
    (folder / "a.md").write_text(doc("Alpha", body="## Summary\nText.\n\n## Notes\nMore.\n"), encoding="utf-8")
    assert table.execute_sql("ALTER TABLE t MERGE FIELDS Summary, Notes INTO Body") == (
        "ALTER TABLE \u2014 merged 'Summary', 'Notes' into 'Body' in 3 files"
    )
    # A document holding only one of the sources has it renamed, and stays valid.
    assert table.load()[1] == []
    assert "## Body\n\nText.\n\nMore.\n" in read(folder, "a.md") and "## Body\n" in read(folder, "b.md")
    assert table.execute_sql("ALTER TABLE t DROP FIELD points") == "ALTER TABLE \u2014 dropped 'points' from 3 files"
    assert "points" not in read(folder, "a.md") and "points" not in table.schema_data()["frontmatter"]
    assert leftovers(folder) == []


@pytest.mark.parametrize(
    "call, message",
    [
        (lambda t: t.rename_field("missing", "x"), "Field 'missing' not found in schema (not a frontmatter field or section)"),
        (lambda t: t.drop_field("missing"), "Field 'missing' not found in schema"),
        (lambda t: t.rename_field("status", "points"), "'points' is already a field of the schema"),
        (lambda t: t.rename_field("Notes", "title"), "'title' is already a field of the schema"),
        (lambda t: t.merge_fields(["Notes", "status"], "x"),
         "Cannot merge frontmatter field 'status' \u2014 merge is only supported for section fields"),
        (lambda t: t.merge_fields(["Notes"], "Summary"), "'Summary' is already a field of the schema"),
        # Names the documents would not read back as written: a broken key
        # line, a key read as a number or a boolean, a heading trimmed,
        # emptied, split or renumbered.
        *[(lambda t, name=name: t.rename_field("status", name),
           f"Cannot rename field 'status' to '{name}': '{name}' would not read back as the frontmatter key")
          for name in ["a: b", "a #b", "", " spaced", "123", "true", "[x]", '"q"', "two\nlines", "#hidden"]],
        *[(lambda t, name=name: t.rename_field("Notes", name),
           f"Cannot rename field 'Notes' to '{name}': '{name}' would not read back as the section heading")
          for name in ["", " Notes2 ", "two\nlines"]],
        (lambda t: t.merge_fields(["Summary", "Notes"], " "),
         "Cannot merge fields into ' ': ' ' would not read back as the section heading"),
    ],
)
def test_migrations_refused_before_anything_changes(folder, call, message):
    before = {name: read(folder, name) for name in os.listdir(folder)}
    with pytest.raises(RuntimeError, match=re.escape(message)):
        call(_native.KernTable(str(folder)))
    assert {name: read(folder, name) for name in os.listdir(folder) if name != ".vorn_lock"} == before


def test_a_key_migration_finds_keys_written_in_quotes(folder):
    """vorn's own writer quotes keys such as "123"; hand-written ones may be quoted too."""
    (folder / "a.md").write_text(doc("Alpha").replace("status: open", '"status": open'), encoding="utf-8")
    (folder / "b.md").write_text(doc("Beta").replace("status: open", "'status': open"), encoding="utf-8")
    table = _native.KernTable(str(folder))
    assert table.rename_field("status", "state") == 3
    assert "\nstate: open\n" in read(folder, "a.md") and "\nstate: open\n" in read(folder, "b.md")
    assert table.drop_field("state") == 3
    assert "open" not in read(folder, "a.md") + read(folder, "b.md")


@pytest.mark.parametrize(
    "document, call, message",
    [
        (b"---\ntitle: Z\nstatus: open\n---\n# Z\n\n## Summary\n\xff\n",
         lambda t: t.rename_field("status", "state"), "^IO error: "),
        # Without its anchor the title would not read at all, and with a lone
        # carriage return as its line break it would go along with the status.
        (b"---\nstatus: &s open\ntitle: *s\n---\n# Z\n\n## Summary\nText.\n",
         lambda t: t.drop_field("status"), "^Cannot drop frontmatter key 'status' from .*/z.md: "),
        (b"---\nstatus: open\rtitle: Z\n---\n# Z\n\n## Summary\nText.\n",
         lambda t: t.drop_field("status"), "^Cannot drop frontmatter key 'status' from .*/z.md: "),
    ],
)
def test_a_migration_that_fails_on_one_document_changes_none(folder, document, call, message):
    (folder / "z.md").write_bytes(document)
    before = {name: (folder / name).read_bytes() for name in os.listdir(folder)}
    with pytest.raises(RuntimeError, match=message):
        call(_native.KernTable(str(folder)))
    assert {name: (folder / name).read_bytes() for name in os.listdir(folder) if name != ".vorn_lock"} == before
    assert leftovers(folder) == []


@pytest.mark.parametrize("statement", ["UPDATE items SET points = 2", "DELETE FROM items"])
def test_a_matched_row_whose_file_name_is_not_utf8_fails_the_statement(folder, statement):
    (folder / os.fsdecode(b"caf\xe9.md")).write_text(doc("Latin"), encoding="utf-8")
    before = {name: (folder / name).read_bytes() for name in os.listdir(folder)}
    with pytest.raises(RuntimeError, match="^Cannot write 'caf\ufffd.md': the file's name is not valid UTF-8"):
        _native.KernTable(str(folder)).execute_sql(statement)
    assert {name: (folder / name).read_bytes() for name in os.listdir(folder) if name != ".vorn_lock"} == before


def test_a_handle_follows_its_schema_file_in_writes_as_in_reads(folder):
    table = _native.KernTable(str(folder))
    assert table.load()[1] == []
    # Another program adds a field and gives one document a value for it.
    (folder / "_vorn.md").write_text(SCHEMA.replace("  due: {type: date}\n", "  due: {type: date}\n  prio: {type: int}\n"))
    (folder / "a.md").write_text(doc("Alpha", points=5, extra="prio: 1\n"), encoding="utf-8")
    assert [row["title"] for row in table.query("SELECT title FROM tasks WHERE prio = 1")[0]] == ["Alpha"]
    assert table.execute_sql("UPDATE tasks SET points = 9 WHERE prio = 1") == "UPDATE 1"
    assert "prio" in table.schema_data()["frontmatter"]
    table.insert({"title": "Delta", "prio": 2}, body="# Delta\n\n## Summary\nText.\n", filename="d")
    assert table.execute_sql("DELETE FROM tasks WHERE prio = 2") == "DELETE 1"
    assert "\npoints: 9\n" in read(folder, "a.md")


@pytest.mark.parametrize(
    "sql, message",
    [
        ("WITH x AS (SELECT * FROM tasks) SELECT title FROM x", "CTEs (WITH) require a database directory"),
        ("SELECT t.title FROM tasks t JOIN tasks u ON t.title = u.title", "JOIN, derived tables and subqueries"),
        ("SELECT title FROM (SELECT * FROM tasks) x", "JOIN, derived tables and subqueries"),
        ("SELECT title FROM tasks WHERE points > (SELECT MIN(points) FROM tasks)", "JOIN, derived tables and subqueries"),
        ("UPDATE tasks SET points = 0 WHERE points IN (SELECT points FROM tasks)", "Subqueries require a database"),
        ("DELETE FROM tasks WHERE points > (SELECT MIN(points) FROM tasks)", "Subqueries require a database"),
        ("DELETE FROM tasks WHERE title = 'Alpha' RESTRICT", "CASCADE/RESTRICT requires a database directory"),
        ("DELETE FROM tasks WHERE title = 'Alpha' CASCADE", "CASCADE/RESTRICT requires a database directory"),
    ],
)
def test_what_needs_other_tables_is_refused_on_one_table(folder, sql, message):
    # Answered here, each would read the other table as empty and report
    # no rows, or no change, as a success; RESTRICT would delete a row that
    # others still refer to.
    before = {name: (folder / name).read_bytes() for name in os.listdir(folder)}
    table = _native.KernTable(str(folder))
    with pytest.raises(RuntimeError, match=re.escape(message)):
        table.query(sql) if sql.startswith(("WITH", "SELECT")) else table.execute_sql(sql)
    assert {name: (folder / name).read_bytes() for name in os.listdir(folder) if name != ".vorn_lock"} == before
