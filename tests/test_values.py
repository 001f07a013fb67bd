"""Python values into cells and back, through rows passed to a query."""

import datetime
import decimal
import fractions
import math

import pytest
from hypothesis import given, settings
from hypothesis import strategies as st

from vorn import _native


class Index:
    def __index__(self):
        return 7


class Unprintable:
    def __str__(self):
        raise ValueError("no text")


def round_trip(value):
    rows, columns = _native.execute_query_rows("SELECT * FROM t", [{"v": value}])
    return rows[0]["v"]


@pytest.mark.parametrize(
    "given, expected",
    [
        (None, None),
        (True, True),
        (False, False),
        (-(2**63), -(2**63)),
        (2**63, float(2**63)),
        (-(2**63) - 1, float(-(2**63) - 1)),
        (2**2000, str(2**2000)),  # too large even for a float: its printed form
        (Index(), 7),
        (fractions.Fraction(1, 4), 0.25),
        (decimal.Decimal("2.5"), 2.5),
        (1.5, 1.5),
        ("text", "text"),
        ("2024-05-01", datetime.date(2024, 5, 1)),
        ("2024-05-01T10:30:00", datetime.datetime(2024, 5, 1, 10, 30)),
        ("2024-05-01T10:30:00.250", datetime.datetime(2024, 5, 1, 10, 30)),
        ("2024-02-30", "2024-02-30"),
        # Years Python's dates cannot hold come back as their text.
        ("0000-01-01", "0000-01-01"),
        ("0000-06-01T10:00:00", "0000-06-01T10:00:00"),
        ("9999-12-31", datetime.date(9999, 12, 31)),
        ("2024-05-01 10:30:00", "2024-05-01 10:30:00"),
        (" 2024-05-01", " 2024-05-01"),
        ([1, None, "a", 2.5], ["1", "None", "a", "2.5"]),
        ([], []),
        (datetime.date(2024, 5, 1), "2024-05-01"),
        (datetime.datetime(2024, 5, 1, 10, 30), "2024-05-01 10:30:00"),
        ((1, "a"), "(1, 'a')"),
        ({"z": {"b": 1, "a": [1]}, "a": "2024-01-02"}, {"z": {"b": 1, "a": ["1"]}, "a": datetime.date(2024, 1, 2)}),
    ],
)
def test_values_convert_both_ways(given, expected):
    result = round_trip(given)
    assert result == expected and type(result) is type(expected)


def test_nested_dict_key_order_and_nan():
    result = round_trip({"z": {"y": 1, "x": 2}, "a": 3})
    assert list(result) == ["z", "a"] and list(result["z"]) == ["y", "x"]
    assert math.isnan(round_trip(float("nan")))


@pytest.mark.parametrize("row", [{1: "a"}, {"v": {"ok": 1, 2: "b"}}])
def test_keys_must_be_text(row):
    with pytest.raises(TypeError, match="must be str, not int"):
        _native.execute_query_rows("SELECT * FROM t", [row])


def test_failures_inside_conversion_surface_as_python_exceptions():
    with pytest.raises(ValueError, match="no text"):
        round_trip([Unprintable()])

    row = {"v": [], "w": 1}

    class Shrinking:
        def __str__(self):
            row.pop("w", None)
            return "x"

    row["v"] = [Shrinking()]
    with pytest.raises(RuntimeError, match="changed size"):
        _native.execute_query_rows("SELECT * FROM t", [row])


# ---- nesting and cycles


def nested(levels):
    value = "leaf"
    for _ in range(levels):
        value = {"d": value}
    return value


def self_holding():
    value = {"a": 1}
    value["self"] = value
    return value


def loop_of_two():
    first, second = {"name": "first"}, {"name": "second"}
    first["next"], second["next"] = second, first
    return first


def row_holding_itself():
    row = {"a": 1}
    row["row"] = row
    return row


CONTAINS_ITSELF = "^cannot convert a dict that contains itself$"
TOO_DEEP = "^cannot convert dicts nested more than 256 levels deep$"


@pytest.mark.parametrize("sql", ["SELECT * FROM t", "SELECT v FROM t", "SELECT v FROM t WHERE v IS NOT NULL"])
@pytest.mark.parametrize(
    "row, message",
    [
        ({"v": self_holding()}, CONTAINS_ITSELF),
        ({"v": {"list": [1], "inner": self_holding()}}, CONTAINS_ITSELF),
        ({"v": loop_of_two()}, CONTAINS_ITSELF),
        ({"v": nested(257)}, TOO_DEEP),
        ({"v": nested(50_000)}, TOO_DEEP),
    ],
)
def test_cycles_and_deep_nesting_are_value_errors(sql, row, message):
    with pytest.raises(ValueError, match=message):
        _native.execute_query_rows(sql, [{"a": 1}, row])


def test_a_row_holding_itself_is_refused_one_level_down():
    with pytest.raises(ValueError, match=CONTAINS_ITSELF):
        _native.execute_query_rows("SELECT * FROM t", [row_holding_itself()])


def test_nesting_up_to_the_bound_converts_and_shared_dicts_are_no_cycle():
    assert round_trip(nested(256)) == nested(256)
    shared = {"x": 1}
    assert round_trip({"a": shared, "b": {"c": shared}}) == {"a": {"x": 1}, "b": {"c": {"x": 1}}}
    # A list's items are texts: a list holding its dict is printed, not followed.
    looped = {"items": []}
    looped["items"].append(looped)
    assert round_trip(looped) == {"items": [str(looped)]}


# Texts that start with a digit may become dates; these are the ones whose
# fate is known.
DATE_LIKE = {"2024-05-01": datetime.date(2024, 5, 1), "2024-02-30": "2024-02-30", "7 days": "7 days",
             "2024-05-01T10:30:00.5": datetime.datetime(2024, 5, 1, 10, 30)}
texts = st.text(max_size=8).filter(lambda text: not text[:1].isdigit()) | st.sampled_from(sorted(DATE_LIKE))
scalars = st.none() | st.booleans() | st.integers(-(2**63), 2**63 - 1) | texts
values = st.recursive(
    scalars,
    lambda children: st.lists(children, max_size=4) | st.dictionaries(texts, children, max_size=4),
    max_leaves=24,
)


def expected_cell(value):
    """What a value passed in a row comes back as, by the conversion rules."""
    if isinstance(value, dict):
        return {key: expected_cell(item) for key, item in value.items()}
    if isinstance(value, list):
        return [item if isinstance(item, str) else str(item) for item in value]
    if isinstance(value, str):
        return DATE_LIKE.get(value, value)
    return value


def followed_dicts(value, ancestors=()):
    """Every dict the conversion descends into, with the dicts it passed on
    the way (a list's items are printed, so nothing below a list counts)."""
    if isinstance(value, dict):
        yield value, ancestors + (value,)
        for item in value.values():
            yield from followed_dicts(item, ancestors + (value,))


@settings(max_examples=200, deadline=None)
@given(value=values, data=st.data())
def test_any_nesting_converts_by_the_rules_and_any_cycle_is_refused(value, data):
    assert round_trip(value) == expected_cell(value)
    followed = list(followed_dicts(value))
    if not followed:
        return
    holder, chain = data.draw(st.sampled_from(followed))
    holder["back"] = data.draw(st.sampled_from(chain))
    with pytest.raises(ValueError, match=CONTAINS_ITSELF):
        round_trip(value)
