"""The Python API over the example database: opening by what _vorn.md
declares, results, reads and writes of a table, database statements, deletes
and renames, and the exceptions every failure becomes."""

import datetime
import os
import re
import shutil
import textwrap

import pytest

import vorn
from vorn import _native


def snapshot(folder):
    """Every file under a folder with its bytes, to show nothing changed (the
    empty lock file a write leaves is not a change)."""
    files = {}
    for root, _, names in os.walk(folder):
        for name in names:
            if name == ".vorn_lock":
                continue
            path = os.path.join(root, name)
            with open(path, "rb") as stream:
                files[os.path.relpath(path, folder)] = stream.read()
    return files


# ---- opening -------------------------------------------------------------------


def test_open_gives_a_database_or_a_table_by_what_vorn_md_declares(team):
    database = vorn.open(team)
    assert isinstance(database, vorn.Database)
    assert (database.name, database.table_names, database.view_names) == ("team", ["people", "projects", "tasks"], ["workload"])
    table = vorn.open(str(team / "tasks"))
    assert isinstance(table, vorn.Table)
    assert table.name == "tasks" and table.path == team / "tasks"
    assert repr(table) == f"<vorn.Table 'tasks' at {str(team / 'tasks')!r}>"


@pytest.mark.parametrize(
    "files, error, text",
    [
        (None, vorn.NotFoundError, "no such folder"),
        ("a file", vorn.NotFoundError, "not a folder"),
        ({"notes.md": "# x\n"}, vorn.NotFoundError, "it has no _vorn.md"),
        ({"_vorn.md": "---\ntype: notes\n---\n"}, vorn.ConfigError, "'type' must be 'schema' (a table) or 'database'"),
        ({"_vorn.md": "no frontmatter\n"}, vorn.ConfigError, "No frontmatter found"),
        ({"_vorn.md": "---\ntype: schema\n---\n"}, vorn.SchemaError, "frontmatter must have 'table' as a string"),
        ({"_vorn.md": "---\ntype: database\n---\n"}, vorn.ConfigError, "frontmatter must have 'name' as a string"),
    ],
)
def test_open_refuses_what_is_not_a_table_or_a_database(tmp_path, make_table, files, error, text):
    folder = make_table(files) if isinstance(files, dict) else tmp_path / "absent"
    if files == "a file":
        folder.write_text("# x\n")
    with pytest.raises(error) as raised:
        vorn.open(folder)
    assert text in str(raised.value)
    assert raised.value.path is not None


def test_a_broken_table_schema_inside_a_database_is_named_by_its_path(team):
    (team / "people" / "_vorn.md").write_text("---\ntype: schema\ntable: people\nfrontmatter:\n  handle: {type: text}\n---\n")
    with pytest.raises(vorn.SchemaError) as raised:
        vorn.Database(team)
    assert raised.value.path == str(team / "people" / "_vorn.md")
    assert "has invalid type 'text'" in str(raised.value)


# ---- exceptions keep the built-in types the native module raises -------------------


@pytest.mark.parametrize(
    "native_error, vorn_class",
    [
        (FileNotFoundError("Schema not found: No _vorn.md in x"), vorn.NotFoundError),
        (ValueError("Schema invalid: x/_vorn.md: frontmatter must be a mapping"), vorn.SchemaError),
        (ValueError("Database config error: _vorn.md: each view must be a mapping"), vorn.ConfigError),
        (RuntimeError("Parse error: Cannot read a.md: denied"), vorn.DocumentError),
        (RuntimeError("Query parse error: Empty query"), vorn.QuerySyntaxError),
        (RuntimeError("Query execution error: table 'x' not found in database"), vorn.QueryError),
        (RuntimeError("Journal recovery error: Corrupt journal in x"), vorn.StorageError),
        (RuntimeError("IO error: Permission denied"), vorn.StorageError),
        (RuntimeError("Validation failed: Missing required H1 heading"), vorn.WriteError),
        (ValueError("Use query() for SELECT statements"), vorn.UsageError),
    ],
)
def test_native_failures_become_vorn_errors_of_the_same_builtin_type(native_error, vorn_class):
    translated = vorn.errors.translate(native_error)
    assert type(translated) is vorn_class
    assert isinstance(translated, type(native_error)) and isinstance(translated, vorn.Error)
    assert str(translated) == str(native_error)


