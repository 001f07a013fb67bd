"""Row-level query evaluation: comparisons in both forms, literal coercion,
LIKE, arithmetic, date arithmetic, CASE and column resolution."""

import datetime
import math
import re

import pytest
from hypothesis import given, settings
from hypothesis import strategies as st

from vorn import _native


def values(sql, rows, column="v"):
    result, _ = _native.execute_query_rows(sql, rows)
    return [row[column] for row in result]


def titles(where, rows):
    result, _ = _native.execute_query_rows("SELECT title FROM t WHERE " + where, rows)
    return [row["title"] for row in result]


@pytest.mark.parametrize(
    "where, expected",
    [
        ("price > 5", []),
        ("price IS NULL", ["no price"]),
        ("price IS NOT NULL", []),
        ("price != 3", []),
        ("title LIKE '%'", ["no price"]),
    ],
)
def test_missing_column_is_false_except_is_null(where, expected):
    assert titles(where, [{"title": "no price"}]) == expected


def test_null_value_fails_every_comparison_including_not_equal():
    rows = [{"title": "x", "a": None}]
    assert titles("a != 3", rows) == []
    assert titles("a = NULL", rows) == []
    assert titles("a IN (1, NULL)", rows) == []
    assert titles("a IS NULL", rows) == ["x"]


@pytest.mark.parametrize(
    "where, cell, matches",
    [
        # The expression form compares Int and Float numerically.
        ("n = 1.0", 1, True),
        # The column form coerces the literal towards the cell: a Float
        # literal stays a Float and an Int cell never equals it...
        ("n IN (1.0, 2.0)", 1, False),
        # ...while an Int literal becomes a Float next to a Float cell.
        ("n IN (1, 2)", 1.0, True),
        ("n IN ('42')", 42, True),
        ("n IN ('+42')", 42, True),
        ("n IN ('abc')", 42, False),
        ("n IN ('4.2e1')", 42.0, True),
        ("n IN ('inf')", float("inf"), True),
        ("n IN ('2024-05-01')", "2024-05-01", True),
        ("n IN ('2024-5-1')", "2024-05-01", False),
        ("n IN ('2024-05-01T10:30:00')", "2024-05-01T10:30:00.250", False),
        ("n IN ('2024-05-01T10:30:00.25')", "2024-05-01T10:30:00.250", True),
        ("n IN (TRUE)", True, True),
        ("n IN (1)", True, False),
        ("n IN ('x', 'y')", "y", True),
        # Mixed kinds compare as text in the expression form.
        ("n < 9", "10", True),
        ("n > '9'", 10, False),
        ("n = '2024-05-01'", "2024-05-01", True),
        ("n < '2024-05-02'", "2024-05-01", True),
        # NaN is incomparable: only != holds.
        ("n != 1", float("nan"), True),
        ("n = n", float("nan"), False),
        ("n < 1", float("nan"), False),
        ("n >= 1", float("nan"), False),
        ("-n = 0", -0.0, True),
    ],
)
def test_comparison_rules(where, cell, matches):
    assert titles(where, [{"title": "row", "n": cell}]) == (["row"] if matches else [])


@pytest.mark.parametrize(
    "where, matches",
    [
        ("tags IN ('x')", True),
        ("tags IN ('z', 'y')", True),
        ("tags IN ('X')", False),
        ("tags LIKE '%y%'", True),
        ("tags LIKE 'x, y'", False),
        ("tags NOT LIKE '%y%'", False),
        # The expression form compares the joined text "x, y".
        ("tags = 'x'", False),
        ("tags = 'x, y'", True),
    ],
)
def test_list_fields_contain_their_items(where, matches):
    assert titles(where, [{"title": "row", "tags": ["x", "y"]}]) == (["row"] if matches else [])


@pytest.mark.parametrize(
    "pattern, text, matches",
    [
        ("a_c", "ABC", True),
        ("a_c", "a\nc", True),
        ("a_c", "ac", False),
        ("a_c", "abbc", False),
        ("50%", "50 cents", True),
        ("50%", "150", False),
        ("%(x).%", "a(x).b", True),
        ("%(x).%", "a(x)yb", False),
        ("a\\b", "A\\B", True),
        ("%", "", True),
        ("_", "", False),
        ("", "", True),
        ("%%a%%", "bab", True),
        ("x%y%z", "xyz", True),
        ("x%y%z", "xzy", False),
        ("%ab%ab", "abab", True),
        ("%ab%ab", "aba", False),
        ("ÉTÉ%", "été indien", True),
        ("_t_", "été", True),
        ("%ß%", "STRAẞE", True),
        ("k%", "\u212aelvin", True),
        ("%\u03c3", "ΟΔΟΣ", True),
        ("%\u03c2", "οδοσ", True),
        ("[a]*", "[A]*", True),
        ("a^$", "A^$", True),
    ],
)
def test_like_patterns(pattern, text, matches):
    rows = [{"title": text}]
    result, _ = _native.execute_query_rows(f"SELECT title FROM t WHERE title LIKE '{pattern}'", rows)
    assert bool(result) == matches
    result, _ = _native.execute_query_rows(f"SELECT title FROM t WHERE title NOT LIKE '{pattern}'", rows)
    assert bool(result) != matches


