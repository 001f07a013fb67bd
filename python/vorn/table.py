"""A table: one folder of Markdown documents under the schema in its
`_vorn.md`. Reads, queries, validation, writes and field migrations."""

import collections.abc
import datetime
import os
import pathlib
from typing import Any, Dict, List, Mapping, Optional, Sequence, Tuple, Union

from . import _native
from .errors import QueryError, QuerySyntaxError, UsageError, set_position, translated
from .findings import Finding
from .results import Result
from .statements import line_and_column, token_offset, token_offsets
from .validation import table_findings

PathLike = Union[str, "os.PathLike[str]"]
Where = Union[None, str, Mapping[str, Any]]

_WHERE_PREFIX = "SELECT * FROM _t WHERE "
_TABLE_STATEMENTS = (_native.InsertQuery, _native.UpdateQuery, _native.DeleteQuery, _native.AlterRenameFieldQuery,
                     _native.AlterDropFieldQuery, _native.AlterMergeFieldsQuery)


def _datetime_text(value: datetime.datetime) -> str:
    """A datetime as documents hold one: ISO text without a time zone. One
    that carries a time zone is given in local time first, the time vorn
    stamps documents with."""
    if value.tzinfo is not None:
        value = value.astimezone().replace(tzinfo=None)
    return value.isoformat()


def _for_native(fields: Mapping[str, Any]) -> Dict[str, Any]:
    """The fields as the native module takes them. A datetime given as an
    object becomes its ISO text, which is how documents hold one and how
    rows give it back; as the module would write it (with a space between
    date and time) it would neither match a row nor pass a datetime field."""
    return {key: _datetime_text(value) if isinstance(value, datetime.datetime) else value for key, value in fields.items()}


def _fields(fields: Mapping[str, Any]) -> Any:
    """A write's fields for the native module. Anything but a mapping goes
    through as it is, for the module to refuse with the TypeError that
    names the argument."""
    return _for_native(fields) if isinstance(fields, collections.abc.Mapping) else fields


def _names(names: Sequence[str]) -> Any:
    """A sequence of names as the native module takes them: a list, so that
    any iterable serves. A lone str goes through as it is, for the module
    to refuse; as a list it would be taken for one name per character."""
    return names if isinstance(names, (str, bytes)) else list(names)


def rebase_condition_error(error: QuerySyntaxError, prefix: str, condition: str) -> None:
    """Points a syntax error in `prefix + condition`, the statement the native
    module built and parsed, at `condition`, the text the caller wrote: its
    token index, line and column count from the condition's start."""
    error.statement = condition
    if error.position is None:
        return
    offset = token_offset(prefix + condition, error.position)
    skipped = len(token_offsets(prefix))
    if offset is None or offset < len(prefix) or error.position < skipped:
        error.line = error.column = None
        set_position(error, None)
        return
    set_position(error, error.position - skipped)
    error.line, error.column = line_and_column(condition, offset - len(prefix))


def is_select(sql: str) -> bool:
    """Whether a statement is a SELECT (WITH ... SELECT included). Raises the
    native parse error when it does not parse: call it where errors are
    translated."""
    return isinstance(_native.parse_query(sql), _native.Query)