@pytest.mark.parametrize(
    "call, message",
    [
        (lambda t: t.insert({1: "x"}), None),
        (lambda t: t.insert([("title", "x")]), "argument 'fields' must be dict, not list"),
        (lambda t: t.update("add-csv-export.md", [("status", "done")]), "argument 'fields' must be dict, not list"),
        # A lone name would be read as one name per character.
        (lambda t: t.update_many("a.md", {"status": "done"}), "argument 'filenames' must be a sequence of str, not str"),
        (lambda t: t.merge_fields("Summary", into="Body"), "argument 'sources' must be a sequence of str, not str"),
    ],
)
def test_a_type_error_for_a_wrong_argument_stays_a_type_error(team, call, message):
    before = snapshot(team)
    with pytest.raises(TypeError, match=None if message is None else re.escape(message)):
        call(vorn.open(team).table("tasks"))
    assert snapshot(team) == before


@pytest.mark.parametrize(
    "statement, line, column",
    [
        ("SELECT a FROM t extra junk", 1, 23),
        ("SELECT title\n  FROM tasks\n  ORDER BY title WHERE x = 1", 3, 18),
        ("SELECT a, FROM t", None, None),  # the message names no position
        ("SELECT gr\u00f6\u00dfe FROM tasks extra junk", 1, 31),  # a name of letters outside ASCII is one token
    ],
)
def test_a_syntax_error_says_where_the_token_it_names_stands(team, statement, line, column):
    with pytest.raises(vorn.QuerySyntaxError) as raised:
        vorn.open(team).query(statement)
    assert (raised.value.line, raised.value.column) == (line, column)
    assert raised.value.statement == statement


# ---- results -------------------------------------------------------------------------


def test_a_result_has_columns_rows_and_iterates_as_dicts(team):
    result = vorn.open(team).query("SELECT handle, joined, role FROM people WHERE role != 'engineer' ORDER BY handle")
    assert result.columns == ("handle", "joined", "role")
    assert result.rows == [
        ("ana", datetime.date(2021, 3, 1), "lead"),
        ("dara", datetime.date(2023, 1, 16), "designer"),
        ("fay", datetime.date(2024, 2, 5), "writer"),
    ]
    assert [row["handle"] for row in result] == ["ana", "dara", "fay"]
    assert len(result) == 3 and result[-1]["role"] == "writer" and result[:1] == [result[0]]


def test_a_results_repr_shows_the_count_the_columns_and_the_first_rows(team, monkeypatch):
    monkeypatch.setenv("COLUMNS", "80")
    tasks = vorn.open(team).query("SELECT title, points FROM tasks ORDER BY points DESC, title")
    lines = repr(tasks).split("\n")
    assert lines[0] == "<vorn.Result: 32 rows, columns title, points>"
    assert lines[1].split() == ["title", "points"]
    assert lines[3].split() == ["Add", "CSV", "export", "13"]
    assert lines[-1] == "... 22 more rows"
    assert len(lines) == 1 + 2 + 10 + 1
    empty = vorn.open(team).query("SELECT title FROM tasks WHERE points > 100")
    assert repr(empty) == "<vorn.Result: 0 rows, columns title>"


def test_to_pandas_keeps_the_columns_in_order(team):
    pandas = pytest.importorskip("pandas")
    frame = vorn.open(team).query("SELECT owner, SUM(points) AS points FROM tasks GROUP BY owner ORDER BY owner").to_pandas()
    assert isinstance(frame, pandas.DataFrame)
    assert list(frame.columns) == ["owner", "points"]
    assert frame["owner"].tolist() == ["ana", "bruno", "chen", "dara", "emil"]
    assert frame["points"].tolist() == [20.0, 24.0, 60.0, 15.0, 64.0]


