"""Python values into cells and back, through rows passed to a query."""

import datetime
import decimal
import fractions
import math

import pytest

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
