"""KernDatabase: the configuration, queries across tables (joins, common
table expressions, subqueries, views), statements routed to their table,
the view statements, deletes along foreign keys, and the two renames."""

import os
import re
import shutil
import textwrap

import pytest
from hypothesis import given, settings
from hypothesis import strategies as st

from frontmatter_styles import frontmatter_texts
from vorn import _native

CONFIG = textwrap.dedent(
    """\
    ---
    type: database
    name: team
    foreign_keys:
      - from: tasks.owner
        to: people.path
      - from: tasks.watchers
        to: people.path
      - from: notes.task
        to: tasks.path
    views:
      - name: open_tasks
        query: SELECT title, owner FROM tasks WHERE status = 'open'
    ---
    # Team
    """
)

PEOPLE = "---\ntype: schema\ntable: people\nfrontmatter:\n  name: {type: string, required: true}\n  role: {type: string}\nh1: {required: false}\n---\n"
TASKS = (
    "---\ntype: schema\ntable: tasks\nfrontmatter:\n  title: {type: string, required: true}\n  owner: {type: string}\n"
    "  status: {type: string}\n  points: {type: int}\n  watchers: {type: \"string[]\"}\nh1: {required: false}\n---\n"
)
NOTES = "---\ntype: schema\ntable: notes\nfrontmatter:\n  task: {type: string}\nh1: {required: false}\n---\n"


def write_database(root):
    files = {
        "_vorn.md": CONFIG,
        "people/_vorn.md": PEOPLE,
        "people/ana.md": "---\nname: ana\nrole: lead\n---\n",
        "people/bob.md": "---\nname: bob\nrole: dev\n---\n",
        "people/cy.md": "---\nname: cy\nrole: dev\n---\n",
        "tasks/_vorn.md": TASKS,
        "tasks/one.md": "---\ntitle: One\nowner: ana.md\nstatus: open\npoints: 3\nwatchers: [bob.md, cy.md]\n---\n",
        "tasks/two.md": "---\ntitle: Two\nowner: bob.md\nstatus: done\npoints: 5\nwatchers:\n  - ana.md\n---\n",
        "tasks/three.md": "---\ntitle: Three\nowner: cy.md\nstatus: open\npoints: 1\n---\n",
        "notes/_vorn.md": NOTES,
        "notes/n1.md": "---\ntask: two.md\n---\n",
        "notes/n2.md": "---\ntask: three.md\n---\n",
        "scratch/readme.txt": "not a table\n",
    }
    for name, text in files.items():
        path = root / name
        path.parent.mkdir(parents=True, exist_ok=True)
        path.write_text(text, encoding="utf-8")
    return root


@pytest.fixture
def database(tmp_path):
    return write_database(tmp_path / "db")


def names(folder):
    return sorted(name for name in os.listdir(folder) if name.endswith(".md") and name != "_vorn.md")


def contents(folder):
    """Every document's bytes, by name (the lock file aside)."""
    return {path.name: path.read_bytes() for path in folder.iterdir() if path.name != ".vorn_lock"}


def journals(root):
    return [str(path) for path in root.rglob(".vorn_journal*")] + [str(path) for path in root.rglob("*.vorn_tmp")]


# ---- the handle ---------------------------------------------------------------


def test_names_tables_and_views(database):
    db = _native.KernDatabase(str(database))
    assert (db.name, db.table_names, db.view_names) == ("team", ["notes", "people", "tasks"], ["open_tasks"])
    table = db.table("tasks")
    assert isinstance(table, _native.KernTable) and table.path == str(database / "tasks")
    with pytest.raises(ValueError, match=re.escape("Table 'nope' not found in database 'team'. Available: notes, people, tasks")):
        db.table("nope")


@pytest.mark.parametrize("name", ["../db/tasks", "/etc", "tasks/..", "scratch"])
def test_names_outside_the_database_are_no_tables(database, name):
    db = _native.KernDatabase(str(database))
    with pytest.raises(ValueError, match="not found"):
        db.table(name)
    with pytest.raises(RuntimeError, match="not found"):
        db.execute(f"UPDATE `{name}` SET a = 1")


