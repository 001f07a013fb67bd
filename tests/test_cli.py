"""The vorn command as a user runs it: `python -m vorn` in a child process,
over a copy of the example database, with outputs compared to the expected
files under tests/data/golden (VORN_UPDATE_GOLDEN=1 rewrites them after a
deliberate change; review the diff).

Each test works in its own folder holding the copy as `team`, so paths in
the output read as a user would type them."""

import json
import os
import shutil
import subprocess
import sys
from pathlib import Path

import pytest
from command_runner import child_environment, run_vorn

GOLDEN = Path(__file__).resolve().parent / "data" / "golden"
UPDATE_GOLDEN = os.environ.get("VORN_UPDATE_GOLDEN") == "1"


def matches_golden(name, text):
    path = GOLDEN / name
    if UPDATE_GOLDEN:
        path.parent.mkdir(parents=True, exist_ok=True)
        path.write_text(text, encoding="utf-8")
    return text == path.read_text(encoding="utf-8")


def snapshot(folder):
    files = {}
    for root, _, names in os.walk(folder):
        for name in names:
            if name != ".vorn_lock":  # an empty lock file is not a change
                path = Path(root) / name
                files[str(path.relative_to(folder))] = path.read_bytes()
    return files


@pytest.fixture
def here(team):
    """The folder the command runs in; the example database is `team` in it."""
    return team.parent


def replace_in(path, old, new):
    text = path.read_text(encoding="utf-8")
    assert old in text
    path.write_text(text.replace(old, new), encoding="utf-8")


# ---- help and the ways to start it ---------------------------------------------------------------


@pytest.mark.parametrize("command", [[], ["query"], ["exec"], ["validate"], ["init"], ["shell"]])
def test_every_command_has_help(here, command):
    completed = run_vorn(*command, "--help", cwd=here)
    assert completed.returncode == 0 and completed.stderr == ""
    assert completed.stdout.startswith(f"usage: vorn {command[0] if command else ''}".rstrip())


def test_without_a_command_it_shows_usage_and_fails(here):
    completed = run_vorn(cwd=here)
    assert completed.returncode == 2
    assert completed.stderr.startswith("usage: vorn")


def test_the_installed_console_script_runs_the_same_command(here):
    script = Path(sys.executable).parent / "vorn"
    if not script.exists():
        pytest.skip("vorn is not installed beside this interpreter (a build-tree run)")
    completed = run_vorn("query", "team", "SELECT COUNT(*) AS n FROM people", "--format", "csv", cwd=here, command=(str(script),))
    assert (completed.returncode, completed.stdout) == (0, "n\n6\n")


# ---- query -------------------------------------------------------------------------------------------

JOIN = (
    "SELECT p.name, t.title, t.points, t.due, t.tags FROM tasks t JOIN people p ON t.owner = p.handle "
    "WHERE t.status = 'review' ORDER BY t.points DESC, t.title"
)


@pytest.mark.parametrize("output_format", ["table", "json", "jsonl", "csv", "markdown"])
def test_query_prints_a_join_in_each_format(here, output_format):
    completed = run_vorn("query", "team", JOIN, "--format", output_format, cwd=here)
    assert (completed.returncode, completed.stderr) == (0, "")
    assert matches_golden(f"query-join.{output_format}", completed.stdout)


def test_query_over_a_table_folder_and_from_standard_input(here):
    statement = "SELECT owner, COUNT(*) AS tasks, SUM(points) AS points FROM tasks GROUP BY owner ORDER BY points DESC"
    completed = run_vorn("query", "team/tasks", "-", cwd=here, stdin=statement)
    assert (completed.returncode, completed.stderr) == (0, "")
    assert matches_golden("query-table-folder.table", completed.stdout)


@pytest.mark.parametrize(
    "output_format, expected",
    [("table", "No results.\n"), ("csv", "name,role\n"), ("json", "[]\n"), ("jsonl", ""), ("markdown", "| name | role |\n| ---- | ---- |\n")],
)
def test_a_query_without_rows(here, output_format, expected):
    completed = run_vorn("query", "team", "SELECT name, role FROM people WHERE role = 'cook'", "-f", output_format, cwd=here)
    assert (completed.returncode, completed.stdout, completed.stderr) == (0, expected, "")


