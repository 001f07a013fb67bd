"""The SELECT pipeline over rows passed from Python: column lists, WHERE,
grouping and aggregates, window functions, DISTINCT, ORDER BY, LIMIT, derived
tables and the module functions' own errors."""

import datetime
import functools
import gc

import pytest
from hypothesis import example, given, settings
from hypothesis import strategies as st

from vorn import _native

from general_path import Name, fast_paths_only

TASKS = [
    {"title": "a", "owner": "ann", "points": 10, "status": "open", "d": "2024-01-03"},
    {"title": "b", "owner": "bob", "points": 5, "status": "done", "d": "2024-01-01"},
    {"title": "c", "owner": "ann", "points": 10, "d": "2024-01-02"},
    {"title": "d", "owner": "cat", "points": None, "status": "open", "d": "2024-01-05"},
    {"title": "e", "owner": "bob", "points": 1, "status": "open", "d": "2024-01-04"},
]


def run(sql, rows=TASKS):
    return _native.execute_query_rows(sql, rows)


def column(sql, name, rows=TASKS):
    return [row[name] for row in run(sql, rows)[0]]


def test_star_lists_every_key_of_every_row_even_filtered_ones():
    rows = [{"a": 1}, {"b": 2}, {"a": 3, "c": 4}]
    result, columns = run("SELECT * FROM t WHERE a > 1", rows)
    assert columns == ["a", "b", "c"]
    assert result == [{"a": 3, "b": None, "c": 4}]


def test_named_items_give_exactly_the_result_columns():
    result, columns = run("SELECT title, points * 2 AS double, -points, 'x', missing FROM t WHERE title = 'a'")
    assert columns == ["title", "double", "-points", "'x'", "missing"]
    assert result == [{"title": "a", "double": 20, "-points": -10, "'x'": "x", "missing": None}]


@pytest.mark.parametrize(
    "sql, message",
    [
        ("SELECT a, a FROM t", "duplicate output column 'a'"),
        ("SELECT a AS b, b FROM t", "duplicate output column 'b'"),
        ("SELECT COUNT(*), COUNT(*) FROM t", "duplicate output column 'COUNT(*)'"),
        ("SELECT * FROM t GROUP BY a", "SELECT * with GROUP BY is not supported"),
    ],
)
def test_malformed_projections_fail_even_without_rows(sql, message):
    with pytest.raises(RuntimeError) as error:
        run(sql, [])
    if message.startswith("duplicate"):
        message += " \u2014 give each projection a unique name with AS"
    assert str(error.value) == "Query execution error: " + message


def test_order_by_unselected_column_alias_and_expression():
    assert column("SELECT title FROM t ORDER BY d", "title") == ["b", "c", "a", "e", "d"]
    assert column("SELECT title, points * -1 AS p FROM t ORDER BY p", "title") == ["a", "c", "b", "e", "d"]
    assert column("SELECT title FROM t ORDER BY points * -1 DESC, title DESC", "title") == ["d", "e", "b", "c", "a"]


def test_nulls_sort_last_ascending_first_descending_and_ties_keep_input_order():
    assert column("SELECT title FROM t ORDER BY points", "title") == ["e", "b", "a", "c", "d"]
    assert column("SELECT title FROM t ORDER BY points DESC", "title") == ["d", "a", "c", "b", "e"]
    assert column("SELECT title FROM t ORDER BY status DESC, points", "title") == ["c", "e", "a", "d", "b"]


def test_order_by_mixed_kinds_compares_numbers_numerically_and_others_as_text():
    rows = [{"k": v, "i": i} for i, v in enumerate([10, "9", 2.5, True, "2024-01-01", None, 3])]
    # Int against Float numerically; "9" against numbers as text.
    assert column("SELECT i FROM t WHERE i IN (0, 2, 6) ORDER BY k", "i", rows) == [2, 6, 0]


def test_distinct_keeps_first_row_per_kind_and_content():
    rows = [{"a": 1, "n": 1}, {"a": "1", "n": 2}, {"a": 1.0, "n": 3}, {"a": 1, "n": 4}, {"n": 5}, {"a": None, "n": 6}]
    assert column("SELECT DISTINCT a FROM t", "a", rows) == [1, "1", 1.0, None]
    result, columns = run("SELECT DISTINCT * FROM t", [{"a": 1}, {"a": 1}, {"a": 1, "b": None}, {"b": 2}])
    assert columns == ["a", "b"]
    assert result == [{"a": 1, "b": None}, {"a": None, "b": 2}]
    assert column("SELECT DISTINCT points * 0 AS z FROM t ORDER BY z", "z") == [0, None]


def test_distinct_texts_and_built_rows_share_one_key():
    # Plain texts are told apart as they lie in the dict, date texts and
    # other values through the built row: a repeat is a repeat either way.
    day = "2024-01-02"
    rows = [
        {"a": "x", "b": "y", "n": 1},
        {"a": day, "b": "y", "n": 2},
        {"a": "x", "b": "y", "n": 3},
        {"a": day, "b": "y", "n": 4},
        {"a": "x", "b": None, "n": 5},
        {"a": "x", "n": 6},
        {"a": "x", "b": ["y"], "n": 7},
        {"a": "x", "b": "y\x00", "n": 8},
        {"a": "x", "b": Name("y"), "n": 9},
    ]
    result, _ = run("SELECT DISTINCT a, b FROM t", rows)
    assert result == [
        {"a": "x", "b": "y"},
        {"a": datetime.date(2024, 1, 2), "b": "y"},
        {"a": "x", "b": None},
        {"a": "x", "b": ["y"]},
        {"a": "x", "b": "y\x00"},
    ]
    assert run("SELECT DISTINCT a FROM t WHERE n > 2", rows)[0] == [{"a": "x"}, {"a": datetime.date(2024, 1, 2)}]