@pytest.mark.parametrize(
    "config, message",
    [
        ("---\ntype: schema\ntable: x\n---\n", "_vorn.md: frontmatter must have 'type: database'"),
        ("---\ntype: database\n---\n", "_vorn.md: frontmatter must have 'name' as a string"),
        ("---\ntype: database\nname: x\nforeign_keys:\n  - from: tasks\n    to: people.path\n---\n",
         "_vorn.md: foreign_key 'from' and 'to' must be 'table.column' format"),
        ("---\ntype: database\nname: x\nforeign_keys: {from: a.b, to: c.d}\n---\n", "_vorn.md: 'foreign_keys' must be a list"),
        ("---\ntype: database\nname: x\nviews:\n  - name: v\n    query: 5\n---\n", "_vorn.md: view 'v' must have a 'query' string"),
        ("---\ntype: database\nname: x\nsync:\n---\n", "_vorn.md: 'sync' must be a mapping with 'remote_host' and 'remote_path'"),
    ],
)
def test_configuration_errors(database, config, message):
    (database / "_vorn.md").write_text(config, encoding="utf-8")
    with pytest.raises(ValueError, match="^Database config error: " + re.escape(message)):
        _native.KernDatabase(str(database))


# ---- queries --------------------------------------------------------------------


@pytest.mark.parametrize(
    "sql, rows",
    [
        ("SELECT t.title, p.name FROM tasks t JOIN people p ON t.owner = p.path ORDER BY t.title",
         [{"t.title": "One", "p.name": "ana"}, {"t.title": "Three", "p.name": "cy"}, {"t.title": "Two", "p.name": "bob"}]),
        ("SELECT title FROM tasks WHERE owner IN (SELECT path, name FROM people WHERE role = 'lead')", [{"title": "One"}]),
        ("SELECT title FROM tasks WHERE owner IN (SELECT path FROM people WHERE role = 'nobody')", []),
        ("SELECT title FROM tasks WHERE points > (SELECT AVG(points) FROM tasks)", [{"title": "Two"}]),
        ("WITH big AS (SELECT * FROM tasks WHERE points > 2) SELECT COUNT(*) AS n FROM big", [{"n": 2}]),
        ("WITH people AS (SELECT * FROM tasks) SELECT COUNT(*) AS n FROM people", [{"n": 3}]),
        ("SELECT * FROM open_tasks ORDER BY title", [{"title": "One", "owner": "ana.md"}, {"title": "Three", "owner": "cy.md"}]),
        ("SELECT title FROM (SELECT title, points FROM tasks WHERE points > 2) ORDER BY title DESC",
         [{"title": "Two"}, {"title": "One"}]),
    ],
)
def test_queries_across_tables(database, sql, rows):
    db = _native.KernDatabase(str(database))
    assert db.query(sql)[0] == rows
    assert db.query(sql)[0] == rows  # served again from the tables' row caches


@pytest.mark.parametrize(
    "sql, rows",
    [
        ("SELECT name FROM people WHERE path IN (SELECT owner FROM tasks WHERE path IN (SELECT task FROM notes)) "
         "ORDER BY name", [{"name": "bob"}, {"name": "cy"}]),
        ("SELECT title FROM tasks WHERE owner IN "
         "(SELECT path FROM people WHERE role = (SELECT role FROM people WHERE name = 'ana'))", [{"title": "One"}]),
        ("WITH noted AS (SELECT title FROM tasks WHERE path IN (SELECT task FROM notes)) SELECT COUNT(*) AS n FROM noted",
         [{"n": 2}]),
        ("SELECT title FROM (SELECT title FROM tasks WHERE path IN (SELECT task FROM notes)) ORDER BY title",
         [{"title": "Three"}, {"title": "Two"}]),
        ("SELECT (SELECT MAX(points) FROM tasks WHERE path IN (SELECT task FROM notes)) AS m FROM people "
         "WHERE name = 'ana'", [{"m": 5}]),
    ],
)
def test_subqueries_inside_subqueries_common_tables_and_derived_tables_are_answered(database, sql, rows):
    assert _native.KernDatabase(str(database)).query(sql)[0] == rows