def test_a_reader_that_stops_early_is_no_failure(here):
    # Far more output than a pipe holds, read only up to its first line.
    statement = "SELECT * FROM tasks a JOIN tasks b ON a.points >= 0"
    script = f'"{sys.executable}" -m vorn query team "{statement}" --format jsonl | head -n 1'
    completed = subprocess.run(["bash", "-c", script], cwd=here, capture_output=True, text=True, env=child_environment(here), timeout=120)
    assert completed.stdout.startswith("{") and completed.stdout.count("\n") == 1
    assert completed.stderr == ""


# ---- failures: one line on stderr, the file named, the right status ------------------------------------

FAILURES = [
    (["query", "nowhere", "SELECT 1"], 2, "vorn: nowhere: no such folder"),
    (["query", "no\x1b[2Jwhere", "SELECT 1"], 2, "vorn: no\\x1b[2Jwhere: no such folder"),
    (["query", ".", "SELECT 1"], 2, "vorn: .: not a table folder or a database directory (it has no _vorn.md)"),
    (["query", "team", "SELECT title FROM tasks extra junk"], 1, "vorn: Query parse error at column 31: Unexpected token 'junk'"),
    (["query", "team", "SELECT title\nFROM tasks\nORDER BY title DESC LIMIT 2 3"], 1, "vorn: Query parse error at line 3, column 29: Unexpected token '3'"),
    (["query", "team", "SELECT title FROM tasks WHERE due < 2024-3-1"], 1, "vorn: Query parse error: Ambiguous date literal '2024-3-1': dates compare as strings, so use the quoted zero-padded ISO form '2024-03-01'"),
    (["query", "team", "SELECT * FROM sprints"], 1, "vorn: team: Table 'sprints' not found"),
    (["query", "team", "SELECT a.title FROM tasks a JOIN sprints s ON a.sprint = s.key"], 1, "vorn: team: Query execution error: Unknown table 'sprints'"),
    (["query", "team", "UPDATE tasks SET points = 1"], 2, "vorn: query runs SELECT statements; use 'vorn exec' to change data"),
    (["exec", "team", "SELECT title FROM tasks"], 2, "vorn: exec runs statements that change data; use 'vorn query' for a SELECT"),
    (["exec", "team", "INSERT INTO tasks (title, owner) VALUES ('Plan', 'ana')"], 1, "vorn: team: Validation failed: Missing required frontmatter field 'project'; Missing required frontmatter field 'status'; Missing required frontmatter field 'points' (no file was changed)"),
    (["exec", "team", "UPDATE workload SET open_tasks = 0"], 1, "vorn: team: Query execution error: Cannot write to view 'workload' — views are read-only (no file was changed)"),
    (["exec", "team/tasks", "CREATE VIEW v AS SELECT title FROM tasks"], 1, "vorn: team/tasks: Query execution error: CREATE VIEW and DROP VIEW require a database directory, not a single table (no file was changed)"),
    (["exec", "team", "DELETE FROM people WHERE handle = 'ana' RESTRICT"], 1, None),
    # The folder's table runs what it is given: a slip of the name would delete every task.
    (["exec", "team/tasks", "DELETE FROM task"], 1, "vorn: team/tasks: Unknown table 'task': this folder holds table 'tasks' (no file was changed)"),
    (["validate", "team", "nowhere.md"], 2, "vorn: nowhere.md: no such file or folder"),
    (["init", "nowhere"], 2, "vorn: nowhere: no such folder"),
    (["init", "team/people"], 1, "vorn: team/people/_vorn.md: a schema is already there; vorn init never overwrites one"),
]


@pytest.mark.parametrize("arguments, status, message", FAILURES)
def test_a_failure_is_one_line_on_stderr(here, arguments, status, message):
    before = snapshot(here / "team")
    completed = run_vorn(*arguments, cwd=here)
    assert (completed.returncode, completed.stdout) == (status, "")
    if message is None:
        # RESTRICT lists every reference; on one line.
        assert completed.stderr.startswith(
            "vorn: team: Query execution error: RESTRICT: cannot delete — 7 dependent references: "
            "tasks/add-dark-mode.md references people/ana.md via tasks.owner; "
        )
        assert completed.stderr.endswith(" (no file was changed)\n") and completed.stderr.count("\n") == 1
    else:
        assert completed.stderr == message + "\n"
    assert snapshot(here / "team") == before


