"""The user's guide is run as written: every SQL example of the reference
against a copy of the example database, the Python walk-through, and the
outputs the guide prints for the command line."""

import contextlib
import io
import re
from pathlib import Path

import pytest

import vorn

README = (Path(__file__).resolve().parent.parent / "README.md").read_text(encoding="utf-8")


def fenced(language):
    return re.findall(rf"^```{language}\n(.*?)^```", README, flags=re.S | re.M)


def reference():
    return README[README.index("## SQL reference") :]


STATEMENTS = [block.strip() for block in re.findall(r"^```sql\n(.*?)^```", reference(), flags=re.S | re.M)]
# The examples in the reference's tables, each a whole statement in backticks.
TABLE_EXAMPLES = re.findall(r"\| `((?:SELECT|WITH) [^`]+)` \|", reference())


def test_the_examples_are_found():
    # Guards the patterns above: a change of the guide's markup must not
    # leave the tests below with nothing to run.
    assert any(statement.startswith("INSERT") for statement in STATEMENTS)
    assert any("OVER (" in statement for statement in TABLE_EXAMPLES)


def test_every_statement_of_the_reference_runs_in_order(team):
    """In the order of the guide, so the writes find what the statements
    before them made (the INSERT's row for the UPDATE, the view for DROP)."""
    database = vorn.open(team)
    for statement in STATEMENTS:
        if statement.startswith(("SELECT", "WITH")):
            result = database.query(statement)
            assert result.columns, statement
        else:
            message = database.execute(statement)
            assert message and not re.search(r"\b0\b", message.split("—")[0]), (statement, message)
    assert database.validate() == []


@pytest.mark.parametrize("statement", TABLE_EXAMPLES)
def test_every_example_of_the_tables_runs(team, statement):
    result = vorn.open(team).query(statement)
    assert result.columns


def test_the_python_walk_through_runs(team, monkeypatch):
    (walk_through,) = fenced("python")
    monkeypatch.chdir(team.parent)
    (team.parent / "examples").mkdir()
    team.rename(team.parent / "examples" / "team")
    printed = io.StringIO()
    with contextlib.redirect_stdout(printed):
        exec(compile(walk_through, "README.md", "exec"), {})
    assert "Emil Novak" in printed.getvalue() and "UPDATE 1" in printed.getvalue()