def test_a_view_answers_its_subqueries(database):
    view = "  - name: noted\n    query: SELECT title FROM tasks WHERE path IN (SELECT task FROM notes)\n"
    (database / "_vorn.md").write_text(CONFIG.replace("views:\n", "views:\n" + view), encoding="utf-8")
    db = _native.KernDatabase(str(database))
    assert db.query("SELECT title FROM noted ORDER BY title")[0] == [{"title": "Three"}, {"title": "Two"}]


def test_repeated_queries_see_changes_made_between_them(database):
    db = _native.KernDatabase(str(database))
    sql = "SELECT t.title, p.role FROM tasks t JOIN people p ON t.owner = p.path ORDER BY t.title"
    before = db.query(sql)[0]
    (database / "people" / "ana.md").write_text("---\nname: ana\nrole: manager\n---\n", encoding="utf-8")
    after = db.query(sql)[0]
    assert before[0]["p.role"] == "lead" and after[0]["p.role"] == "manager"
    fresh = _native.KernDatabase(str(database)).query(sql)[0]
    assert after == fresh


def test_repeated_queries_see_the_configuration_and_schemas_edited_by_hand(database):
    db = _native.KernDatabase(str(database))
    assert len(db.query("SELECT * FROM open_tasks")[0]) == 2
    config = database / "_vorn.md"
    config.write_text(CONFIG.replace("status = 'open'", "status = 'done'"), encoding="utf-8")
    assert [row["title"] for row in db.query("SELECT * FROM open_tasks")[0]] == ["Two"]
    # A schema that starts typing points as floats changes what the rows hold.
    assert {type(row["points"]) for row in db.query("SELECT points FROM tasks")[0]} == {int}
    schema = database / "tasks" / "_vorn.md"
    schema.write_text(TASKS.replace("points: {type: int}", "points: {type: float}"), encoding="utf-8")
    assert {type(row["points"]) for row in db.query("SELECT points FROM tasks")[0]} == {float}


@pytest.mark.parametrize(
    "call, error, message",
    [
        (lambda db: db.query("DELETE FROM tasks"), ValueError, "Only SELECT queries supported"),
        (lambda db: db.query("SELECT * FROM nope"), ValueError, "Table 'nope' not found"),
        (lambda db: db.execute("SELECT * FROM tasks"), ValueError, "Use query() for SELECT statements"),
        (lambda db: db.execute("UPDATE open_tasks SET title = 'x'"), RuntimeError,
         "Cannot write to view 'open_tasks' \u2014 views are read-only"),
        (lambda db: db.execute("SELECT FROM"), RuntimeError, "Query parse error: "),
    ],
)
def test_statement_errors(database, call, error, message):
    with pytest.raises(error, match=re.escape(message)):
        call(_native.KernDatabase(str(database)))


def test_writes_go_to_their_table(database):
    db = _native.KernDatabase(str(database))
    assert db.execute("UPDATE tasks SET points = 9 WHERE title = 'Three'") == "UPDATE 1"
    assert db.query("SELECT points FROM tasks WHERE title = 'Three'")[0] == [{"points": 9}]
    assert db.execute("INSERT INTO tasks (title, owner) VALUES ('Four', 'dee.md')") == "INSERT 1 (four.md)"
    assert db.execute("DELETE FROM notes WHERE task = 'two.md'") == "DELETE 1"


def test_a_table_two_folders_declare_takes_no_write(database):
    shutil.copytree(database / "tasks", database / "tasks_archive")
    db = _native.KernDatabase(str(database))
    with pytest.raises(RuntimeError, match="declared by several folders \\(tasks, tasks_archive\\)"):
        db.execute("DELETE FROM tasks WHERE title = 'One'")
    with pytest.raises(RuntimeError, match="declared by several folders"):
        db.delete("tasks", "title = 'One'", cascade=True)
    with pytest.raises(ValueError, match="declared by several folders"):
        db.table("tasks")  # a handle that could write
    assert names(database / "tasks") == names(database / "tasks_archive") == ["one.md", "three.md", "two.md"]