def test_text_for_people_shows_control_characters_as_escapes(tmp_path):
    """A document's text must not drive the terminal it is shown on; the
    formats for programs keep it exact."""
    table = tmp_path / "t"
    table.mkdir()
    (table / "_vorn.md").write_text(
        "---\ntype: schema\ntable: t\nfrontmatter:\n  title: {type: string}\n---\n", encoding="utf-8")
    (table / "a.md").write_text('---\ntitle: "A\\e]0;owned\\a\\e[31mred"\n---\n# A\n', encoding="utf-8")
    (table / "b.md").write_text('---\ntitle: B\n"k\\e[2J": 1\n---\n# B\n', encoding="utf-8")
    shown = run_vorn("query", "t", "SELECT title FROM t", cwd=tmp_path).stdout
    cell = "A\\x1b]0;owned\\x07\\x1b[31mred"
    assert shown == f"title\n{'-' * len(cell)}\n{cell}\n"
    found = run_vorn("validate", "t", cwd=tmp_path).stdout
    assert "Unknown frontmatter field 'k\\x1b[2J'" in found and "\x1b" not in found
    exact = run_vorn("query", "t", "SELECT title FROM t", "--format", "json", cwd=tmp_path).stdout
    assert json.loads(exact) == [{"title": "A\x1b]0;owned\x07\x1b[31mred"}]


def test_a_schema_that_is_not_utf8_keeps_the_sense_of_its_message(here):
    (here / "team" / "people" / "_vorn.md").write_bytes(b"---\ntype: schema\ntable: people\n\xff---\n")
    completed = run_vorn("validate", "team/people", cwd=here)
    assert (completed.returncode, completed.stderr) == (
        1, "vorn: team/people/_vorn.md: Parse error: Cannot read team/people/_vorn.md: file is not valid UTF-8\n")


def test_a_broken_schema_is_named_with_its_line(here):
    replace_in(here / "team" / "people" / "_vorn.md", "handle: {type: string", "handle: {type: text")
    completed = run_vorn("query", "team", "SELECT name FROM people", cwd=here)
    assert completed.returncode == 1
    assert completed.stderr == (
        "vorn: team/people/_vorn.md:5: Schema invalid: frontmatter.handle has invalid type 'text'. "
        "Valid types: string, int, float, bool, date, datetime, string[], dict\n"
    )


def test_debug_shows_the_traceback(here):
    completed = run_vorn("--debug", "query", "team", "SELECT nothing FROM", cwd=here)
    assert completed.returncode == 1
    assert "Traceback (most recent call last)" in completed.stderr
    assert "vorn.errors.QuerySyntaxError: Query parse error: Expected identifier, got end of query" in completed.stderr
    after = run_vorn("query", "team", "SELECT nothing FROM", "--debug", cwd=here)
    assert "Traceback" in after.stderr


# ---- exec ----------------------------------------------------------------------------------------------


def test_exec_changes_documents_and_prints_what_it_did(here):
    statements = [
        "INSERT INTO tasks (title, project, owner, status, points, tags) "
        "VALUES ('Plan the next release', 'platform', 'fay', 'todo', 3, 'planning, release')",
        "UPDATE tasks SET status = 'doing', points = 5 WHERE owner = 'fay' OR title LIKE '%backups%'",
        "ALTER TABLE people RENAME FIELD email TO mail",
        "CREATE VIEW engineers AS SELECT handle, name FROM people WHERE role = 'engineer'",
        "DELETE FROM projects WHERE key = 'docs' CASCADE",
        "DROP VIEW engineers",
    ]
    outputs = [run_vorn("exec", "team", statement, cwd=here) for statement in statements]
    assert [(completed.returncode, completed.stderr) for completed in outputs] == [(0, "")] * len(statements)
    assert [completed.stdout for completed in outputs] == [
        "INSERT 1 (plan-the-next-release.md)\n",
        "UPDATE 2\n",
        "ALTER TABLE — renamed 'email' to 'mail' in 6 files\n",
        "View 'engineers' created\n",
        "DELETE 1 (cascade: 4 deleted)\n",
        "View 'engineers' dropped\n",
    ]
    statement = "SELECT title, status, points, tags FROM tasks WHERE owner = 'fay' OR title LIKE '%backups%' ORDER BY title"
    query = run_vorn("query", "team", statement, "-f", "csv", cwd=here)
    assert query.stdout == (
        "title,status,points,tags\n"
        'Plan the next release,doing,5,"planning, release"\n'
        "Set up nightly backups,doing,5,infra\n"
    )
    assert run_vorn("validate", "team", cwd=here).returncode == 0