def test_to_pandas_keeps_integers_exact_beside_missing_values(make_table):
    pandas = pytest.importorskip("pandas")
    folder = make_table({
        "_vorn.md": "---\ntype: schema\ntable: t\nfrontmatter:\n  i: {type: int}\nh1: {required: false}\n---\n",
        "a.md": "---\ni: 9223372036854775807\n---\n", "b.md": "---\ni: -9223372036854775807\n---\n", "c.md": "---\n---\n"})
    frame = vorn.open(folder).query("SELECT path, i FROM t ORDER BY path").to_pandas()
    assert frame["i"].tolist() == [9223372036854775807, -9223372036854775807, pandas.NA]
    assert frame["path"].tolist() == ["a.md", "b.md", "c.md"]


# ---- a table ---------------------------------------------------------------------------


@pytest.mark.parametrize(
    "where, expected",
    [
        (None, 6),
        ({"role": "engineer"}, 3),
        ({"role": "engineer", "handle": "chen"}, 1),
        ("joined >= '2023-01-01'", 2),
        ("role = 'lead' OR role = 'writer'", 2),
    ],
)
def test_rows_filters_by_field_values_or_an_sql_condition(team, where, expected):
    result = vorn.open(team / "people").rows(where)
    assert len(result) == expected
    assert result.columns[:6] == ("path", "handle", "name", "role", "email", "joined")


def test_a_syntax_error_in_a_rows_condition_points_into_the_condition(team):
    with pytest.raises(vorn.QuerySyntaxError) as raised:
        vorn.open(team / "people").rows("role = 'lead' junk")
    assert (raised.value.statement, raised.value.position, raised.value.column) == ("role = 'lead' junk", 3, 15)
    # The message counts the tokens the position does.
    assert str(raised.value) == "Query parse error: Unexpected token 'junk' at position 3"


def test_a_delete_condition_that_is_not_text_is_a_usage_error(team):
    before = snapshot(team)
    for call in (vorn.open(team).delete, vorn.open(team).plan_delete):
        with pytest.raises(vorn.UsageError, match="where must be a SQL WHERE string, not dict"):
            call("people", {"handle": "fay"})  # type: ignore[arg-type]
    assert snapshot(team) == before


def test_a_syntax_error_in_a_delete_condition_points_into_the_condition(team):
    database = vorn.open(team)
    for call in (database.delete, database.plan_delete):
        with pytest.raises(vorn.QuerySyntaxError) as raised:
            call("tasks", "status = 'x' owner = 'ana'")
        assert (raised.value.statement, raised.value.position, raised.value.column) == ("status = 'x' owner = 'ana'", 3, 14)


def test_a_condition_that_is_neither_text_nor_a_mapping_is_a_usage_error(team):
    with pytest.raises(vorn.UsageError, match="where must be a dict or a SQL WHERE string"):
        vorn.open(team / "people").rows(5)


@pytest.mark.parametrize("made, text", [(None, "no such folder"), ("folder", "it has no _vorn.md"), ("file", "not a folder")])
def test_a_database_that_is_not_there_is_not_found(tmp_path, made, text):
    path = tmp_path / "absent"
    if made == "folder":
        path.mkdir()
    elif made == "file":
        path.write_text("x")
    with pytest.raises(vorn.NotFoundError, match=text):
        vorn.Database(path)


def test_a_database_validates_the_tables_it_holds_now(team):
    database = vorn.open(team)
    # Another program adds a table and a foreign key from it.
    shutil.copytree(team / "projects", team / "archive")
    schema = team / "archive" / "_vorn.md"
    schema.write_text(schema.read_text().replace("table: projects", "table: archive"))
    docs = team / "archive" / "docs.md"
    docs.write_text(docs.read_text().replace("lead: fay", "lead: zed"))
    config = team / "_vorn.md"
    config.write_text(config.read_text().replace("foreign_keys:\n", "foreign_keys:\n  - {from: archive.lead, to: people.handle}\n"))
    findings = [(finding.kind, finding.message) for finding in database.validate()]
    assert findings == [(finding.kind, finding.message) for finding in vorn.open(team).validate()]
    assert findings == [("fk_violation", "lead = 'zed' not found in people.handle")]