@pytest.mark.parametrize(
    "sql, expected",
    [
        ("SELECT DISTINCT o FROM t WHERE p > 5", [{"o": "x"}]),
        ("SELECT DISTINCT o FROM t HAVING p > 5", [{"o": "x"}]),
        ("SELECT DISTINCT o, RANK() OVER (ORDER BY p DESC) AS r FROM t",
         [{"o": "x", "r": 2}, {"o": "x", "r": 1}, {"o": "y", "r": 3}]),
        ("SELECT DISTINCT o, p * 0 AS z FROM t ORDER BY o DESC", [{"o": "y", "z": 0}, {"o": "x", "z": 0}]),
        ("SELECT DISTINCT o FROM (SELECT o FROM t WHERE p > 5)", [{"o": "x"}]),
    ],
)
def test_distinct_sees_rows_as_the_stages_before_it_leave_them(sql, expected):
    rows = [{"o": "x", "p": 1}, {"o": "x", "p": 9}, {"o": "y", "p": 0}]
    assert run(sql, rows)[0] == expected


def test_limit_applies_after_order_and_distinct():
    result, columns = run("SELECT title FROM t LIMIT 0")
    assert (result, columns) == ([], ["title"])
    assert column("SELECT DISTINCT owner FROM t ORDER BY owner DESC LIMIT 2", "owner") == ["cat", "bob"]
    assert len(run("SELECT title FROM t LIMIT 99")[0]) == 5


def test_derived_table_runs_inner_query_first():
    result, columns = run("SELECT x FROM (SELECT title AS x, points FROM t WHERE points > 4) ORDER BY x DESC")
    assert columns == ["x"]
    assert result == [{"x": "c"}, {"x": "b"}, {"x": "a"}]


def test_having_without_grouping_filters_like_where():
    assert column("SELECT title FROM t HAVING points > 5", "title") == ["a", "c"]


def test_projection_evaluates_items_in_order_on_the_row():
    # A later item sees the value an earlier alias stored under a column name.
    result, _ = run("SELECT points + 1 AS points, points * 10 AS tenfold FROM t WHERE title = 'b'")
    assert result == [{"points": 6, "tenfold": 60}]


# ---- grouping and aggregates ------------------------------------------------


def test_group_by_in_order_of_first_appearance_with_missing_as_null():
    result, columns = run("SELECT status, COUNT(*) FROM t GROUP BY status")
    assert columns == ["status", "COUNT(*)"]
    assert result == [
        {"status": "open", "COUNT(*)": 3},
        {"status": "done", "COUNT(*)": 1},
        {"status": None, "COUNT(*)": 1},
    ]


def test_group_key_is_display_text():
    rows = [{"k": 1, "n": 1}, {"k": 1.0, "n": 2}, {"k": "1", "n": 3}, {"k": "", "n": 4}, {"n": 5}, {"k": None, "n": 6}]
    result, _ = run("SELECT k, SUM(n) AS total FROM t GROUP BY k", rows)
    assert result == [{"k": 1, "total": 6.0}, {"k": "", "total": 15.0}]


@pytest.mark.parametrize(
    "sql, rows, expected",
    [
        ("SELECT COUNT(*) FROM t", [], [{"COUNT(*)": 0}]),
        ("SELECT SUM(points) FROM t", [], [{"SUM(points)": None}]),
        ("SELECT COUNT(*) FROM t GROUP BY owner", [], []),
        ("SELECT SUM(p) AS s FROM t", [{"p": 1}, {"p": 2}, {"p": 3}], [{"s": 6.0}]),
        ("SELECT SUM(p) AS s FROM t", [{"p": "1"}, {"p": "2"}], [{"s": None}]),
        ("SELECT AVG(p) AS s FROM t", [{"p": 1}, {"p": 2}, {"p": None}], [{"s": 1.5}]),
        ("SELECT AVG(p) AS s FROM t", [{"p": 1}, {"p": 2.5}, {"p": "9"}], [{"s": 1.75}]),
        ("SELECT COUNT(tags) AS n FROM t", [{"tags": ["a"]}, {"tags": None}, {}, {"tags": []}], [{"n": 2}]),
        ("SELECT COUNT(p * 1) AS n FROM t", [{"p": 1}, {"p": "x"}, {}], [{"n": 1}]),
        ("SELECT SUM(a * b) AS s FROM t", [{"a": 2, "b": 3}, {"a": 4, "b": 0.5}], [{"s": 8.0}]),
        (
            "SELECT MIN(d), MAX(d) FROM t",
            [{"d": "2024-03-01"}, {"d": "2023-12-31"}, {"d": None}, {"d": "2024-01-15"}],
            [{"MIN(d)": datetime.date(2023, 12, 31), "MAX(d)": datetime.date(2024, 3, 1)}],
        ),
        # The earliest of equal values is kept; mixed kinds compare as text.
        ("SELECT MIN(x), MAX(x) FROM t", [{"x": 1}, {"x": 1.0}, {"x": "10"}], [{"MIN(x)": 1, "MAX(x)": "10"}]),
        # Nothing replaces the first value across an incomparable pair.
        ("SELECT MAX(x) AS m FROM t", [{"x": 5}, {"x": float("nan")}, {"x": 4}], [{"m": 5}]),
    ],
)
def test_aggregates(sql, rows, expected):
    assert run(sql, rows)[0] == expected


def test_ungrouped_columns_and_plain_expressions_take_the_first_row():
    result, _ = run("SELECT owner, title, points * 2, SUM(points) * 2 AS double FROM t GROUP BY owner")
    assert result == [
        {"owner": "ann", "title": "a", "points * 2": 20, "double": 40.0},
        {"owner": "bob", "title": "b", "points * 2": 10, "double": 12.0},
        {"owner": "cat", "title": "d", "points * 2": None, "double": None},
    ]


