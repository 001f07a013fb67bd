"""Result rows as text: the fitted table people read in a terminal, and CSV,
JSON, JSON Lines and Markdown for other programs and documents.

Every renderer takes the column names and the rows as sequences of values in
column order, and returns the whole text without a final line break.
"""

import csv
import io
import json
import math
import os
import re
from typing import Any, Callable, Dict, List, Optional, Sequence

from .display import display_text, is_number, printable

Rows = Sequence[Sequence[Any]]

# The fitted table follows the native module's own table layout (the one its
# statements return as text), so a query prints alike from a table folder or
# a database: two spaces between columns, columns squeezed in proportion to
# their width when the terminal is too narrow, but never below four
# characters, cut cells ending in "...".
_MINIMUM_WIDTH = 4
_DEFAULT_TERMINAL_WIDTH = 120
_SEPARATOR = "  "
NO_RESULTS = "No results."


def terminal_width() -> int:
    """COLUMNS when it holds a positive number, else the width of the first
    of stderr, stdout and stdin that is a terminal, else 120."""
    text = os.environ.get("COLUMNS", "").strip()
    if text.startswith("+"):
        text = text[1:]
    if text.isdigit() and text.isascii() and int(text) > 0:
        return int(text)
    for descriptor in (2, 1, 0):
        try:
            columns = os.get_terminal_size(descriptor).columns
        except OSError:
            continue
        if columns > 0:
            return columns
    return _DEFAULT_TERMINAL_WIDTH


def _cell_text(value: Any) -> str:
    return printable(display_text(value)).replace("\n", " ").strip()


def _shorten(text: str, width: int) -> str:
    text = text.replace("\n", " ").strip()
    return text if len(text) <= width else text[: max(width - 3, 0)] + "..."


def _column_caps(natural: List[int], available: int) -> List[int]:
    total = sum(natural)
    if total <= available:
        return list(natural)
    caps = [max(int((width / total) * available), _MINIMUM_WIDTH) for width in natural]
    # Take from the widest column first (the rightmost of equals) until the
    # table fits or every column is down to the minimum.
    while sum(caps) > available and any(cap > _MINIMUM_WIDTH for cap in caps):
        widest = max(range(len(caps)), key=lambda index: (caps[index], index))
        caps[widest] -= 1
    return caps


def fitted_table(columns: Sequence[str], rows: Rows, width: Optional[int] = None) -> str:
    """An aligned table fitted to `width` characters (the terminal's when
    None); "No results." when there are no rows. Numbers are right-aligned
    when the first row holds a number in that column."""
    if not rows or not columns:
        return NO_RESULTS
    width = terminal_width() if width is None else width
    names = [printable(name) for name in columns]
    cells = [[_cell_text(value) for value in row] for row in rows]
    natural = [max([len(name)] + [len(line[index]) for line in cells]) for index, name in enumerate(names)]
    available = max(width - len(_SEPARATOR) * (len(columns) - 1), 0)
    caps = _column_caps(natural, available)
    header = [_shorten(name, cap) for name, cap in zip(names, caps)]
    cells = [[_shorten(cell, cap) for cell, cap in zip(line, caps)] for line in cells]
    widths = [max([len(name)] + [len(line[index]) for line in cells]) for index, name in enumerate(header)]
    right = [is_number(value) for value in rows[0]]
    lines = [
        _SEPARATOR.join(name.ljust(size) for name, size in zip(header, widths)),
        _SEPARATOR.join("-" * size for size in widths),
    ]
    for line in cells:
        lines.append(
            _SEPARATOR.join(
                cell.rjust(size) if align_right else cell.ljust(size)
                for cell, size, align_right in zip(line, widths, right)
            )
        )
    # Padding after the last column is invisible and only gets in the way of
    # whoever copies the output.
    return "\n".join(line.rstrip() for line in lines)


def json_value(value: Any) -> Any:
    """A value as JSON has it: dates and date-times as their ISO text, a
    float that JSON cannot hold (NaN, the infinities) as null."""
    if value is None or isinstance(value, (str, bool, int)):
        return value
    if isinstance(value, float):
        return value if math.isfinite(value) else None
    if isinstance(value, (list, tuple)):
        return [json_value(item) for item in value]
    if isinstance(value, dict):
        return {key: json_value(item) for key, item in value.items()}
    return display_text(value)