# ---- views ------------------------------------------------------------------------


def test_create_and_drop_view(database):
    db = _native.KernDatabase(str(database))
    assert db.execute("create view leads as select name from people where role = 'lead'") == "View 'leads' created"
    assert db.view_names == ["open_tasks", "leads"]
    assert db.query("SELECT * FROM leads")[0] == [{"name": "ana"}]
    assert _native.KernDatabase(str(database)).view_names == ["open_tasks", "leads"]  # read back from the file
    for sql, message in [
        ("CREATE VIEW leads AS SELECT name FROM people", "Name 'leads' already exists as a table or view"),
        ("CREATE VIEW tasks AS SELECT name FROM people", "Name 'tasks' already exists as a table or view"),
        ("CREATE VIEW bad AS SELECT name FROM nowhere", "View query failed validation: "),
        ("DROP VIEW nothing", "View 'nothing' does not exist"),
    ]:
        with pytest.raises(RuntimeError, match=re.escape(message)):
            db.execute(sql)
    assert db.execute("DROP VIEW leads") == "View 'leads' dropped"
    assert db.view_names == ["open_tasks"]
    assert (database / "_vorn.md").read_text(encoding="utf-8").endswith("---\n# Team\n")


# ---- deletes along foreign keys -------------------------------------------------------


def test_delete_previews_change_nothing(database):
    db = _native.KernDatabase(str(database))
    assert db.delete("people", "name = 'bob'", cascade=True, dry_run=True) == {
        "primary_deletes": ["people/bob.md"],
        "cascade_actions": ["DELETE tasks/two.md", "PRUNE tasks/one.md remove 'bob.md' from watchers", "DELETE notes/n1.md"],
        "restrict_violations": [],
    }
    preview = db.delete("people", "name = 'bob'", restrict=True, dry_run=True)
    assert preview["restrict_violations"] == [
        "tasks/two.md references people/bob.md via tasks.owner",
        "tasks/one.md references people/bob.md via tasks.watchers",
    ]
    assert db.delete("tasks", dry_run=True) == {
        "primary_deletes": ["tasks/one.md", "tasks/three.md", "tasks/two.md"], "cascade_actions": [], "restrict_violations": [],
    }
    assert names(database / "people") == ["ana.md", "bob.md", "cy.md"]


def test_cascade_and_restrict(database):
    db = _native.KernDatabase(str(database))
    with pytest.raises(RuntimeError, match="RESTRICT: cannot delete \u2014 2 dependent references:\n  tasks/two.md"):
        db.delete("people", "name = 'bob'", restrict=True)
    assert names(database / "people") == ["ana.md", "bob.md", "cy.md"]
    assert db.delete("people", "name = 'bob'", cascade=True) == "DELETE 1 (cascade: 2 deleted, 1 list refs pruned)"
    assert names(database / "people") == ["ana.md", "cy.md"]
    assert names(database / "tasks") == ["one.md", "three.md"]
    assert names(database / "notes") == ["n2.md"]
    assert "bob.md" not in (database / "tasks" / "one.md").read_text(encoding="utf-8")
    assert db.delete("people", "name = 'nobody'", cascade=True) == "DELETE 0"
    assert journals(database) == []


@pytest.mark.parametrize(
    "call, message",
    [
        (lambda db: db.delete("people", cascade=True, restrict=True), "Cannot use both cascade and restrict"),
        (lambda db: db.delete("people", "name = 'bob' CASCADE"), "where_sql must be a condition only"),
        (lambda db: db.delete("people", "name = 'bob' RESTRICT", cascade=True), "where_sql must be a condition only"),
        (lambda db: db.delete("nope", dry_run=True), "Table 'nope' not found"),
    ],
)
def test_delete_refusals(database, call, message):
    with pytest.raises(ValueError, match=re.escape(message)):
        call(_native.KernDatabase(str(database)))
    assert names(database / "people") == ["ana.md", "bob.md", "cy.md"]