def test_having_reads_aggregates_by_their_name_or_alias():
    assert column("SELECT owner, COUNT(*) FROM t GROUP BY owner HAVING COUNT(*) > 1", "owner") == ["ann", "bob"]
    assert column("SELECT owner, COUNT(*) AS n FROM t GROUP BY owner HAVING COUNT(*) > 1", "owner") == []
    assert column("SELECT owner, COUNT(*) AS n FROM t GROUP BY owner HAVING n > 1", "owner") == ["ann", "bob"]
    assert column("SELECT owner, SUM(points) FROM t GROUP BY owner ORDER BY SUM(points)", "owner") == [
        "bob",
        "ann",
        "cat",
    ]


@pytest.mark.parametrize(
    "order, expected",
    [("ORDER BY double", ["bob", "ann", "cat"]), ("ORDER BY double DESC", ["cat", "ann", "bob"])],
)
def test_order_by_the_alias_of_an_aggregate_expression_sorts_by_its_value(order, expected):
    sql = f"SELECT owner, SUM(points) * 2 AS double FROM t GROUP BY owner {order}"
    assert column(sql, "owner") == expected


def test_literals_beside_aggregates_keep_their_value_over_no_rows():
    result, _ = run("SELECT COUNT(*) + 1 AS n, 2 * COUNT(points) AS c, SUM(points) + 1 AS s FROM t WHERE title = 'z'")
    assert result == [{"n": 1, "c": 0, "s": None}]


def test_aggregate_without_group_by_over_filtered_rows():
    result, _ = run("SELECT COUNT(*) AS n, MAX(points) AS top, -MIN(points) AS low FROM t WHERE status = 'open'")
    assert result == [{"n": 3, "top": 10, "low": -1}]


def test_group_by_several_and_dotted_columns():
    rows = [
        {"m": {"team": "x"}, "k": 1},
        {"m": {"team": "y"}, "k": 1},
        {"m": {"team": "x"}, "k": 1},
        {"m": {"team": "x"}, "k": 2},
    ]
    result, _ = run("SELECT m.team, k, COUNT(*) AS n FROM t GROUP BY m.team, k", rows)
    assert result == [{"m.team": "x", "k": 1, "n": 2}, {"m.team": "y", "k": 1, "n": 1}, {"m.team": "x", "k": 2, "n": 1}]


# ---- window functions -------------------------------------------------------


def test_row_number_rank_and_dense_rank():
    rows = [{"t": "x", "p": 10}, {"t": "y", "p": 5}, {"t": "z", "p": 10}]
    result, columns = run(
        "SELECT t, ROW_NUMBER() OVER (ORDER BY p DESC) AS rn, RANK() OVER (ORDER BY p DESC) AS r, "
        "DENSE_RANK() OVER (ORDER BY p DESC) AS dr, RANK() OVER () AS flat FROM t",
        rows,
    )
    assert columns == ["t", "rn", "r", "dr", "flat"]
    assert result == [
        {"t": "x", "rn": 1, "r": 1, "dr": 1, "flat": 1},
        {"t": "y", "rn": 3, "r": 3, "dr": 2, "flat": 1},
        {"t": "z", "rn": 2, "r": 1, "dr": 1, "flat": 1},
    ]


def test_rank_ties_need_equal_values_of_the_same_kind():
    rows = [{"p": 1}, {"p": 1.0}, {"p": 1}]
    assert column("SELECT RANK() OVER (ORDER BY p) AS r FROM t", "r", rows) == [1, 2, 3]


def test_lag_and_lead():
    rows = [{"d": f"2024-01-0{i}", "p": i * 10, "o": "ab"[i % 2]} for i in range(1, 6)]
    sql = (
        "SELECT LAG(p) OVER (ORDER BY d) AS prev, LEAD(p, 2) OVER (ORDER BY d) AS next2, "
        "LAG(p, 1, 0) OVER (ORDER BY d) AS prev0, LAG(p) OVER (PARTITION BY o ORDER BY d) AS prev_o, "
        "LEAD(p, -1) OVER (ORDER BY d) AS back, LAG() OVER (ORDER BY d) AS nothing FROM t"
    )
    result, _ = run(sql, rows)
    assert [r["prev"] for r in result] == [None, 10, 20, 30, 40]
    assert [r["next2"] for r in result] == [30, 40, 50, None, None]
    assert [r["prev0"] for r in result] == [None, 10, 20, 30, 40]
    assert [r["prev_o"] for r in result] == [None, None, 10, 20, 30]
    assert [r["back"] for r in result] == [None, 10, 20, 30, 40]
    assert [r["nothing"] for r in result] == [None] * 5


def test_window_aggregates_cover_the_whole_partition():
    result, columns = run(
        "SELECT title, SUM(points) OVER (PARTITION BY owner ORDER BY d) AS s, COUNT(*) OVER (), "
        "MAX(d) OVER (PARTITION BY owner) AS last FROM t"
    )
    assert columns == ["title", "s", "COUNT()", "last"]
    assert [r["s"] for r in result] == [20.0, 6.0, 20.0, None, 6.0]
    assert [r["COUNT()"] for r in result] == [5] * 5
    assert result[1]["last"] == datetime.date(2024, 1, 4)


def test_missing_partition_column_shares_the_empty_text_partition():
    rows = [{"k": ""}, {}, {"k": "x"}, {"k": None}]
    assert column("SELECT COUNT(*) OVER (PARTITION BY k) AS n FROM t", "n", rows) == [3, 3, 1, 3]