# ---- validate ------------------------------------------------------------------------------------------


def break_the_examples(team):
    """Five problems in two tables and the configuration: a wrong type, text
    outside any section, values no foreign key target holds, a failing view."""
    replace_in(team / "tasks" / "add-dark-mode.md", "owner: ana", "owner: zed")
    replace_in(team / "tasks" / "add-csv-export.md", "points: 13", "points: many")
    replace_in(team / "tasks" / "add-search-filters.md", "## Summary", "Stray text.\n\n## Summary")
    replace_in(team / "projects" / "docs.md", "[fay, emil]", "[fay, emil, yan]")
    replace_in(team / "_vorn.md", "views:\n", "views:\n  - name: stale\n    query: SELECT * FROM sprints\n")


def test_validate_the_examples_finds_nothing(here):
    completed = run_vorn("validate", "team", cwd=here)
    assert (completed.returncode, completed.stdout, completed.stderr) == (0, "No findings (42 documents checked)\n", "")


def test_validate_prints_every_finding_with_its_line(here):
    break_the_examples(here / "team")
    completed = run_vorn("validate", "team", cwd=here)
    assert (completed.returncode, completed.stderr) == (1, "")
    assert matches_golden("validate.text", completed.stdout)


def test_validate_as_json(here):
    break_the_examples(here / "team")
    completed = run_vorn("validate", "team", "--format", "json", cwd=here)
    assert completed.returncode == 1
    report = json.loads(completed.stdout)
    assert report["summary"] == {"findings": 5, "files": 5, "documents": 42, "skipped": []}
    assert matches_golden("validate.json", completed.stdout)


@pytest.mark.parametrize(
    "paths, expected",
    [
        (["team/tasks/add-dark-mode.md"], ["team/tasks/add-dark-mode.md:4: owner = 'zed' not found in people.handle"]),
        (
            ["team/tasks/add-search-filters.md", "team/people/ana.md"],
            ["team/tasks/add-search-filters.md:18: Body content not under an H2 section is not allowed; wrap in ## heading"],
        ),
        (
            ["team/tasks"],
            [
                "team/tasks/add-csv-export.md:6: Field 'points' expected int, got str",
                "team/tasks/add-search-filters.md:18: Body content not under an H2 section is not allowed; wrap in ## heading",
                "team/tasks/add-dark-mode.md:4: owner = 'zed' not found in people.handle",
            ],
        ),
        (["team/_vorn.md"], None),  # the whole database
        (["README.md", "team/people/ana.md"], []),
    ],
)
def test_validate_shows_the_findings_of_the_paths_given(here, paths, expected):
    break_the_examples(here / "team")
    (here / "README.md").write_text("# Not part of any table\n")
    completed = run_vorn("validate", *paths, cwd=here)
    lines = completed.stdout.splitlines()
    if expected is None:
        assert len(lines) == 6 and completed.returncode == 1
        return
    assert lines[:-1] == expected
    assert completed.returncode == (1 if expected else 0)
    if paths[0] == "README.md":
        assert lines[-1] == "No findings (1 document checked); skipped 1 file outside any table"


@pytest.mark.parametrize("paths", [["add-dark-mode.md"], ["."]])
def test_validate_run_inside_a_table_folder_still_checks_the_foreign_keys(here, paths):
    break_the_examples(here / "team")
    completed = run_vorn("validate", *paths, cwd=here / "team" / "tasks")
    assert completed.returncode == 1
    assert "add-dark-mode.md:4: owner = 'zed' not found in people.handle" in completed.stdout


def test_validate_piped_into_a_reader_that_stops_early_still_fails(here):
    # Far more findings than a pipe holds, read only up to the first.
    table = here / "many"
    table.mkdir()
    (table / "_vorn.md").write_text("---\ntype: schema\ntable: many\n---\n")
    for number in range(3000):
        (table / f"d{number:04}.md").write_text(f"---\nstray_key_of_some_length: {number}\n---\n")
    script = f'set -o pipefail; "{sys.executable}" -m vorn validate many | head -n 1'
    completed = subprocess.run(["bash", "-c", script], cwd=here, capture_output=True, text=True, env=child_environment(here), timeout=120)
    assert completed.stdout.count("\n") == 1 and completed.stderr == ""
    assert completed.returncode == 1


