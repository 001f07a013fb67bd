"""Result rows as text: the display text of each kind of value, the fitted
table (which must read exactly as the native module's own table, so that a
query prints alike over a table folder and a database), and the CSV, JSON,
JSON Lines and Markdown renderers."""

import csv
import datetime
import io
import json

import pytest

from vorn import _native
from vorn.display import display_text
from vorn.formatting import csv_text, fitted_table, json_text, jsonl_text, markdown_text


@pytest.mark.parametrize(
    "value, text",
    [
        (None, ""),
        ("plain", "plain"),
        (True, "true"),
        (-42, "-42"),
        (2**63 - 1, "9223372036854775807"),
        (1.0, "1"),
        (0.5, "0.5"),
        (-0.0, "-0"),
        (0.1 + 0.2, "0.30000000000000004"),
        (1e21, "1000000000000000000000"),
        (1e-7, "0.0000001"),
        (float("nan"), "NaN"),
        (float("-inf"), "-inf"),
        (datetime.date(2024, 3, 7), "2024-03-07"),
        (datetime.date(999, 1, 2), "0999-01-02"),
        (datetime.datetime(2024, 3, 7, 9, 5), "2024-03-07T09:05:00"),
        (["a", "b"], "a, b"),
        ([], ""),
        ({"k": 1, "nested": {"x": [" y"]}}, "{k: 1, nested: {x:  y}}"),
    ],
)
def test_display_text(value, text):
    assert display_text(value) == text


VALUES_SCHEMA = """\
---
type: schema
table: values
frontmatter:
  name: {type: string}
  n: {type: int}
  x: {type: float}
  seen: {type: date}
  tags: {type: "string[]"}
  meta: {type: dict}
h1: {required: false}
---
"""


@pytest.fixture
def values_table(make_table):
    documents = {
        "a.md": '---\nname: "Ünïcödé naïve café with a long tail of words"\nn: 7\nx: 0.1\nseen: 2024-03-07\ntags: [x, y]\nmeta: {k: 1}\n---\n',
        "b.md": '---\nname: "line one\\nline two  "\nn: -12345\nx: 1e21\ntags: []\n---\n',
        "c.md": "---\nname: short\nx: -0.0\nmeta: {deep: {list: [a, b]}}\n---\n",
    }
    return _native.KernTable(str(make_table({"_vorn.md": VALUES_SCHEMA, **documents})))


STATEMENTS = [
    "SELECT path, name, n, x, seen, tags, meta FROM values ORDER BY path",
    "SELECT name, n FROM values ORDER BY n DESC",
    "SELECT x, name FROM values",
    "SELECT name FROM values WHERE n > 1000",
]


@pytest.mark.parametrize("width", [8, 20, 33, 60, 200])
@pytest.mark.parametrize("statement", STATEMENTS)
def test_the_fitted_table_reads_as_the_native_one(values_table, monkeypatch, width, statement):
    monkeypatch.setenv("COLUMNS", str(width))
    native = values_table.execute_sql(statement)
    rows, columns = values_table.query(statement)
    ours = fitted_table(columns, [[row[name] for name in columns] for row in rows], width)
    # The native text pads the last column with spaces; ours does not.
    assert ours == "\n".join(line.rstrip() for line in native.split("\n"))


def test_the_fitted_table_takes_the_width_from_columns(monkeypatch):
    rows = [["x" * 30, "y" * 10]]
    monkeypatch.setenv("COLUMNS", "20")
    assert fitted_table(["a", "b"], rows).split("\n")[2] == "xxxxxxxxxx...  y..."
    monkeypatch.setenv("COLUMNS", "+200")
    assert fitted_table(["a", "b"], rows).split("\n")[2] == "x" * 30 + "  " + "y" * 10


ROWS = [
    ["Ana", 3, 1.5, ["a", "b"], {"k": "v"}, datetime.date(2024, 3, 7), None, True],
    ["B|o\nb", -1, float("nan"), [], {}, datetime.datetime(2024, 3, 7, 9, 5), "x,y", False],
]
COLUMNS = ["name", "n", "x", "tags", "meta", "when", "note", "ok"]


def test_csv_cells_are_display_texts():
    text = csv_text(COLUMNS, ROWS)
    assert list(csv.reader(io.StringIO(text))) == [
        COLUMNS,
        ["Ana", "3", "1.5", "a, b", "{k: v}", "2024-03-07", "", "true"],
        ["B|o\nb", "-1", "NaN", "", "{}", "2024-03-07T09:05:00", "x,y", "false"],
    ]


@pytest.mark.parametrize("cell", ["a\rb", "ends\r", "\r\n", "lf\nand\rcr"])
def test_a_carriage_return_in_a_cell_keeps_its_row_whole(cell):
    """Readers end a line at a lone carriage return too."""
    text = csv_text(["c", "d"], [[cell, "x"], ["y", "z"]])
    assert list(csv.reader(io.StringIO(text, newline=""))) == [["c", "d"], [cell, "x"], ["y", "z"]]
    assert markdown_text(["c"], [[cell]]).count("\n") == 2 and "\r" not in markdown_text(["c"], [[cell]])


def test_json_keeps_structure_and_stays_valid():
    expected = [
        {"name": "Ana", "n": 3, "x": 1.5, "tags": ["a", "b"], "meta": {"k": "v"}, "when": "2024-03-07", "note": None, "ok": True},
        {"name": "B|o\nb", "n": -1, "x": None, "tags": [], "meta": {}, "when": "2024-03-07T09:05:00", "note": "x,y", "ok": False},
    ]
    assert json.loads(json_text(COLUMNS, ROWS)) == expected
    lines = jsonl_text(COLUMNS, ROWS).split("\n")
    assert [json.loads(line) for line in lines] == expected
    assert list(json.loads(lines[0])) == COLUMNS  # keys in column order
    assert json_text(COLUMNS, []) == "[]" and jsonl_text(COLUMNS, []) == ""


def test_markdown_escapes_pipes_and_line_breaks_and_aligns_numbers():
    assert markdown_text(["name", "n"], [["Ana", 3], ["B|o\nb", -1]]).split("\n") == [
        "| name      | n   |",
        "| --------- | --: |",
        "| Ana       |   3 |",
        "| B\\|o<br>b |  -1 |",
    ]
    assert markdown_text(["only"], []) == "| only |\n| ---- |"


def test_control_characters_cannot_drive_a_terminal_from_json_or_markdown():
    text = "\x1b]0;title\x07 \x7f\x9b2J é"
    for rendered in (json_text(["v"], [[text]]), jsonl_text(["v"], [[text]])):
        assert not any(character in rendered for character in "\x1b\x07\x7f\x9b") and "é" in rendered
        assert json.loads(rendered) in ([{"v": text}], {"v": text})
    assert markdown_text(["v"], [[text]]).split("\n")[2] == "| \\x1b]0;title\\x07 \\x7f\\x9b2J é |"


def test_markdown_pads_no_row_to_one_long_value():
    long = "x" * 1000
    lines = markdown_text(["v"], [["a"], [long], ["b"]]).split("\n")
    assert lines == ["| v   |", "| --- |", "| a   |", f"| {long} |", "| b   |"]