def test_windows_over_groups_and_earlier_windows():
    result, _ = run(
        "SELECT owner, COUNT(*) AS n, RANK() OVER (ORDER BY n DESC) AS r, "
        "ROW_NUMBER() OVER (ORDER BY r, owner DESC) AS rn FROM t GROUP BY owner"
    )
    assert result == [
        {"owner": "ann", "n": 2, "r": 1, "rn": 2},
        {"owner": "bob", "n": 2, "r": 1, "rn": 1},
        {"owner": "cat", "n": 1, "r": 3, "rn": 3},
    ]


def test_window_nested_in_an_expression_is_null_and_result_order_is_kept():
    result, _ = run("SELECT title, ROW_NUMBER() OVER (ORDER BY points DESC) + 1 AS x FROM t")
    assert [r["title"] for r in result] == ["a", "b", "c", "d", "e"]
    assert [r["x"] for r in result] == [None] * 5


# ---- the module functions ---------------------------------------------------


def test_signatures_and_docstrings():
    assert _native.execute_query_rows.__text_signature__ == "(sql, rows)"
    assert _native.execute_query_rows.__doc__ == "Execute a SQL SELECT on in-memory rows. Returns (rows, columns)."
    assert _native.execute_query_folder.__text_signature__ == "(sql, folder)"
    assert _native.execute_query_folder.__doc__ == "Execute a SQL query against a folder on disk."


@pytest.mark.parametrize(
    "sql, rows, error, message",
    [
        ("INSERT INTO t (a) VALUES (1)", [], ValueError, "Only SELECT queries supported"),
        ("SELECT a FROM t", [{"a": 1}, "x"], ValueError, "Rows must be list of dicts"),
        ("SELECT a FROM t", ({"a": 1},), TypeError, None),
        ("SELECT FROM", [], RuntimeError, "Query parse error: "),
        (b"SELECT a FROM t", [], TypeError, None),
        # Keys must be text even in columns the query never reads.
        ("SELECT a FROM t", [{"a": 1, 2: "b"}], TypeError, None),
    ],
)
def test_execute_query_rows_errors(sql, rows, error, message):
    with pytest.raises(error) as raised:
        _native.execute_query_rows(sql, rows)
    if message is not None:
        assert str(raised.value).startswith(message)


def test_execute_query_rows_by_keyword_and_input_conversion():
    rows = [{"d": "2024-05-01", "t": "2024-05-01T10:30:00.250", "o": datetime.date(2024, 5, 1), "big": 2**70}]
    result, _ = _native.execute_query_rows(rows=rows, sql="SELECT * FROM t WHERE d = o")
    assert result == [
        {"d": datetime.date(2024, 5, 1), "t": datetime.datetime(2024, 5, 1, 10, 30), "o": "2024-05-01", "big": 2.0**70}
    ]


@pytest.mark.parametrize("count", [3, 600])
@pytest.mark.parametrize("enabled", [True, False])
@pytest.mark.parametrize(
    "sql",
    [
        "SELECT a FROM t WHERE a >= 0",
        "SELECT a, ROW_NUMBER() OVER (ORDER BY a) AS n FROM t",
        "SELECT a FROM t ORDER BY a DESC",
        "SELECT a, b FROM t WHERE b = 'x' LIMIT 1",
    ],
)
def test_the_collector_is_left_as_it_was(sql, enabled, count):
    # Large results are built with the cyclic collector paused; small ones
    # are not worth it. Either way, and after a failure, its state is kept.
    rows = [{"a": index, "b": "x"} for index in range(count)]
    was = gc.isenabled()
    try:
        (gc.enable if enabled else gc.disable)()
        result, _ = _native.execute_query_rows(sql, rows)
        assert len(result) in (1, count)
        assert gc.isenabled() == enabled
        with pytest.raises(ValueError):
            _native.execute_query_rows(sql, rows + [1])
        assert gc.isenabled() == enabled
    finally:
        (gc.enable if was else gc.disable)()


def test_values_whose_conversion_runs_python_code_still_convert():
    class Shouty:
        def __str__(self):
            return "LOUD"

    rows = [{"a": Shouty(), "b": [1, None, "x"], "unused": Shouty()}]
    result, _ = _native.execute_query_rows("SELECT a, b FROM t", rows)
    assert result == [{"a": "LOUD", "b": ["1", "None", "x"]}]


@fast_paths_only
@pytest.mark.parametrize(
    "sql",
    [
        "SELECT a, b, ROW_NUMBER() OVER (ORDER BY c) AS n FROM t",
        "SELECT a, b FROM t ORDER BY c LIMIT 2",
        "SELECT DISTINCT a, b FROM t",
        "SELECT a, COUNT(*) AS n FROM t GROUP BY a",
        "SELECT a, b FROM t WHERE c >= 0",
    ],
)
def test_conversion_code_that_empties_the_rows_leaves_a_sound_result(sql):
    # Converting the first row's `a` runs code that empties every row and
    # the list. Rows are read as they stand when each is read or built, but
    # nothing read earlier may vanish from under the engine.
    class Editor:
        def __str__(self):
            for row in rows:
                row.clear()
            rows.clear()
            return "edited"

    rows = [{"a": Editor(), "b": "".join(["long text "] * 5), "c": 0}]
    rows += [{"a": f"x{i}", "b": "".join(["other text "] * 5), "c": i} for i in range(1, 4)]
    result, columns = _native.execute_query_rows(sql, rows)
    assert rows == []
    assert all(list(row) == columns for row in result)
    assert any("edited" in row.values() for row in result) or "COUNT" in sql