def test_a_reference_held_by_an_invalid_document_still_counts(database):
    (database / "tasks" / "bad.md").write_text("---\nowner: bob.md\npoints: many\n---\n", encoding="utf-8")
    db = _native.KernDatabase(str(database))
    preview = db.delete("people", "name = 'bob'", restrict=True, dry_run=True)
    assert "tasks/bad.md references people/bob.md via tasks.owner" in preview["restrict_violations"]


def test_a_list_field_holding_one_plain_value_is_no_reference_to_delete_its_document_for(database):
    # The document is invalid (its watchers are no list); taken as a single
    # reference, deleting one watcher deleted the whole task.
    (database / "tasks" / "plain.md").write_text("---\ntitle: Plain\nowner: ana.md\nwatchers: bob.md\n---\n", encoding="utf-8")
    db = _native.KernDatabase(str(database))
    plan = db.delete("people", "name = 'bob'", cascade=True, dry_run=True)
    assert not any("plain.md" in action for action in plan["cascade_actions"])
    # RESTRICT still counts it: the row it names must not go while it does.
    refused = db.delete("people", "name = 'bob'", restrict=True, dry_run=True)
    assert "tasks/plain.md references people/bob.md via tasks.watchers" in refused["restrict_violations"]
    db.delete("people", "name = 'bob'", cascade=True)
    assert (database / "tasks" / "plain.md").read_text(encoding="utf-8").endswith("watchers: bob.md\n---\n")


# ---- renames ------------------------------------------------------------------------------


def test_a_reference_that_cannot_be_rewritten_alone_refuses_the_rename(database):
    # `backup` aliases the reference: rewriting `owner` alone would change
    # it too, and leaving `owner` would name a file that is gone.
    tasks = (database / "tasks" / "_vorn.md").read_text(encoding="utf-8")
    (database / "tasks" / "_vorn.md").write_text(
        tasks.replace("h1: {required: false}", "h1: {required: false}\nrules: {reject_unknown_frontmatter: false}"),
        encoding="utf-8",
    )
    (database / "tasks" / "four.md").write_text("---\ntitle: Four\nowner: &o cy.md\nbackup: *o\n---\n", encoding="utf-8")
    before = {folder: contents(database / folder) for folder in ("people", "tasks")}
    with pytest.raises(RuntimeError, match=r"Cannot rewrite the reference 'owner: cy\.md' in .*four\.md"):
        _native.KernDatabase(str(database)).rename("people", "cy", "cyrus")
    assert {folder: contents(database / folder) for folder in ("people", "tasks")} == before
    assert journals(database) == []


def test_rename_rewrites_every_reference_exactly(database):
    (database / "tasks" / "four.md").write_text(
        "---\ntitle: Four\nsubowner: cy.md\nowner: 'cy.md'\nwatchers: [ana.md, cy.md]\n---\n## Notes\nowner: cy.md in the body\n",
        encoding="utf-8",
    )
    tasks = (database / "tasks" / "_vorn.md").read_text(encoding="utf-8")
    (database / "tasks" / "_vorn.md").write_text(
        tasks.replace(
            "h1: {required: false}",
            "h1: {required: false}\nrules: {reject_unknown_frontmatter: false, reject_unknown_sections: false}",
        ),
        encoding="utf-8",
    )
    db = _native.KernDatabase(str(database))
    assert db.rename("people", "cy", "cyrus") == "RENAME people/cy.md \u2192 cyrus.md \u2014 updated 3 references"
    four = (database / "tasks" / "four.md").read_text(encoding="utf-8")
    assert "subowner: cy.md" in four and "owner: cy.md in the body" in four  # neither is the reference
    assert "owner: cyrus.md\n" in four and "- cyrus.md" in four
    assert "owner: cyrus.md" in (database / "tasks" / "three.md").read_text(encoding="utf-8")
    assert names(database / "people") == ["ana.md", "bob.md", "cyrus.md"]
    assert db.query("SELECT COUNT(*) AS n FROM tasks t JOIN people p ON t.owner = p.path")[0] == [{"n": 4}]
    for call, message in [
        (lambda: db.rename("people", "nobody", "x"), "File not found: people/nobody.md"),
        (lambda: db.rename("people", "ana", "bob"), "Target already exists: people/bob.md"),
        (lambda: db.rename("nope", "a", "b"), "Table 'nope' not found"),
    ]:
        with pytest.raises(RuntimeError, match=re.escape(message)):
            call()
    assert journals(database) == []