def test_insert_update_and_delete_return_the_paths_they_wrote(team):
    people = vorn.open(team / "people")
    written = people.insert({"h1": "Gus Ek", "handle": "gus", "name": "Gus Ek", "role": "engineer"}, filename="gus")
    assert written == team / "people" / "gus.md"
    assert "# Gus Ek" in written.read_text()
    assert people.update("gus", {"role": "lead"}) == written
    assert people.rows({"handle": "gus"})[0]["role"] == "lead"
    assert people.update_many(["gus.md", "fay.md"], {"email": "team@example.org"}) == [written, team / "people" / "fay.md"]
    assert people.delete("gus.md") == written
    assert not written.exists()


def test_a_datetime_read_from_a_row_can_be_given_back(team):
    tasks = vorn.open(team / "tasks")
    row = tasks.rows()[0]
    assert isinstance(row["created"], datetime.datetime)
    assert [found["path"] for found in tasks.rows({"created": row["created"]})] == [row["path"]]
    moment = datetime.datetime(2024, 5, 1, 10, 0)
    fields = {"title": "Plan", "owner": "ana", "project": "accounts", "status": "todo", "points": 1, "created": moment}
    written = tasks.insert(fields, filename="plan")
    assert tasks.rows({"path": written.name})[0]["created"] == moment
    # One with a time zone is kept as the local time of that instant.
    aware = datetime.datetime(2024, 5, 1, 10, 0, tzinfo=datetime.timezone.utc)
    written = tasks.insert(dict(fields, created=aware), filename="aware")
    assert tasks.rows({"path": written.name})[0]["created"] == aware.astimezone().replace(tzinfo=None)


def test_a_refused_insert_changes_nothing_and_says_why(team):
    people = vorn.open(team / "people")
    before = snapshot(team)
    with pytest.raises(vorn.WriteError, match="File already exists: ana.md"):
        people.insert({"handle": "ana", "name": "Ana", "role": "lead"}, filename="ana")
    with pytest.raises(vorn.WriteError, match="Validation failed: Field 'role' value 'boss' not in allowed values"):
        people.insert({"h1": "Hal", "handle": "hal", "name": "Hal", "role": "boss"}, filename="hal")
    assert snapshot(team) == before


def test_execute_runs_statements_and_refuses_a_select(team):
    tasks = vorn.open(team / "tasks")
    assert tasks.execute("UPDATE tasks SET status = 'done' WHERE owner = 'ana'") == "UPDATE 5"
    assert len(tasks.rows({"owner": "ana", "status": "done"})) == 5
    with pytest.raises(vorn.UsageError, match="Use query"):
        tasks.execute("SELECT * FROM tasks")
    assert tasks.query("SELECT COUNT(*) AS n FROM tasks WHERE status = 'done'").rows == [(13,)]


@pytest.mark.parametrize(
    "sql, named",
    [
        ("DELETE FROM task", "task"),
        ("DELETE FROM people WHERE owner = 'ana'", "people"),
        ("UPDATE people SET status = 'done'", "people"),
        ("INSERT INTO people (title, owner) VALUES ('x', 'ana')", "people"),
        ("ALTER TABLE people DROP FIELD status", "people"),
        ("SELECT title FROM people", "people"),
    ],
)
def test_a_table_refuses_a_statement_that_names_another_table(team, sql, named):
    # The folder's handle would run it against its own rows: a slip of the
    # name would delete every task.
    tasks = vorn.open(team / "tasks")
    before = snapshot(team)
    with pytest.raises(vorn.QueryError, match=re.escape(f"Unknown table '{named}': this folder holds table 'tasks'")):
        tasks.query(sql) if sql.startswith("SELECT") else tasks.execute(sql)
    assert snapshot(team) == before