@fast_paths_only
def test_only_read_columns_are_converted():
    class Broken:
        def __str__(self):
            raise KeyError("nope")

    # A column the query never reads is never converted...
    result, _ = _native.execute_query_rows("SELECT a FROM t", [{"a": 1, "b": Broken()}])
    assert result == [{"a": 1}]
    # ...while one it reads fails as its conversion does.
    with pytest.raises(KeyError):
        _native.execute_query_rows("SELECT a FROM t WHERE b IS NULL", [{"a": 1, "b": Broken()}])
    with pytest.raises(KeyError):
        _native.execute_query_rows("SELECT * FROM t", [{"a": 1, "b": Broken()}])


@fast_paths_only
def test_rows_failing_where_convert_only_what_judged_them():
    # A row the WHERE clause drops never has its other columns converted, and
    # a failed conjunct leaves the columns of later ones unread.
    class Broken:
        def __str__(self):
            raise KeyError("nope")

    rows = [{"a": 1, "b": "\udc80", "c": Broken()}, {"a": 2, "b": "x", "c": 5}]
    result, _ = _native.execute_query_rows("SELECT b FROM t WHERE a = 2 AND c > 1", rows)
    assert result == [{"b": "x"}]
    # A kept row still fails as its conversion does.
    with pytest.raises(UnicodeEncodeError):
        _native.execute_query_rows("SELECT b FROM t WHERE a = 1", rows)
    with pytest.raises(KeyError):
        _native.execute_query_rows("SELECT b FROM t WHERE a = 1 AND c IS NOT NULL", [{"a": 1, "b": "y", "c": Broken()}])


def test_conjuncts_sharing_a_column_judge_it_once():
    calls = []

    class Counted:
        def __str__(self):
            calls.append(1)
            return "v"

    result, _ = _native.execute_query_rows(
        "SELECT a, b FROM t WHERE b = 'v' AND a > 0 AND b LIKE 'v'", [{"a": 1, "b": Counted()}]
    )
    assert result == [{"a": 1, "b": "v"}]
    assert len(calls) == 1


class Stranger(str):
    # Never equal to anything: a dict lookup of its text never finds it.
    def __hash__(self):
        return 1

    def __eq__(self, other):
        return False


# Two keys with one text that Python holds unequal: a lookup finds the one
# equal to the column's name, where converting the whole dict would keep the
# later one.
@fast_paths_only
@pytest.mark.parametrize(
    "where, expected",
    [
        ("", [{"a": 1, "b": "x"}, {"a": 2, "b": "y"}, {"a": None, "b": "z"}]),
        (" WHERE a = 2", [{"a": 2, "b": "y"}]),
        (" WHERE a IS NULL", [{"a": None, "b": "z"}]),
    ],
)
def test_named_columns_are_found_as_a_dict_lookup_finds_them(where, expected):
    rows = [{"a": 1, Stranger("a"): 2, "b": "x"}, {Name("a"): 2, "b": "y"}, {Stranger("a"): 3, "b": "z"}]
    result, _ = _native.execute_query_rows("SELECT a, b FROM t" + where, rows)
    assert result == expected


@fast_paths_only
def test_keys_of_columns_never_read_are_not_decoded():
    rows = [{"a": 1, "\udc80": 2}]
    assert _native.execute_query_rows("SELECT a FROM t", rows)[0] == [{"a": 1}]
    with pytest.raises(UnicodeEncodeError):
        _native.execute_query_rows("SELECT * FROM t", rows)


DOC = "---\nowner: {owner}\npoints: {points}\n---\n# {title}\n\n## Notes\n{notes}\n"
SCHEMA = (
    "---\ntype: schema\ntable: tasks\nfrontmatter:\n  owner: {type: string}\n  points: {type: int}\n"
    "sections:\n  Notes: {type: text}\n---\n"
)


def test_execute_query_folder_runs_over_valid_rows(make_table):
    folder = make_table(
        {
            "_vorn.md": SCHEMA,
            "a.md": DOC.format(owner="ann", points=3, title="A", notes="first"),
            "b.md": DOC.format(owner="bob", points=5, title="B", notes="second"),
            "c.md": DOC.format(owner="ann", points=4, title="C", notes="third"),
            "bad.md": "---\nowner: [1\n---\n# Bad\n",
        }
    )
    result, columns = _native.execute_query_folder(
        "SELECT owner, SUM(points) AS total FROM tasks GROUP BY owner ORDER BY total DESC", str(folder)
    )
    assert columns == ["owner", "total"]
    assert result == [{"owner": "ann", "total": 7.0}, {"owner": "bob", "total": 5.0}]
    result, _ = _native.execute_query_folder(folder=str(folder), sql="SELECT path, Notes FROM tasks WHERE Notes LIKE 'sec%'")
    assert result == [{"path": "b.md", "Notes": "second"}]


def test_execute_query_folder_loads_before_checking_the_statement(make_table):
    empty = make_table({"a.md": "# A\n"}, name="no_schema")
    with pytest.raises(FileNotFoundError, match="^Schema not found: "):
        _native.execute_query_folder("DELETE FROM t", str(empty))
    folder = make_table({"_vorn.md": SCHEMA})
    with pytest.raises(ValueError, match="^Only SELECT queries supported in execute_query$"):
        _native.execute_query_folder("DELETE FROM t", str(folder))
    with pytest.raises(TypeError):
        _native.execute_query_folder("SELECT * FROM t", folder)


# ---- ORDER BY keys computed once equal comparison at every step -------------

numbers = st.one_of(st.integers(-1000, 1000), st.floats(-1e6, 1e6, allow_nan=False), st.none())
texts = st.one_of(st.text(st.characters(blacklist_categories=("Cs",)), max_size=4), st.none())
dates = st.one_of(st.dates(datetime.date(1990, 1, 1), datetime.date(2030, 1, 1)).map(str), st.none())
MISSING = object()