def test_like_matches_display_text_of_other_kinds_and_needs_a_text_pattern():
    rows = [{"title": "a", "n": 2.5, "d": "2024-05-01", "f": True}]
    assert titles("n LIKE '2.5'", rows) == ["a"]
    assert titles("d LIKE '2024-05%'", rows) == ["a"]
    assert titles("f LIKE 'TRUE'", rows) == ["a"]
    assert titles("n LIKE 2.5", rows) == []
    assert titles("n NOT LIKE 2.5", rows) == ["a"]


def test_like_has_no_backtracking_blowup():
    text = "a" * 200_000
    rows = [{"title": text}, {"title": text + "b"}]
    result, _ = _native.execute_query_rows("SELECT title FROM t WHERE title LIKE '%a%a%a%a%a%a%a%a%b'", rows)
    assert [row["title"] for row in result] == [text + "b"]


@pytest.mark.parametrize(
    "expression, expected",
    [
        ("7 / 2", 3),
        ("-7 / 2", -3),
        ("-7 % 2", -1),
        ("7 % -2", 1),
        ("7 / 0", None),
        ("7 % 0", None),
        ("7.0 / 0", None),
        ("7.0 % 0.0", None),
        ("7 / 2.0", 3.5),
        ("-7.5 % 2", -1.5),
        ("9223372036854775807 + 1", -9223372036854775808),
        ("-9223372036854775807 - 2", 9223372036854775807),
        ("4611686018427387904 * 2", -9223372036854775808),
        ("-9223372036854775807 - 1", -9223372036854775808),
        ("1 + 2 * 3", 7),
        ("'a' + 1", None),
        ("TRUE + 1", None),
        ("NULL + 1", None),
        ("-n", -3),
        ("-(n * 2)", -6),
        ("-'x'", None),
        ("n + missing", None),
        ("s * 2", None),
    ],
)
def test_arithmetic(expression, expected):
    assert values(f"SELECT {expression} AS v FROM t", [{"n": 3, "s": "4"}]) == [expected]


def test_nan_divisor_is_not_zero():
    [result] = values("SELECT 1 / x AS v FROM t", [{"x": float("nan")}])
    assert math.isnan(result)


@pytest.mark.parametrize(
    "expression, row, expected",
    [
        ("d + INTERVAL 1 DAY", {"d": "2024-02-28"}, datetime.date(2024, 2, 29)),
        ("d - INTERVAL 2 DAYS", {"d": "2024-03-01"}, datetime.date(2024, 2, 28)),
        ("d + INTERVAL 1 DAY", {"d": "2024-02-28T23:15:00"}, datetime.datetime(2024, 2, 29, 23, 15)),
        ("d + INTERVAL n DAY", {"d": "2024-01-01", "n": 2.9}, datetime.date(2024, 1, 3)),
        ("d + INTERVAL n DAY", {"d": "2024-01-01", "n": -1.9}, datetime.date(2023, 12, 31)),
        ("d + INTERVAL n DAY", {"d": "2024-01-01", "n": float("nan")}, datetime.date(2024, 1, 1)),
        ("d + INTERVAL n DAY", {"d": "2024-01-01", "n": "1"}, None),
        ("d + INTERVAL n DAY", {"d": "2024-01-01", "n": 10**15}, None),
        ("d + INTERVAL 3000000 DAYS", {"d": "2024-01-01T00:00:00"}, "10237-09-21T00:00:00"),
        ("d - INTERVAL 738886 DAYS", {"d": "2024-01-01"}, "0000-12-31"),
        ("d + INTERVAL n DAY", {"d": "2024-01-01", "n": float("inf")}, None),
        ("d + INTERVAL 1 DAY", {"d": "not a date"}, None),
        ("'2024-01-01' + INTERVAL 1 DAY", {}, None),
        ("DATEDIFF(a, b)", {"a": "2024-03-01", "b": "2024-02-01"}, 29),
        ("DATEDIFF(b, a)", {"a": "2024-03-01", "b": "2024-02-01"}, -29),
        ("DATEDIFF(a, b)", {"a": "2024-01-02T12:00:00", "b": "2024-01-01T00:00:00"}, 1),
        ("DATEDIFF(a, b)", {"a": "2024-01-01T00:00:00", "b": "2024-01-02T12:00:00"}, -1),
        ("DATEDIFF(a, b)", {"a": "2024-01-02", "b": "2024-01-01T00:00:00.5"}, 0),
        ("DATEDIFF(a, b)", {"a": "2024-01-02T00:00:00.5", "b": "2024-01-01"}, 1),
        ("DATEDIFF('2024-03-01', '2024-02-01')", {}, None),
        ("DATEDIFF(a, 5)", {"a": "2024-03-01"}, None),
    ],
)
def test_date_arithmetic(expression, row, expected):
    assert values(f"SELECT {expression} AS v FROM t", [row]) == [expected]