def test_field_migrations_take_keyword_arguments(team):
    tasks = vorn.open(team / "tasks")
    assert tasks.rename_field("estimate_hours", "hours") == 32
    assert tasks.merge_fields(["Summary", "Notes"], into="Details") == 32
    assert tasks.drop_field("meta") == 32
    assert "hours" in tasks.schema["frontmatter"] and "meta" not in tasks.schema["frontmatter"]
    assert list(tasks.schema["sections"]) == ["Details"]
    assert tasks.validate() == []
    with pytest.raises(vorn.WriteError, match="Field 'nothing' not found in schema"):
        tasks.drop_field("nothing")


# ---- validation: kinds, fields and lines -----------------------------------------------------

SCHEMA = textwrap.dedent(
    """\
    ---
    type: schema
    table: notes
    frontmatter:
      title: {type: string, required: true}
      points: {type: int}
      status: {type: string, enum: [open, done]}
    sections:
      Summary: {type: markdown}
    ---
    """
)


@pytest.mark.parametrize(
    "text, kind, line",
    [
        ("---\npoints: 1\n---\n# T\n", "missing_field", 1),
        ("---\ntitle: T\nstatus: open\npoints: many\n---\n# T\n", "type_mismatch", 4),
        ("---\ntitle: T\n\nstatus: later\n---\n# T\n", "enum_violation", 4),
        ("---\ntitle: T\n'owner': ana\n---\n# T\n", "unknown_field", 3),
        ("---\ntitle: T\n---\n", "missing_h1", 1),
        ("---\ntitle: T\n---\n# T\n\n## Summary\nx\n\n## Extra\ny\n", "unknown_section", 9),
        ("---\ntitle: T\n---\n# T\n\n## Summary\nx\n\n## Summary\ny\n", "duplicate_section", 9),
        ("---\ntitle: T\n---\n# T\n\n```\nfenced\n```\n\nstray text\n\n## Summary\nx\n", "loose_body", 10),
        ("---\ntitle: T\npoints: [1\n---\n# T\n", "parse_error", 4),
        ("---\ntitle: T\n---\n# T\n\n## Summary\nx\n# Again\n", "parse_error", 8),
        ("no frontmatter\n", "parse_error", 1),
        ("---\r\ntitle: T\r\npoints: x\r\n---\r\n# T\r\n", "type_mismatch", 3),
        ("\ufeff---\ntitle: T\npoints: x\n---\n# T\n", "type_mismatch", 3),
        ("\ufeff---\ntitle: T\n---\n# T\n\nstray text\n", "loose_body", 6),
    ],
)
def test_every_finding_points_at_the_line_it_is_about(make_table, text, kind, line):
    folder = make_table({"_vorn.md": SCHEMA, "n.md": text})
    findings = vorn.Table(folder).validate()
    assert [(finding.kind, finding.line) for finding in findings] == [(kind, line)]
    assert findings[0].file == os.path.join(str(folder), "n.md")
    assert str(findings[0]) == f"{findings[0].file}:{line}: {findings[0].message}"


def test_a_document_whose_name_is_not_utf8_is_validated_as_the_loader_reads_it(make_table):
    folder = make_table({"_vorn.md": SCHEMA, "caf\udce9.md": "---\ntitle: T\n---\n# T\n",
                         "b\udce9.md": "---\ntitle: T\nzz: 1\n---\n# T\n"})
    findings = vorn.Table(folder).validate()
    assert [(finding.file, finding.kind, finding.line) for finding in findings] == [
        (os.path.join(str(folder), "b\udce9.md"), "unknown_field", 3)]