def reference_compare(left, right):
    """The ORDER BY comparison: None after everything, text by UTF-8 bytes."""
    if left is None or right is None:
        return (left is None) - (right is None)
    if isinstance(left, str):
        left, right = left.encode(), right.encode()
    return (left > right) - (left < right)


@settings(max_examples=150, deadline=None)
@given(
    rows=st.lists(
        st.fixed_dictionaries({}, optional={"n": numbers, "s": texts, "d": dates}),
        max_size=40,
    ),
    order=st.lists(st.tuples(st.sampled_from(["n", "s", "d"]), st.booleans()), min_size=1, max_size=3),
    limit=st.one_of(st.none(), st.integers(0, 45)),
)
def test_sorting_by_precomputed_keys_equals_comparing_at_every_step(rows, order, limit):
    for index, row in enumerate(rows):
        row["id"] = index
    clause = ", ".join(f"{name} {'DESC' if descending else 'ASC'}" for name, descending in order)
    suffix = "" if limit is None else f" LIMIT {limit}"
    result, _ = _native.execute_query_rows(f"SELECT id FROM t ORDER BY {clause}{suffix}", rows)

    def compare(left, right):
        for name, descending in order:
            outcome = reference_compare(left.get(name), right.get(name))
            if outcome:
                return -outcome if descending else outcome
        return 0

    expected = sorted(rows, key=functools.cmp_to_key(compare))[:limit]
    assert [row["id"] for row in result] == [row["id"] for row in expected]


anything = st.one_of(numbers, texts, st.just(float("nan")), st.booleans(), dates, st.lists(st.sampled_from("ab")))


@settings(max_examples=150, deadline=None)
@given(
    values=st.lists(anything, max_size=40),
    descending=st.booleans(),
    limit=st.integers(0, 45),
)
def test_limit_keeps_the_first_rows_of_the_full_order_whatever_the_kinds(values, descending, limit):
    # Mixed kinds and NaN make the value ordering inconsistent; whatever the
    # sort then does, LIMIT must keep exactly the head of the full result.
    rows = [{"id": index, "x": value} for index, value in enumerate(values)]
    direction = "DESC" if descending else "ASC"
    full, _ = _native.execute_query_rows(f"SELECT id FROM t ORDER BY x {direction}, id", rows)
    head, _ = _native.execute_query_rows(f"SELECT id FROM t ORDER BY x {direction}, id LIMIT {limit}", rows)
    assert head == full[:limit]


@settings(max_examples=150, deadline=None)
@given(
    rows=st.lists(
        st.fixed_dictionaries({"g": st.sampled_from("ab"), "k": st.one_of(st.integers(-3, 3), st.none())}),
        max_size=30,
    ),
    descending=st.booleans(),
)
def test_window_order_by_integer_keys_ranks_ties_and_keeps_input_order(rows, descending):
    for index, row in enumerate(rows):
        row["id"] = index
    direction = "DESC" if descending else "ASC"
    result, _ = _native.execute_query_rows(
        f"SELECT id, ROW_NUMBER() OVER (PARTITION BY g ORDER BY k {direction}) AS n, "
        f"RANK() OVER (PARTITION BY g ORDER BY k {direction}) AS r FROM t",
        rows,
    )

    def compare(left, right):
        outcome = reference_compare(left["k"], right["k"])
        return -outcome if descending else outcome

    expected = {}
    for group in "ab":
        members = sorted((row for row in rows if row["g"] == group), key=functools.cmp_to_key(compare))
        for place, row in enumerate(members):
            tied = place > 0 and members[place - 1]["k"] == row["k"]
            rank = expected[members[place - 1]["id"]][1] if tied else place + 1
            expected[row["id"]] = (place + 1, rank)
    assert {row["id"]: (row["n"], row["r"]) for row in result} == expected


# ---- grouping while reading equals grouping the built rows ------------------

cells = st.one_of(
    st.integers(-3, 3),
    st.sampled_from([0.5, -1.5, 2.0, float("nan")]),
    st.none(),
    st.booleans(),
    st.sampled_from(["a", "B", "", "5", "2024-01-02", "2024-01-02T10:00:00", "2024-1-2"]),
    # An equal text in an object of its own.
    st.sampled_from(["a", "2024-01-02"]).map(lambda text: "".join(list(text))),
    st.lists(st.sampled_from("ab"), max_size=2),
)


@settings(max_examples=200, deadline=None)
@given(
    rows=st.lists(st.fixed_dictionaries({}, optional={"g": cells, "h": cells, "v": cells}), max_size=25),
    # The columns selected and the GROUP BY clause; without one, every row
    # is of one group, which exists even when no row passes.
    grouping=st.sampled_from(
        [("g, ", " GROUP BY g"), ("g, h, ", " GROUP BY g, h"), ("h, g, ", " GROUP BY h, g"), ("", ""), ("g, ", "")]
    ),
    tail=st.sampled_from(["", " HAVING n > 1", " ORDER BY n DESC, g LIMIT 2", " HAVING s > 0 ORDER BY lo"]),
    where=st.sampled_from(["", " WHERE v IS NOT NULL", " WHERE h = 'a' OR v > 0"]),
)
# A later group met again through the same str object.
@example(rows=[{"g": "a", "v": 1}, {"g": "B", "v": 2}, {"g": "B", "v": 3}], grouping=("g, ", " GROUP BY g"), tail="",
         where="")
@example(rows=[{"g": "a", "v": 1}], grouping=("g, ", ""), tail="", where=" WHERE v IS NULL")
def test_grouping_while_reading_equals_grouping_built_rows(general_path, rows, grouping, tail, where):
    # Rows are folded into their groups as they are read; the general path
    # groups the whole rows.
    keys, group_by = grouping
    items = f"{keys}COUNT(*) AS n, COUNT(v) AS c, SUM(v) AS s, AVG(v) AS a, MIN(v) AS lo, MAX(v) AS hi"
    sql = f"SELECT {items} FROM t{where}{group_by}{tail}"
    folded, columns = _native.execute_query_rows(sql, rows)
    built, built_columns = general_path.execute_query_rows(sql, rows)
    assert columns == built_columns
    assert repr(folded) == repr(built)  # repr: NaN equals itself there
    assert all(list(row) == columns for row in folded)