class Table:
    """A table folder: `vorn.Table("examples/team/tasks")`.

    Every write takes the table's lock, replaces files atomically and keeps
    a journal while it changes several files, so a write either happens
    whole or leaves every file as it was.
    """

    def __init__(self, path: PathLike) -> None:
        self._path = os.fspath(path)
        with translated(path=os.path.join(self._path, "_vorn.md")):
            self._native = _native.KernTable(self._path)

    @classmethod
    def _adopt(cls, native: "_native.KernTable") -> "Table":
        """Wraps a handle the native database made for one of its tables."""
        table = cls.__new__(cls)
        table._path = native.path
        table._native = native
        return table

    def __repr__(self) -> str:
        return f"<vorn.Table {self.name!r} at {self._path!r}>"

    @property
    def name(self) -> str:
        """The table's name, as its schema declares it."""
        return self._native.name

    @property
    def path(self) -> pathlib.Path:
        """The table folder."""
        return pathlib.Path(self._path)

    @property
    def schema(self) -> Dict[str, Any]:
        """The schema as a dict: "table", "primary_key", "h1_required",
        "frontmatter" (field name to its "type", "required" and "enum"),
        "sections" (name to "type" and "required") and "rules"."""
        return self._native.schema_data()

    @property
    def native(self) -> "_native.KernTable":
        """The native handle underneath, for what this class does not offer."""
        return self._native

    def rows(self, where: Where = None) -> Result:
        """Every valid document's row, in file-name order. `where` keeps only
        some: a dict of field values (compared as text, so 3 matches 3, 3.0
        and "3") or an SQL condition such as "points > 3 AND status != 'done'".
        Documents that fail validation are left out; see validate()."""
        if isinstance(where, collections.abc.Mapping):
            where = _for_native(where)
        # The native module parses a condition as the tail of this statement,
        # so a syntax error's position counts the statement's tokens.
        statement = _WHERE_PREFIX + where if isinstance(where, str) else None
        try:
            with translated(path=self._path, statement=statement):
                records, _ = self._native.load(where=where)
        except QuerySyntaxError as error:
            if isinstance(where, str):
                rebase_condition_error(error, _WHERE_PREFIX, where)
            raise
        columns: Dict[str, None] = {}
        for record in records:
            columns.update(dict.fromkeys(record))
        return Result(records, list(columns))

    def query(self, sql: str) -> Result:
        """Runs a SELECT over this table. The statement must name this table
        after FROM, as it would in the table's database."""
        with translated(path=self._path, statement=sql):
            records, columns = self._native.query(sql)
            # Only a statement that reads this table alone gets this far
            # (a join, a CTE or a subquery is refused), so the parsed name
            # is the one after FROM.
            statement = _native.parse_query(sql)
            if isinstance(statement, _native.Query):
                self._check_named(statement.table)
        return Result(records, columns)

    def execute(self, sql: str) -> str:
        """Runs an INSERT, UPDATE, DELETE or ALTER TABLE statement on this
        table and returns its message, such as "UPDATE 3". The statement
        must name this table."""
        with translated(path=self._path, statement=sql):
            statement = _native.parse_query(sql)
            if isinstance(statement, _native.Query):
                raise UsageError("Use query() for SELECT statements")
            # A view statement names no table; the module refuses it here.
            if isinstance(statement, _TABLE_STATEMENTS):
                self._check_named(statement.table)
            return self._native.execute_sql(sql)

    def _check_named(self, named: str) -> None:
        """Refuses a statement written for another table. The native handle
        runs any statement against its own folder whatever table it names,
        so a slip of the name (`DELETE FROM peple`) would change this one."""
        if named != self.name:
            raise QueryError(f"Unknown table '{named}': this folder holds table '{self.name}'", path=self._path)

    def validate(self) -> List[Finding]:
        """Every finding about the table's documents, in file-name order."""
        return self._validated()[0]

    def _validated(self) -> Tuple[List[Finding], List[Dict[str, Any]]]:
        """The findings about the table's documents and the rows of the valid
        ones, from one read of the documents as they are now: the handle's
        rows may be served from its cache, which an edit that kept a file's
        time escapes. A database's validation checks its foreign keys over
        these rows."""
        normalize = bool(self.schema["rules"]["normalize_numbered_headings"])
        with translated(path=self._path):
            _, rows, reported = _native.load_table(self._path)
            return table_findings(self._path, normalize=normalize, reported=reported), rows

    def insert(
        self,
        fields: Mapping[str, Any],
        *,
        body: Optional[str] = None,
        filename: Optional[str] = None,
        replace: bool = False,
    ) -> pathlib.Path:
        """Writes a new document and returns its path. Without `filename` the
        name is made from the "title" field. Without `body`, the document
        gets the H1 (from "h1" or "title") and the schema's sections, filled
        from the fields named like them. With `replace`, an existing file of
        that name is rewritten and keeps its creation time."""
        with translated(path=self._path):
            written = self._native.insert(_fields(fields), body=body, filename=filename, replace=replace)
        return pathlib.Path(written)

    def update(self, filename: str, fields: Mapping[str, Any], *, body: Optional[str] = None) -> pathlib.Path:
        """Sets frontmatter fields of one document (the others keep their
        values) and, with `body`, replaces everything below the frontmatter."""
        with translated(path=os.path.join(self._path, filename)):
            written = self._native.update(filename, _fields(fields), body=body)
        return pathlib.Path(written)

    def update_many(self, filenames: Sequence[str], fields: Mapping[str, Any]) -> List[pathlib.Path]:
        """Sets the same fields in several documents, one after the other; it
        stops at the first that fails, and those before it stay updated. An
        UPDATE statement through execute() changes all or none."""
        with translated(path=self._path):
            written = self._native.update_many(_names(filenames), _fields(fields))
        return [pathlib.Path(path) for path in written]

    def delete(self, filename: str) -> pathlib.Path:
        """Removes one document and returns its path."""
        with translated(path=os.path.join(self._path, filename)):
            return pathlib.Path(self._native.delete(filename))

    def rename_field(self, old_name: str, new_name: str) -> int:
        """Renames a frontmatter field or a section in every document and in
        the schema; returns how many documents had it."""
        with translated(path=self._path):
            return self._native.rename_field(old_name, new_name)

    def drop_field(self, name: str) -> int:
        """Removes a frontmatter field or a section from every document and
        from the schema; returns how many documents had it."""
        with translated(path=self._path):
            return self._native.drop_field(name)

    def merge_fields(self, sources: Sequence[str], *, into: str) -> int:
        """Merges the sections `sources` into one named `into`, in the schema
        and in every document that has any of them (a document with only one
        has it renamed); returns how many documents changed."""
        with translated(path=self._path):
            return self._native.merge_fields(_names(sources), into)