def test_a_table_reads_again_only_the_documents_its_validation_names(make_table):
    # Every way a finding names its file: by name with and without a line
    # (an unknown section has one),
    # by full path (a document that cannot be read), with U+FFFD for a name
    # that is not UTF-8, and a name that holds ".md: " itself.
    from vorn.validation import table_findings
    folder = make_table({
        "_vorn.md": SCHEMA, "ok.md": "---\ntitle: T\n---\n# T\n", "line.md": "---\ntitle: T\nzz: 1\n---\n# T\n",
        "untitled.md": "---\npoints: 1\n---\n# T\n", "caf\udce9.md": "---\ntitle: T\nzz: 1\n---\n# T\n",
        "a.md: b.md": "---\ntitle: T\nstatus: later\n---\n# T\n", "bytes.md": b"---\ntitle: \xff\n---\n# T\n",
        "fine: too.md": "---\ntitle: T\n---\n# T\n", "section.md": "---\ntitle: T\n---\n# T\n\n## Extra\ny\n",
        "cut\udce2\udc82.md": "---\ntitle: T\nzz: 1\n---\n# T\n"})  # a character cut off after two of its bytes
    findings = vorn.Table(folder).validate()
    assert findings == table_findings(str(folder))
    assert sorted({os.path.basename(finding.file) for finding in findings}) == sorted(
        ["line.md", "untitled.md", "caf\udce9.md", "a.md: b.md", "bytes.md", "section.md", "cut\udce2\udc82.md"])


def test_a_long_lived_table_validates_the_documents_as_they_are_now(make_table):
    # An edit that keeps the file's time escapes the handle's row cache.
    folder = make_table({"_vorn.md": SCHEMA, "n.md": "---\ntitle: T\n---\n# T\n"})
    table = vorn.Table(folder)
    assert table.validate() == [] and len(table.rows()) == 1
    times = os.stat(folder / "n.md")
    (folder / "n.md").write_text("---\ntitle: T\nzz: 1\n---\n# T\n", encoding="utf-8")
    os.utime(folder / "n.md", ns=(times.st_atime_ns, times.st_mtime_ns))
    assert [finding.kind for finding in table.validate()] == ["unknown_field"]


def test_many_findings_in_one_document_each_point_at_their_own_line(make_table):
    keys = ["plain", "'single'", '"double"', "spaced :", "a:b", "plain2", "plain:later"]
    frontmatter = "".join(f"{key}: 1\n" if not key.endswith(" :") else f"{key} 1\n" for key in keys)
    body = "# T\n\n## Summary\nx\n\n## Summary\ny\n\n## Summary\nz\n"
    folder = make_table({"_vorn.md": SCHEMA, "n.md": f"---\ntitle: T\n{frontmatter}---\n{body}"})
    found = [(finding.kind, finding.field, finding.line) for finding in vorn.Table(folder).validate()]
    assert sorted(found) == sorted(
        [("unknown_field", name, 3 + index)
         for index, name in enumerate(["plain", "single", "double", "spaced", "a:b", "plain2", "plain:later"])]
        + [("duplicate_section", "Summary", 16)]
    )


def test_a_document_that_cannot_be_read_is_one_finding(make_table):
    folder = make_table({"_vorn.md": SCHEMA, "bad.md": b"---\ntitle: \xff\n---\n# T\n"})
    [finding] = vorn.Table(folder).validate()
    assert (finding.kind, finding.line) == ("parse_error", 1)
    assert finding.message.startswith("Parse error: Cannot read ")


def test_a_database_checks_foreign_keys_and_views(team):
    (team / "tasks" / "add-dark-mode.md").write_text(
        (team / "tasks" / "add-dark-mode.md").read_text().replace("owner: ana", "owner: zed")
    )
    (team / "projects" / "docs.md").write_text((team / "projects" / "docs.md").read_text().replace("[fay, emil]", "[fay, emil, yan]"))
    config = team / "_vorn.md"
    config.write_text(
        config.read_text().replace(
            "views:\n",
            "views:\n  - name: ahead\n    query: SELECT * FROM later\n"
            "  - name: tasks\n    query: SELECT * FROM people\n",
        ).replace("  - {from: projects.lead", "  - {from: tasks.sprint, to: sprints.key}\n  - {from: projects.lead")
    )
    findings = vorn.open(team).validate()
    assert [(os.path.relpath(finding.file, team), finding.line, finding.kind, finding.message) for finding in findings] == [
        ("tasks/add-dark-mode.md", 4, "fk_violation", "owner = 'zed' not found in people.handle"),
        ("_vorn.md", 7, "fk_missing_table", "Foreign key references unknown table 'sprints'"),
        ("projects/docs.md", 5, "fk_violation", "members = 'yan' not found in people.handle"),
        ("_vorn.md", 11, "view_error", "View 'ahead': Query execution error: table 'later' not found in database"),
        ("_vorn.md", 13, "view_error", "View 'tasks' conflicts with existing table name"),
    ]