# ---- rows built straight from the dicts equal rows built by the pipeline ----

passed_cells = st.one_of(
    st.integers(-(2**70), 2**70),
    st.sampled_from([0.5, -0.0, float("nan"), float("inf")]),
    st.none(),
    st.booleans(),
    st.sampled_from(["a", "", "5 apples", "2024-01-02", "2024-01-02T10:00:00", "zz"]),
    st.builds(Name, st.sampled_from(["a", "2024-01-02"])),
    st.lists(st.sampled_from("ab"), max_size=2),
    st.dictionaries(st.sampled_from("xy"), st.integers(0, 3), max_size=2),
)


def assert_same_result_rows(direct, built, rows):
    """Rows built straight from the caller's dicts equal the pipeline's:
    values, key order and types. Containers are the result's own, never the
    caller's."""
    assert repr(direct) == repr(built)
    assert [list(row) for row in direct] == [list(row) for row in built]
    assert [[type(value) for value in row.values()] for row in direct] == [
        [type(value) for value in row.values()] for row in built
    ]
    given_containers = {id(value) for row in rows for value in row.values() if isinstance(value, (list, dict))}
    assert not any(id(value) in given_containers for row in direct for value in row.values())


@settings(max_examples=200, deadline=None)
@given(
    rows=st.lists(st.fixed_dictionaries({}, optional={"a": passed_cells, "b": passed_cells}), max_size=20),
    where=st.sampled_from(["", " WHERE a IS NOT NULL", " WHERE b = 'a' OR a > 0", " WHERE a LIKE '%a%'"]),
)
def test_rows_built_while_reading_equal_rows_built_by_the_pipeline(general_path, rows, where):
    # Plain columns are taken straight from the dicts that pass; the general
    # path builds whole rows and runs the pipeline.
    direct, columns = _native.execute_query_rows(f"SELECT b, a FROM t{where}", rows)
    built, built_columns = general_path.execute_query_rows(f"SELECT b, a FROM t{where}", rows)
    assert columns == built_columns == ["b", "a"]
    assert_same_result_rows(direct, built, rows)


# ---- the first rows kept while reading equal the head of the full sort -----


# Kinds that may or may not order consistently.
plain_keys = st.one_of(
    st.integers(-3, 30),
    st.sampled_from([0.5, 1.5, float("nan")]),
    st.none(),
    st.booleans(),
    st.sampled_from(["a", "3", "10", "2024-01-02", "2024-01-02T10:00:00"]),
)


@settings(max_examples=300, deadline=None)
@given(
    rows=st.lists(
        st.fixed_dictionaries({"k": plain_keys}, optional={"m": cells, "w": st.integers(0, 2)}), max_size=30
    ),
    order=st.sampled_from(["k", "k DESC", "m, k DESC", "m DESC, w", "w"]),
    where=st.sampled_from(["", " WHERE w > 0", " WHERE m IS NOT NULL AND w < 2"]),
    limit=st.integers(0, 12),
    converted_by_code=st.one_of(st.none(), st.integers(0, 29)),
)
def test_first_rows_kept_while_reading_equal_the_head_of_the_full_sort(
    general_path, rows, order, where, limit, converted_by_code
):
    # Keys of one kind family are kept in a heap while the dicts are read;
    # other kinds, or a key whose conversion runs Python code, make the
    # engine sort every row after all.
    for index, row in enumerate(rows):
        row["id"] = index
    if converted_by_code is not None and converted_by_code < len(rows):
        rows[converted_by_code]["k"] = Name("a")
    sql = f"SELECT id, k, m FROM t{where} ORDER BY {order}"
    head, columns = _native.execute_query_rows(f"{sql} LIMIT {limit}", rows)
    full, full_columns = _native.execute_query_rows(sql, rows)
    general, _ = general_path.execute_query_rows(f"{sql} LIMIT {limit}", rows)
    assert columns == full_columns == ["id", "k", "m"]
    assert repr(head) == repr(full[:limit]) == repr(general)


# ---- DISTINCT judged on the caller's texts equals DISTINCT on built rows ----

distinct_cells = st.one_of(
    st.sampled_from(["x", "yy", "2024-01-02", ""]),
    # An equal text in an object of its own (one-character texts are shared
    # by the interpreter whatever makes them).
    st.sampled_from(["yy", "2024-01-02"]).map(lambda text: "".join(list(text))),
    st.builds(Name, st.sampled_from(["x", "y"])),
    st.none(),
    st.integers(0, 1),
    st.lists(st.just("x"), max_size=1),
)


@settings(max_examples=200, deadline=None)
@given(
    rows=st.lists(st.fixed_dictionaries({}, optional={"a": distinct_cells, "b": distinct_cells}), max_size=25),
    where=st.sampled_from(["", " WHERE b IS NOT NULL"]),
)
# Equal plain texts in objects of their own: judged by their texts.
@example(rows=[{"a": "".join("yy"), "b": "x"}, {"a": "".join("yy"), "b": "x"}], where="")
def test_distinct_over_the_callers_texts_equals_distinct_over_built_rows(general_path, rows, where):
    # Plain columns make the result rows straight from the first dict of
    # each kind; an expression item makes each row built to be judged; the
    # general path runs the pipeline's DISTINCT over whole rows.
    for items in ("a, b", "a, b, 1 AS one"):
        direct, _ = _native.execute_query_rows(f"SELECT DISTINCT {items} FROM t{where}", rows)
        built, _ = general_path.execute_query_rows(f"SELECT DISTINCT {items} FROM t{where}", rows)
        assert_same_result_rows(direct, built, rows)