def database_with_hand_written_task(tmp_path_factory, frontmatter, watchers):
    """The team database with tasks/four.md holding `frontmatter` and then
    `watchers`, its tasks free to hold undeclared keys; gives the root, the
    document's path and its bytes."""
    root = write_database(tmp_path_factory.mktemp("hand-written") / "db")
    tasks = (root / "tasks" / "_vorn.md").read_text(encoding="utf-8")
    (root / "tasks" / "_vorn.md").write_text(
        tasks.replace("h1: {required: false}", "h1: {required: false}\nrules: {reject_unknown_frontmatter: false}"),
        encoding="utf-8")
    path = root / "tasks" / "four.md"
    original = f"---\n{frontmatter}watchers: {watchers}\n---\n# Four\n".encode("utf-8")
    path.write_bytes(original)
    return root, path, original


@settings(max_examples=150, deadline=None)
@given(yaml_text=frontmatter_texts(), owner=st.sampled_from(["cy.md", "'cy.md'", "\"cy.md\"", "ana.md", "cy.md # who"]),
       watchers=st.sampled_from(["[cy.md, ana.md]", "['cy.md']", "\n  - ana.md\n  - cy.md  # last", "\n- cy.md", "[]"]))
def test_a_rename_rewrites_references_in_hand_written_frontmatter_alone(tmp_path_factory, yaml_text, owner, watchers):
    root, path, original = database_with_hand_written_task(tmp_path_factory, f"{yaml_text}owner: {owner}\n", watchers)
    before = _native.parse_file(str(path))
    try:
        _native.KernDatabase(str(root)).rename("people", "cy", "cyrus")
    except RuntimeError as refusal:
        assert "Cannot rewrite the reference" in str(refusal)
        assert path.read_bytes() == original
        return
    after = _native.parse_file(str(path))
    if before["parse_errors"]:
        assert path.read_bytes() == original
        return
    expected = dict(before["raw_frontmatter"])
    expected["owner"] = "cyrus.md" if expected["owner"] == "cy.md" else expected["owner"]
    expected["watchers"] = ["cyrus.md" if item == "cy.md" else item for item in expected["watchers"]]
    assert after["parse_errors"] == []
    assert repr(after["raw_frontmatter"]) == repr(expected)
    assert path.read_bytes().endswith(b"\n---\n# Four\n")


@settings(max_examples=150, deadline=None)
@given(yaml_text=frontmatter_texts(),
       watchers=st.sampled_from(["[bob.md, ana.md]", "['bob.md']", "\n  - ana.md\n  - bob.md  # last", "\n- bob.md\n- cy.md",
                                 "[ana.md, \"bob.md\", bob.md]", "\n  # who\n  - bob.md\n  - 'ana.md'"]))
def test_a_cascade_prunes_list_references_in_hand_written_frontmatter_alone(tmp_path_factory, yaml_text, watchers):
    root, path, original = database_with_hand_written_task(tmp_path_factory, f"{yaml_text}owner: ana.md\n", watchers)
    before = _native.parse_file(str(path))
    _native.KernDatabase(str(root)).delete("people", "name = 'bob'", cascade=True)
    after = _native.parse_file(str(path))
    if before["parse_errors"]:
        assert path.read_bytes() == original
        return
    expected = dict(before["raw_frontmatter"])
    expected["watchers"] = [item for item in expected["watchers"] if item != "bob.md"]
    assert after["parse_errors"] == []
    assert repr(after["raw_frontmatter"]) == repr(expected)
    assert path.read_bytes().endswith(b"\n---\n# Four\n")