def test_a_view_sees_only_the_views_before_it(team):
    config = team / "_vorn.md"
    config.write_text(
        config.read_text().replace(
            "views:\n",
            "views:\n  - name: first\n    query: SELECT owner FROM workload\n",
        )
    )
    [finding] = vorn.open(team).validate()
    assert finding.message == "View 'first': Query execution error: table 'workload' not found in database"


# ---- a database ------------------------------------------------------------------------------------


def test_a_database_reads_its_foreign_keys_and_views(team):
    database = vorn.open(team)
    assert [str(key) for key in database.foreign_keys] == [
        "tasks.owner -> people.handle",
        "tasks.project -> projects.key",
        "projects.lead -> people.handle",
        "projects.members -> people.handle",
    ]
    assert [view.name for view in database.views] == ["workload"]
    assert database.views[0].query.startswith("SELECT owner, COUNT(*) AS open_tasks")


def test_a_join_through_a_view(team):
    result = vorn.open(team).query(
        "SELECT p.name, w.open_tasks FROM people p JOIN workload w ON p.handle = w.owner ORDER BY w.open_points DESC LIMIT 2"
    )
    assert result.columns == ("p.name", "w.open_tasks")
    assert result.rows == [("Emil Novak", 8), ("Chen Wei", 6)]


def test_database_statements_and_their_refusals(team):
    database = vorn.open(team)
    assert database.execute("CREATE VIEW leads AS SELECT handle FROM people WHERE role = 'lead'") == "View 'leads' created"
    assert database.query("SELECT handle FROM leads").rows == [("ana",)]
    with pytest.raises(vorn.QueryError, match="views are read-only"):
        database.execute("UPDATE leads SET handle = 'x'")
    with pytest.raises(vorn.UsageError, match="Use query"):
        database.execute("SELECT * FROM people")
    with pytest.raises(vorn.UsageError, match="not found in database 'team'"):
        database.table("nobody")


def test_plan_delete_changes_nothing_and_delete_follows_it(team):
    database = vorn.open(team)
    before = snapshot(team)
    plan = database.plan_delete("projects", "key = 'docs'", cascade=True)
    assert plan.deletes == ["projects/docs.md"]
    assert sorted(plan.cascades) == sorted(
        f"DELETE tasks/{name}.md"
        for name in ["document-the-rest-endpoints", "fix-broken-links-in-the-help-pages", "write-onboarding-guide", "write-the-privacy-policy-page"]
    )
    assert plan.violations == []
    assert len(database.plan_delete("projects", "key = 'docs'", restrict=True).violations) == 4
    assert snapshot(team) == before
    with pytest.raises(vorn.QueryError, match="RESTRICT: cannot delete"):
        database.delete("projects", "key = 'docs'", restrict=True)
    assert snapshot(team) == before
    assert database.delete("projects", "key = 'docs'", cascade=True) == "DELETE 1 (cascade: 4 deleted)"
    assert database.validate() == []


def test_renames(team):
    database = vorn.open(team)
    assert database.rename_row("people", "fay", "fay-morgan") == "RENAME people/fay.md → fay-morgan.md"
    assert (team / "people" / "fay-morgan.md").exists()
    assert database.rename_table("people", "members") == "RENAME TABLE people → members"
    assert vorn.open(team).table_names == ["members", "projects", "tasks"]
    assert "tasks.owner -> members.handle" in [str(key) for key in vorn.open(team).foreign_keys]


def test_the_native_handles_stay_reachable(team):
    database = vorn.open(team)
    assert isinstance(database.native, _native.KernDatabase)
    assert isinstance(database.table("people").native, _native.KernTable)