# ---- window values over rows read straight from the dicts ------------------


@settings(max_examples=200, deadline=None)
@given(
    rows=st.lists(
        st.fixed_dictionaries({}, optional={"g": cells, "k": cells, "a": passed_cells, "b": passed_cells}),
        max_size=20,
    ),
    windows=st.sampled_from(
        [
            "RANK() OVER (PARTITION BY g ORDER BY k DESC) AS r",
            "ROW_NUMBER() OVER (ORDER BY k) AS n, DENSE_RANK() OVER (PARTITION BY g ORDER BY a) AS d",
            "LAG(a) OVER (PARTITION BY g ORDER BY k) AS prev, SUM(k) OVER (PARTITION BY g) AS total",
            "ROW_NUMBER() OVER (ORDER BY k) AS b, RANK() OVER (ORDER BY b) AS r",
        ]
    ),
    where=st.sampled_from(["", " WHERE k IS NOT NULL", " WHERE a > 0 OR b = 'a'"]),
)
def test_window_rows_built_from_the_dicts_equal_rows_built_by_the_pipeline(general_path, rows, windows, where):
    # Plain columns and window calls: the result rows come straight from the
    # dicts, beside window values computed over rows of the columns they
    # read; the general path computes them over whole rows.
    items = f"a, {windows}" if windows.endswith("AS b, RANK() OVER (ORDER BY b) AS r") else f"b, {windows}, a"
    direct, columns = _native.execute_query_rows(f"SELECT {items} FROM t{where}", rows)
    built, built_columns = general_path.execute_query_rows(f"SELECT {items} FROM t{where}", rows)
    assert columns == built_columns
    assert_same_result_rows(direct, built, rows)


# ---- comparisons judged on the caller's str objects -------------------------


@settings(max_examples=150, deadline=None)
@given(
    picks=st.lists(st.integers(0, 59), max_size=80),
    condition=st.sampled_from(["k = 'b7'", "k > 'b3'", "k LIKE '%7%'", "k != '2024-01-02'", "k < 5"]),
)
def test_comparisons_on_repeated_text_objects_equal_the_evaluators(general_path, picks, condition):
    # Rows share str objects, more of them than the engine remembers
    # outcomes for, beside equal texts in objects of their own, date texts
    # and numbers. The general path judges every converted row.
    pool = [f"b{i}" for i in range(20)] + ["2024-01-02", "5", 3, 7.5, None]
    pool += ["".join(list(text)) for text in pool if isinstance(text, str)]
    rows = [{"id": index, "k": pool[pick % len(pool)]} for index, pick in enumerate(picks)]
    direct, _ = _native.execute_query_rows(f"SELECT id FROM t WHERE {condition}", rows)
    judged, _ = general_path.execute_query_rows(f"SELECT id FROM t WHERE {condition}", rows)
    assert direct == judged


# ---- every way of reading rows equals the general path ----------------------

# One statement per way of reading the caller's dicts, with and without a
# WHERE judged while reading, beside shapes that take the pipeline's way.
EVERY_WAY = [
    "SELECT * FROM t",  # whole rows
    "SELECT * FROM t WHERE a > 0 ORDER BY b",
    "SELECT a, b FROM t WHERE b != 'x' AND a IS NOT NULL",  # pass-through
    "SELECT DISTINCT b, a FROM t WHERE a >= 1",  # pass-through dropping repeats
    "SELECT DISTINCT b, a + 1 AS c FROM t ORDER BY c",  # distinct while reading
    "SELECT b, ROW_NUMBER() OVER (PARTITION BY b ORDER BY a DESC) AS n, a FROM t WHERE b LIKE '%x%'",
    "SELECT b, COUNT(*) AS n, SUM(a) AS s, MAX(c) AS m FROM t WHERE c IS NOT NULL GROUP BY b HAVING n > 1",
    "SELECT b, a FROM t WHERE a < 3 ORDER BY a DESC, b LIMIT 3",  # first rows
    "SELECT b, a * 2 AS d FROM t ORDER BY d LIMIT 2",  # named rows
    "SELECT a FROM (SELECT a, b FROM t WHERE b = 'x') sub",  # derived table
    "SELECT * FROM (SELECT a, c FROM t WHERE a IN (1, 2)) ORDER BY c",
    "SELECT b, AVG(a) AS m FROM t GROUP BY b ORDER BY m DESC LIMIT 1",
]

way_cells = st.one_of(
    st.integers(-2, 3),
    st.sampled_from([0.5, float("nan"), -0.0]),
    st.none(),
    st.booleans(),
    st.sampled_from(["x", "xy", "yx", "", "2024-01-02", "2024-01-02T10:00:00"]),
    st.sampled_from(["xy", "2024-01-02"]).map(lambda text: "".join(list(text))),
    st.builds(Name, st.sampled_from(["x", "xy"])),
    st.lists(st.sampled_from(["x", "y"]), max_size=2),
)


@settings(max_examples=60, deadline=None)
@given(rows=st.lists(st.fixed_dictionaries({}, optional={"a": way_cells, "b": way_cells, "c": way_cells}), max_size=15))
@pytest.mark.parametrize("sql", EVERY_WAY)
def test_every_way_of_reading_rows_equals_the_general_path(general_path, sql, rows):
    fast, columns = _native.execute_query_rows(sql, rows)
    general, general_columns = general_path.execute_query_rows(sql, rows)
    assert columns == general_columns
    assert repr(fast) == repr(general)  # values, types (by their repr) and key order