def test_rename_table(database):
    db = _native.KernDatabase(str(database))
    assert db.rename_table("tasks", "chores") == "RENAME TABLE tasks \u2192 chores"
    assert db.table_names == ["chores", "notes", "people"]
    assert "table: chores" in (database / "chores" / "_vorn.md").read_text(encoding="utf-8")
    config = (database / "_vorn.md").read_text(encoding="utf-8")
    assert "chores.owner" in config and "to: chores.path" in config and "tasks." not in config.split("views")[0]
    fresh = _native.KernDatabase(str(database))
    assert fresh.query("SELECT COUNT(*) AS n FROM chores")[0] == [{"n": 3}]
    for call, message in [
        (lambda: db.rename_table("nope", "x"), "Table 'nope' not found"),
        (lambda: db.rename_table("chores", "people"), "Table 'people' already exists"),
        # The view would answer for the table, which could then not be written.
        (lambda: db.rename_table("chores", "open_tasks"), "Name 'open_tasks' already exists as a view"),
        (lambda: db.rename_table("chores", "../elsewhere"), "cannot name a folder of the database"),
        # A key would split "v2.chores.path" into the table "v2".
        (lambda: db.rename_table("chores", "v2.chores"), "Table name 'v2.chores' cannot hold '.'"),
    ]:
        with pytest.raises(RuntimeError, match=re.escape(message)):
            call()


@pytest.mark.parametrize(
    "edit, message",
    [
        # A frontmatter written as one flow mapping is out of the reach of
        # the rewrite of single entries.
        (lambda root: (root / "_vorn.md").write_text(
            "---\n{type: database, name: team, foreign_keys: [{from: tasks.owner, to: people.path}]}\n---\n",
            encoding="utf-8"),
         "Cannot rewrite the foreign keys naming 'people' in "),
        (lambda root: (root / "people" / "_vorn.md").write_text(
            PEOPLE.replace("type: schema\ntable: people\n", "{type: schema, table: people}\n")
            .replace("frontmatter:\n  name: {type: string, required: true}\n  role: {type: string}\nh1: {required: false}\n", ""),
            encoding="utf-8"),
         "Cannot rewrite 'table: people' in "),
    ],
)
def test_a_table_rename_that_cannot_rewrite_every_name_changes_nothing(database, edit, message):
    edit(database)
    before = {folder: contents(database / folder) for folder in ("people", "tasks")}
    config = (database / "_vorn.md").read_bytes()
    with pytest.raises(RuntimeError, match=re.escape(message) + ".*; nothing was renamed"):
        _native.KernDatabase(str(database)).rename_table("people", "staff")
    assert {folder: contents(database / folder) for folder in ("people", "tasks")} == before
    assert (database / "_vorn.md").read_bytes() == config and not (database / "staff").exists()


@pytest.mark.parametrize("old, new", [("ana", "sub/ana"), ("broken", "fixed")])
def test_a_row_rename_that_fails_leaves_no_journal_to_replay(database, old, new):
    """A journal left behind would be replayed by the next open, over any later edit."""
    (database / "people" / "broken.md").write_bytes(b"---\nname: \xff\n---\n")
    with pytest.raises(RuntimeError):
        _native.KernDatabase(str(database)).rename("people", old, new)
    assert journals(database) == []
    (database / "people" / "ana.md").write_text("---\nname: ana\nrole: edited\n---\n", encoding="utf-8")
    _native.KernDatabase(str(database))
    assert "role: edited" in (database / "people" / "ana.md").read_text(encoding="utf-8")


def test_signatures_and_docstrings():
    database = _native.KernDatabase
    assert database.__text_signature__ == "(path)"
    assert database.delete.__text_signature__ == (
        "($self, table_name, where_sql=None, *, cascade=False, restrict=False, dry_run=False)"
    )
    assert database.query.__doc__ == (
        "Execute a SQL SELECT query (including JOINs) across all tables.\nReturns (rows: list[dict], columns: list[str])."
    )
    assert database.execute.__doc__ == "Execute a DDL or DML statement against the database."
    assert [name for name in dir(_native) if not name.startswith("_")][:3] != []


# ---- the fast paths of database queries equal the general path -----------------------

from hypothesis import HealthCheck, given, settings  # noqa: E402
from hypothesis import strategies as st  # noqa: E402

