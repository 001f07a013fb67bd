"""The answer to a query: its column names, its rows, a dict per row when
iterated, a pandas DataFrame on request, and a readable repr."""

import importlib
from typing import Any, Dict, Iterator, List, Sequence, Tuple, overload

from .formatting import fitted_table

Record = Dict[str, Any]

# How many rows repr() shows before it says how many more there are.
_REPR_ROWS = 10


class Result(Sequence[Record]):
    """Rows that a query returned, in order.

    `columns` holds the column names in result order and `rows` one tuple
    per row with its values in that order. Iterating (or indexing) gives
    each row as a dict keyed by column name. `len()` is the number of rows.
    Values are Python objects: str, int, float, bool, None, datetime.date,
    datetime.datetime (without time zone), a list of str, or a dict.
    """

    __slots__ = ("_columns", "_records", "_rows")

    def __init__(self, records: List[Record], columns: Sequence[str]) -> None:
        # The native module builds each dict with exactly the result columns,
        # in order; they are kept as they came, and tuples made only on demand.
        self._records = records
        self._columns: Tuple[str, ...] = tuple(columns)
        self._rows: List[Tuple[Any, ...]] = []

    @property
    def columns(self) -> Tuple[str, ...]:
        """The column names, in result order."""
        return self._columns

    @property
    def rows(self) -> List[Tuple[Any, ...]]:
        """One tuple per row, its values in column order."""
        if len(self._rows) != len(self._records):
            self._rows = [self._tuple_of(record) for record in self._records]
        return self._rows

    def _tuple_of(self, record: Record) -> Tuple[Any, ...]:
        return tuple(record.get(name) for name in self._columns)

    def __len__(self) -> int:
        return len(self._records)

    def __iter__(self) -> Iterator[Record]:
        return iter(self._records)

    @overload
    def __getitem__(self, index: int) -> Record: ...

    @overload
    def __getitem__(self, index: slice) -> List[Record]: ...

    def __getitem__(self, index: Any) -> Any:
        return self._records[index]

    def to_pandas(self) -> Any:
        """The rows as a pandas DataFrame with the result's columns, in order.
        Needs pandas (`pip install pandas`)."""
        try:
            # Imported by name so that pandas stays optional, for type
            # checkers as well as at run time.
            pandas = importlib.import_module("pandas")
        except ImportError:
            raise ImportError("Result.to_pandas() needs pandas: pip install pandas") from None
        rows = self.rows
        frame = pandas.DataFrame.from_records(rows, columns=list(self._columns))
        # A column of integers with a gap in it would become float64 and lose
        # every integer past 2**53: it takes pandas' nullable integers.
        for name, values in zip(self._columns, zip(*rows)):
            present = [value for value in values if value is not None]
            if present and len(present) < len(values) and all(type(value) is int for value in present):
                frame[name] = pandas.array(list(values), dtype="Int64")
        return frame

    def __repr__(self) -> str:
        count = len(self._records)
        noun = "row" if count == 1 else "rows"
        lines = [f"<vorn.Result: {count} {noun}, columns {', '.join(self._columns) or '(none)'}>"]
        if count:
            # Only the rows shown are made into tuples.
            shown = [self._tuple_of(record) for record in self._records[:_REPR_ROWS]]
            lines.append(fitted_table(self._columns, shown))
        if count > _REPR_ROWS:
            lines.append(f"... {count - _REPR_ROWS} more rows")
        return "\n".join(lines)
