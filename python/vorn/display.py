"""The text of one cell value, exactly as the native module shows it: in its
result tables, in LIKE and GROUP BY, and when it compares a foreign key with
the value it points at. Output in any format starts from here, so a value
reads the same in a table, a CSV file and a validation message."""

import datetime
import decimal
import math
import re
from typing import Any

# Control characters but the tab and the line feed, which output places.
_CONTROL = re.compile(r"[\x00-\x08\x0b-\x1f\x7f-\x9f]")


def display_text(value: Any) -> str:
    """The display text of a value as the native module returns it to Python
    (None, str, int, float, bool, date, datetime, list of str, dict)."""
    if value is None:
        return ""
    if isinstance(value, str):
        return value
    if isinstance(value, bool):
        return "true" if value else "false"
    if isinstance(value, int):
        return str(value)
    if isinstance(value, float):
        return float_text(value)
    # datetime is a kind of date, so it is tested first.
    if isinstance(value, datetime.datetime):
        return f"{date_text(value)}T{value.hour:02d}:{value.minute:02d}:{value.second:02d}"
    if isinstance(value, datetime.date):
        return date_text(value)
    if isinstance(value, (list, tuple)):
        return ", ".join(display_text(item) for item in value)
    if isinstance(value, dict):
        entries = (f"{key}: {display_text(item)}" for key, item in value.items())
        return "{" + ", ".join(entries) + "}"
    return str(value)


def date_text(value: datetime.date) -> str:
    """«2024-03-07»; the year always has four digits (strftime's %Y does not
    pad years before 1000 on every platform)."""
    return f"{value.year:04d}-{value.month:02d}-{value.day:02d}"


def float_text(value: float) -> str:
    """The shortest text that reads back as the same float, never in exponent
    form, with no decimal point for an integral value («3», «0.5», «-0»)."""
    if math.isnan(value):
        return "NaN"
    if math.isinf(value):
        return "inf" if value > 0 else "-inf"
    # repr() gives the shortest round-tripping digits; Decimal writes them
    # out without an exponent.
    text = format(decimal.Decimal(repr(value)), "f")
    if "." in text:
        text = text.rstrip("0").rstrip(".")
    return text


def is_number(value: Any) -> bool:
    """Whether a value is shown right-aligned: an int or a float, not a bool."""
    return isinstance(value, (int, float)) and not isinstance(value, bool)


def printable(text: str) -> str:
    """`text` for people to read, with every control character but the tab
    and the line feed written as its escape («\\x1b» for ESC). A document's
    text must not drive the terminal it is shown on: move the cursor, set the
    window's title, or hide what comes before it."""
    return _CONTROL.sub(lambda found: f"\\x{ord(found.group()):02x}", text)