ACROSS = [
    "SELECT t.title, p.name FROM tasks t JOIN people p ON t.owner = p.path WHERE t.points > 2 ORDER BY t.title",
    "SELECT t.title, p.role FROM tasks t JOIN people p ON t.owner = p.path WHERE p.role = 'dev' AND t.points < 4",
    "SELECT t.title, p.name FROM tasks t LEFT JOIN people p ON t.owner = p.path WHERE p.name IS NULL OR t.points = 1",
    "SELECT t.title, p.role FROM tasks t LEFT JOIN people p ON t.owner = p.path WHERE p.role IS NULL AND t.points > 0",
    "SELECT p.role, COUNT(*) AS n, SUM(t.points) AS s FROM tasks t JOIN people p ON t.owner = p.path GROUP BY p.role",
    "SELECT * FROM tasks t JOIN people p ON t.owner = p.path WHERE t.points > 1",
    "SELECT title FROM tasks WHERE owner IN (SELECT path FROM people WHERE role = 'dev')",
    "SELECT title, points FROM tasks WHERE status = 'open' AND owner IN ('ana.md', 'dee.md') ORDER BY title",
    "WITH heavy AS (SELECT owner, points FROM tasks WHERE points > 2) SELECT owner, COUNT(*) AS n FROM heavy GROUP BY owner",
    "SELECT title, owner FROM open_tasks ORDER BY title",
]

task_rows = st.lists(
    st.tuples(st.integers(0, 4), st.integers(0, 5), st.sampled_from(["open", "done"])), max_size=12
)


@settings(max_examples=25, deadline=None, suppress_health_check=[HealthCheck.function_scoped_fixture])
@given(tasks=task_rows)
@pytest.mark.parametrize("sql", ACROSS)
def test_database_queries_equal_the_general_path(database, general_path, sql, tasks):
    folder = database / "tasks"
    for old in folder.glob("t*.md"):
        old.unlink()
    for path in ("one.md", "two.md", "three.md"):
        (folder / path).unlink(missing_ok=True)
    for index, (owner, points, status) in enumerate(tasks):
        owner_line = f"owner: {['ana', 'bob', 'cy', 'dee'][owner]}.md\n" if owner < 4 else ""
        (folder / f"t{index:02d}.md").write_text(
            f"---\ntitle: task {index}\n{owner_line}status: {status}\npoints: {points}\n---\n", encoding="utf-8")
    general = general_path.call("KernDatabase.query", str(database), sql)
    db = _native.KernDatabase(str(database))
    # Cold, warm, and warm again: a column's text index is made on its second use.
    for _ in range(3):
        assert repr(db.query(sql)) == repr(general)


def test_a_handle_writes_by_a_schema_another_handle_migrated(database):
    kept = _native.KernDatabase(str(database))
    assert kept.query("SELECT COUNT(*) AS n FROM tasks")[0] == [{"n": 3}]
    _native.KernDatabase(str(database)).execute("ALTER TABLE tasks RENAME FIELD status TO state")
    assert kept.execute("UPDATE tasks SET state = 'done' WHERE state = 'open'") == "UPDATE 2"
    assert kept.query("SELECT COUNT(*) AS n FROM tasks WHERE state = 'done'")[0] == [{"n": 3}]


@pytest.mark.parametrize(
    "call, expected",
    [
        (lambda db: db.execute("UPDATE tasks SET points = 0 WHERE owner IN (SELECT path FROM people WHERE role = 'dev')"),
         "UPDATE 2"),
        (lambda db: db.execute("DELETE FROM tasks WHERE points > (SELECT MIN(points) FROM tasks) AND status = 'open'"),
         "DELETE 1"),
        (lambda db: db.execute("DELETE FROM tasks WHERE owner IN (SELECT path FROM people WHERE role = 'dev') CASCADE"),
         "DELETE 2 (cascade: 2 deleted)"),
        (lambda db: db.delete("tasks", "owner IN (SELECT path FROM people WHERE role = 'dev')", dry_run=True)
         ["primary_deletes"], ["tasks/three.md", "tasks/two.md"]),
    ],
)
def test_writes_answer_their_subqueries_against_the_database(database, call, expected):
    assert call(_native.KernDatabase(str(database))) == expected