@pytest.mark.parametrize("escape", ["\\n", "\\u2028", "\\u2029"])
def test_a_finding_is_one_line_whatever_the_value_it_quotes(here, escape):
    # A document must not be able to print lines that read as findings of
    # other files, or as commands to the CI that annotates them.
    replace_in(here / "team" / "tasks" / "add-csv-export.md", "status: doing", f'status: "doing{escape}team/people/ana.md:1: forged"')
    completed = run_vorn("validate", "team/tasks/add-csv-export.md", cwd=here)
    assert completed.returncode == 1
    assert completed.stdout.splitlines()[0] == (
        f"team/tasks/add-csv-export.md:5: Field 'status' value 'doing{escape}team/people/ana.md:1: forged' not in allowed values: [\"todo\", \"doing\", \"review\", \"done\"]")


def test_a_document_in_a_database_whose_file_is_broken_is_not_checked_alone(here):
    # Checked as a table of its own, its foreign keys would go unchecked.
    break_the_examples(here / "team")
    (here / "team" / "_vorn.md").write_text("---\ntype: database\nname: [oops\n---\n")
    completed = run_vorn("validate", "team/tasks/add-dark-mode.md", cwd=here)
    assert completed.returncode == 1 and completed.stdout == ""
    assert completed.stderr.startswith("vorn: team/_vorn.md: cannot be read: Malformed YAML")


def test_a_failed_write_to_standard_output_is_one_line(here):
    if not os.path.exists("/dev/full"):
        pytest.skip("no /dev/full to write to")
    with open("/dev/full", "w") as full:
        completed = subprocess.run([sys.executable, "-m", "vorn", "query", "team", "SELECT name FROM people"], cwd=here,
                                   stdout=full, stderr=subprocess.PIPE, text=True, env=child_environment(here), timeout=60)
    assert (completed.returncode, completed.stderr) == (1, "vorn: No space left on device\n")


# ---- init --------------------------------------------------------------------------------------------------


@pytest.fixture
def notes(here):
    folder = here / "notes"
    folder.mkdir()
    (folder / "first.md").write_text("---\ntitle: First\ntags: [a, b]\nrating: 4\nseen: 2024-05-01\n---\n# First\n\n## Summary\nOne.\n")
    (folder / "second.md").write_text("---\ntitle: Second\nrating: 4.5\nseen: 2024-05-02\n---\n# Second\n\n## Summary\nTwo.\n\n## Links\n- x\n")
    (folder / "third.md").write_text('---\ntitle: "Third: the end"\nms.date: 05/03/2024\n---\n# Third\n\n## Summary\nThree.\n')
    return folder


def test_init_dry_run_prints_the_schema_and_writes_nothing(here, notes):
    completed = run_vorn("init", "notes", "--dry-run", cwd=here)
    assert (completed.returncode, completed.stderr) == (0, "")
    assert matches_golden("init-dry-run.md", completed.stdout)
    assert not (notes / "_vorn.md").exists()


def test_init_writes_the_schema_once(here, notes):
    completed = run_vorn("init", "notes", "--table", "journal", cwd=here)
    assert (completed.returncode, completed.stderr) == (0, "")
    assert completed.stdout == "wrote notes/_vorn.md: 5 fields, 1 section\nall 3 documents are valid under it\n"
    written = (notes / "_vorn.md").read_text()
    assert "table: journal" in written
    again = run_vorn("init", "notes", cwd=here)
    assert again.returncode == 1 and "never overwrites" in again.stderr
    assert (notes / "_vorn.md").read_text() == written
    assert run_vorn("validate", "notes", cwd=here).returncode == 0


def test_init_shows_the_folder_name_with_control_characters_escaped(here, notes):
    folder = here / "n\x1b[31mx"
    notes.rename(folder)
    completed = run_vorn("init", folder.name, cwd=here)
    assert completed.returncode == 0 and "\x1b" not in completed.stdout
    assert completed.stdout.startswith("wrote n\\x1b[31mx/_vorn.md: ")