def test_current_date_and_timestamp_read_the_local_clock():
    before = datetime.datetime.now().replace(microsecond=0)
    [row], _ = _native.execute_query_rows("SELECT CURRENT_DATE AS d, CURRENT_TIMESTAMP AS ts FROM t", [{}])
    after = datetime.datetime.now()
    assert before.date() <= row["d"] <= after.date()
    assert before <= row["ts"] <= after


@pytest.mark.parametrize(
    "expression, expected",
    [
        ("CASE WHEN n > 5 THEN 'big' WHEN n > 1 THEN 'mid' ELSE 'small' END", "mid"),
        ("CASE WHEN n > 5 THEN 'big' END", None),
        ("CASE WHEN missing IS NULL THEN n * 10 END", 30),
    ],
)
def test_case(expression, expected):
    assert values(f"SELECT {expression} AS v FROM t", [{"n": 3}]) == [expected]


def test_dotted_names_read_into_mapping_fields():
    rows = [
        {"title": "nested", "meta": {"author": "ann", "x.y": 1}},
        {"title": "exact", "meta.author": "bob", "meta": {"author": "ignored"}},
        {"title": "not a mapping", "meta": "ann"},
    ]
    result, columns = _native.execute_query_rows("SELECT title, meta.author FROM t", rows)
    assert columns == ["title", "meta.author"]
    assert [row["meta.author"] for row in result] == ["ann", "bob", None]
    assert titles("meta.author = 'ann'", rows) == ["nested"]
    # The whole remainder after the holder is one key of the mapping.
    assert titles("meta.x.y = 1", rows) == ["nested"]
    # A name of many dots (the query then reads every column) resolves alike.
    long_key = ".".join(["k"] * 100)
    rows.append({"title": "long", "meta": {long_key: 5}})
    assert titles(f"meta.{long_key} = 5", rows) == ["long"]
    assert _native.execute_query_rows(f"SELECT title, meta.{long_key} AS v FROM t", rows)[0][3] == {"title": "long", "v": 5}


def test_conditions_short_circuit_and_combine():
    rows = [{"title": t, "a": a, "b": b} for t, a, b in [("1", 1, 1), ("2", 1, 2), ("3", 2, 1), ("4", 2, 2)]]
    assert titles("a = 1 AND b = 2 OR a = 2 AND b = 1", rows) == ["2", "3"]
    assert titles("a = 1 AND (b = 2 OR b = 1)", rows) == ["1", "2"]

# Backslashes have their own case above: in query text one escapes the next
# character, which only muddles the comparison here.
PATTERN_ALPHABET = "aAbB%_\n.é(É"


def regex_like(pattern, text):
    """LIKE as a regular expression: % is .*, _ is ., the rest literal."""
    body = "".join(".*" if c == "%" else "." if c == "_" else re.escape(c) for c in pattern)
    return re.fullmatch("(?is)" + body, text) is not None


@settings(max_examples=300, deadline=None)
@given(
    pattern=st.text(st.sampled_from(PATTERN_ALPHABET), max_size=8),
    texts=st.lists(st.text(st.sampled_from("aAbB\n.é(É\\"), max_size=10), min_size=1, max_size=8),
)
def test_like_equals_the_anchored_case_insensitive_regex(pattern, texts):
    rows = [{"i": i, "title": text} for i, text in enumerate(texts)]
    result, _ = _native.execute_query_rows(f"SELECT i FROM t WHERE title LIKE '{pattern}'", rows)
    assert [row["i"] for row in result] == [i for i, text in enumerate(texts) if regex_like(pattern, text)]