def _records(columns: Sequence[str], rows: Rows) -> List[Dict[str, Any]]:
    return [{name: json_value(value) for name, value in zip(columns, row)} for row in rows]


# JSON escapes the C0 controls itself; DEL and the C1 controls (U+009B
# starts a terminal command as ESC [ does) it writes as they are. Written as
# escapes they read back the same and cannot drive a terminal.
_JSON_RAW_CONTROL = re.compile("[\x7f-\x9f]")


def _json_dumps(value: Any, indent: Optional[int] = None) -> str:
    text = json.dumps(value, indent=indent, ensure_ascii=False)
    return _JSON_RAW_CONTROL.sub(lambda found: f"\\u{ord(found.group()):04x}", text)


def json_text(columns: Sequence[str], rows: Rows) -> str:
    """A JSON array with one object per row, keys in column order."""
    return _json_dumps(_records(columns, rows), indent=2)


def jsonl_text(columns: Sequence[str], rows: Rows) -> str:
    """One compact JSON object per line."""
    return "\n".join(_json_dumps(record) for record in _records(columns, rows))


def csv_text(columns: Sequence[str], rows: Rows) -> str:
    """A header line and one line per row; every cell is its display text
    (a list is its items joined by ", ", an empty cell is NULL)."""
    buffer = io.StringIO()
    writer = csv.writer(buffer, lineterminator="\n")
    # The writer quotes a cell holding a line feed, but not one holding a
    # lone carriage return, which readers also take as a line's end: such a
    # line is written with every cell quoted.
    quoting = csv.writer(buffer, lineterminator="\n", quoting=csv.QUOTE_ALL)
    for cells in [list(columns)] + [[display_text(value) for value in row] for row in rows]:
        (quoting if any("\r" in cell for cell in cells) else writer).writerow(cells)
    return buffer.getvalue().rstrip("\n")


_MARKDOWN_PADDED_WIDTH = 80


def _markdown_cell(text: str) -> str:
    escaped = text.replace("\\", "\\\\").replace("|", "\\|")
    # Shown as well as rendered: a control character is written as its
    # escape, as in the table format.
    return printable(escaped.replace("\r\n", "<br>").replace("\n", "<br>").replace("\r", "<br>"))


def markdown_text(columns: Sequence[str], rows: Rows) -> str:
    """A pipe table as GitHub and most Markdown readers render it, numbers
    aligned right, padded so that it also reads well as plain text."""
    header = [_markdown_cell(name) for name in columns]
    cells = [[_markdown_cell(display_text(value)) for value in row] for row in rows]
    right = [is_number(value) for value in rows[0]] if rows else [False] * len(columns)
    # Three dashes is the least a delimiter cell may hold. A cell wider than
    # _MARKDOWN_PADDED_WIDTH is left out of its column's width and sticks out:
    # padding every row to one long value made the output rows * width.
    widths = [
        max([len(name), 3] + [len(line[index]) for line in cells if len(line[index]) <= _MARKDOWN_PADDED_WIDTH])
        for index, name in enumerate(header)
    ]

    def line(parts: Sequence[str]) -> str:
        return "| " + " | ".join(parts) + " |"

    lines = [line([name.ljust(size) for name, size in zip(header, widths)])]
    lines.append(line(["-" * (size - 1) + ":" if align_right else "-" * size for size, align_right in zip(widths, right)]))
    for row_cells in cells:
        lines.append(
            line([cell.rjust(size) if align_right else cell.ljust(size) for cell, size, align_right in zip(row_cells, widths, right)])
        )
    return "\n".join(lines)


FORMATS: Dict[str, Callable[[Sequence[str], Rows], str]] = {
    "table": lambda columns, rows: fitted_table(columns, rows),
    "json": json_text,
    "jsonl": jsonl_text,
    "csv": csv_text,
    "markdown": markdown_text,
}