@pytest.mark.parametrize("dry_run", [False, True])
def test_init_refuses_a_table_name_that_is_not_utf8_and_leaves_no_schema(here, notes, dry_run):
    # Written, the schema could not be read; it once left an empty one that
    # the next init would not replace.
    folder = here / "caf\udce9"
    notes.rename(folder)
    completed = run_vorn("init", folder.name, *(["-n"] if dry_run else []), cwd=here)
    assert (completed.returncode, completed.stdout) == (1, "")
    assert completed.stderr == "vorn: caf\\xe9: the table's name is not valid UTF-8; give one with --table NAME\n"
    assert not os.path.lexists(folder / "_vorn.md")
    # Named otherwise, the table gets its schema (the report names the folder by its bytes).
    named = subprocess.run([sys.executable, "-m", "vorn", "init", folder.name, "--table", "cafe"], cwd=here,
                           capture_output=True, env=child_environment(here), timeout=60)
    assert named.returncode == 0 and "table: cafe" in (folder / "_vorn.md").read_text()


def test_init_takes_a_link_to_nothing_for_a_schema_in_a_dry_run_too(here, notes):
    (notes / "_vorn.md").symlink_to(here / "nowhere.md")
    for arguments in (["-n"], []):
        completed = run_vorn("init", "notes", *arguments, cwd=here)
        assert completed.returncode == 1 and "a schema is already there" in completed.stderr


def test_init_says_how_many_documents_do_not_fit(here, notes):
    (notes / "fourth.md").write_text("---\ntitle: Fourth\nrating: high\n---\nloose text\n")
    completed = run_vorn("init", "notes", cwd=here)
    assert completed.returncode == 0
    assert completed.stdout.splitlines()[1] == "3 of 4 documents are valid under it; 'vorn validate notes' shows the others"


# ---- shell -------------------------------------------------------------------------------------------------

SCRIPT = """\
.tables
.schema projects
.schema workload
SELECT name, role
  FROM people
  WHERE role != 'engineer';
UPDATE people SET role = 'lead' WHERE handle = 'dara'; SELECT handle FROM people WHERE role = 'lead';
SELECT nothing FROM;
.schema sprints
.bogus
SELECT COUNT(*) AS people FROM people
"""


def test_the_shell_reads_statements_over_several_lines(here):
    completed = run_vorn("shell", "team", cwd=here, stdin=SCRIPT)
    assert completed.returncode == 1  # some statements failed
    assert matches_golden("shell.out", completed.stdout)
    assert completed.stderr.splitlines() == [
        "error: Query parse error: Expected identifier, got end of query",
        "error: no table or view named 'sprints'; .tables lists them",
        "error: unknown command .bogus; type .help for the commands",
    ]


def test_the_shell_on_a_table_folder(here):
    completed = run_vorn("shell", "team/people", cwd=here, stdin=".tables\n.schema people\nSELECT COUNT(*) AS n FROM people;\n.quit\nSELECT 1;\n")
    assert (completed.returncode, completed.stderr) == (0, "")
    assert completed.stdout.splitlines()[:2] == ["people", "table people (team/people)"]
    assert completed.stdout.splitlines()[-3:] == ["n", "-", "6"]


@pytest.mark.skipif(not sys.platform.startswith("linux"), reason="drives a terminal through a Linux pseudo-terminal")
def test_the_shell_at_a_terminal_prompts_and_keeps_a_history(here):
    pytest.importorskip("readline")
    import pty
    import select

    environment = dict(child_environment(here), TERM="dumb")
    controller, terminal = pty.openpty()
    child = subprocess.Popen(
        [sys.executable, "-m", "vorn", "shell", "team"], cwd=here, stdin=terminal, stdout=terminal, stderr=terminal, env=environment
    )
    os.close(terminal)
    os.write(controller, b"SELECT handle FROM people\r  WHERE role = 'writer';\r.quit\r")
    output = b""
    while child.poll() is None or select.select([controller], [], [], 0.1)[0]:
        if select.select([controller], [], [], 0.5)[0]:
            try:
                output += os.read(controller, 4096)
            except OSError:
                break
    child.wait(timeout=60)
    os.close(controller)
    text = output.decode("utf-8", "replace")
    assert child.returncode == 0
    assert "vorn shell on database 'team' (team)" in text
    assert "vorn> " in text and "  ...> " in text
    assert "fay" in text
    history = (here / "history").read_text()
    assert "SELECT handle FROM people" in history and ".quit" in history
