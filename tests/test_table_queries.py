"""Queries through a table handle read the rows its cache holds where they
lie, the way the statement's plan chooses: every way gives what the general
path gives over a fresh load of the folder, cold and warm, a column's text
index included."""

import pytest
from hypothesis import HealthCheck, given, settings
from hypothesis import strategies as st

from vorn import _native

SCHEMA = """---
type: schema
table: t
frontmatter:
  a: {type: int}
  b: {type: string}
  c: {type: float}
  d: {type: date}
  tags: {type: "string[]"}
h1: {required: false}
rules: {reject_unknown_frontmatter: false, reject_unknown_sections: false}
---
"""

QUERIES = [
    "SELECT * FROM t WHERE a > 0 ORDER BY b",
    "SELECT a, b FROM t WHERE b != 'x' AND a IS NOT NULL",
    "SELECT DISTINCT b, a FROM t WHERE a >= 1",
    "SELECT DISTINCT b, a + 1 AS e FROM t ORDER BY e",
    "SELECT b, ROW_NUMBER() OVER (PARTITION BY b ORDER BY a DESC) AS n, a FROM t WHERE b LIKE '%x%'",
    "SELECT b, COUNT(*) AS n, SUM(a) AS s, MAX(c) AS m FROM t WHERE c IS NOT NULL GROUP BY b HAVING n > 1",
    "SELECT b, a FROM t WHERE a < 3 ORDER BY a DESC, b LIMIT 3",
    "SELECT b, a * 2 AS e FROM t ORDER BY e LIMIT 2",
    "SELECT d, tags FROM t WHERE tags = 'y' OR d > '2024-01-01' ORDER BY path",
    "SELECT b, AVG(c) AS m FROM t GROUP BY b ORDER BY m DESC LIMIT 1",
    # Text lookups a column's index can answer, or must leave to every row.
    "SELECT b, a FROM t WHERE b = 'x' AND a > 0",
    "SELECT b FROM t WHERE a IS NOT NULL AND b IN ('x', '', '2024-01-02') ORDER BY path",
    "SELECT tags FROM t WHERE tags IN ('x', 'z') OR b = 'yx'",
    "SELECT tags, b FROM t WHERE tags = 'x' AND b IN ('x', 'xy')",
    "SELECT e FROM t WHERE e = '1' AND e IN ('1', 'text')",
    "SELECT a FROM t WHERE a IN ('1', '2') AND d = '2024-01-02'",
    # Mappings, long texts and a column no row has, read from the cells
    # kept beside the rows.
    "SELECT m.k, n FROM t WHERE m.k IS NOT NULL OR n LIKE '%long%' ORDER BY path",
    "SELECT n, COUNT(*) AS c FROM t WHERE m.k != 'v' GROUP BY n",
    "SELECT nothing, a FROM t WHERE nothing IS NULL AND a >= 0 ORDER BY n DESC, a LIMIT 4",
    # Aggregates without GROUP BY: one group of every row that passes, even of none.
    "SELECT COUNT(*) AS n, SUM(a) AS s, MIN(d) AS first, MAX(n) AS m FROM t WHERE c > 0",
    "SELECT b, COUNT(b) AS n FROM t WHERE a > 2 HAVING n > 0",
]

values = st.fixed_dictionaries(
    {},
    optional={
        "a": st.integers(-2, 3),
        "b": st.sampled_from(["x", "xy", "yx", "''", "2024-01-02"]),
        "c": st.sampled_from(["0.5", "-1.5", "2.0", ".nan", "null"]),
        "d": st.sampled_from(["2023-12-31", "2024-01-02"]),
        "tags": st.sampled_from(["[x]", "[x, y]", "[]"]),
        "e": st.sampled_from(["1", "text"]),
        "m": st.sampled_from(["{k: v}", "{k: 1}", "{j: v}", "null"]),
        "n": st.sampled_from(["short", "a long text " * 8, "another long text " * 8]),
    },
)


def write_table(folder, documents):
    folder.mkdir(parents=True, exist_ok=True)
    for old in folder.iterdir():
        old.unlink()
    (folder / "_vorn.md").write_text(SCHEMA, encoding="utf-8")
    for index, fields in enumerate(documents):
        lines = "".join(f"{key}: {value}\n" for key, value in fields.items())
        (folder / f"doc-{index:02d}.md").write_text(f"---\n{lines}---\n", encoding="utf-8")


@settings(max_examples=40, deadline=None, suppress_health_check=[HealthCheck.function_scoped_fixture])
@given(documents=st.lists(values, max_size=12))
@pytest.mark.parametrize("sql", QUERIES)
def test_table_queries_equal_the_general_path(tmp_path, general_path, sql, documents):
    folder = tmp_path / "table"
    write_table(folder, documents)
    table = _native.KernTable(str(folder))
    general_rows, general_columns = general_path.call("execute_query_folder", sql, str(folder))
    expected = [{column: row.get(column) for column in general_columns} for row in general_rows]
    # Cold, warm, and warm again: a column's index is made on its second use.
    for _ in range(3):
        rows, columns = table.query(sql)
        assert columns == general_columns
        assert repr(rows) == repr(expected)
