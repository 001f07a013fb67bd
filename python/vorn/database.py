"""A database: a directory of table folders whose own `_vorn.md` names it
and declares the foreign keys between the tables and the stored views.
Queries across tables, statements, deletes that follow foreign keys,
renames and validation of the whole."""

import contextlib
import dataclasses
import os
import pathlib
from typing import Any, Dict, Iterator, List, Optional, Union

from . import _native
from .errors import NotFoundError, QuerySyntaxError, SchemaError, UsageError, folder_not_found, translated
from .findings import Finding
from .results import Result
from .table import PathLike, Table, is_select, rebase_condition_error
from .validation import CONFIG_FILE, foreign_key_findings, view_findings


@dataclasses.dataclass(frozen=True)
class ForeignKey:
    """`from_table.from_column` holds values of `to_table.to_column`: one
    value, or a list of them."""

    from_table: str
    from_column: str
    to_table: str
    to_column: str

    def __str__(self) -> str:
        return f"{self.from_table}.{self.from_column} -> {self.to_table}.{self.to_column}"


@dataclasses.dataclass(frozen=True)
class View:
    """A stored view: a name and the SELECT that gives its rows."""

    name: str
    query: str


@dataclasses.dataclass(frozen=True)
class DeletePlan:
    """What a delete would do, without doing it. `deletes` names each row
    the statement matches as "table/file"; `cascades` each further change,
    as "DELETE table/file" or "PRUNE table/file remove 'value' from field";
    `violations` each reference that a RESTRICT delete would leave behind."""

    deletes: List[str]
    cascades: List[str]
    violations: List[str]


class Database:
    """A database directory: `vorn.Database("examples/team")`."""

    def __init__(self, path: PathLike) -> None:
        self._path = os.fspath(path)
        if not os.path.isdir(self._path):
            raise folder_not_found(self._path)
        if not os.path.isfile(self._config_path):
            raise NotFoundError(f"{self._path}: not a database directory (it has no {CONFIG_FILE})", path=self._path)
        try:
            with translated(path=self._config_path):
                self._native = _native.KernDatabase(self._path)
        except SchemaError as error:
            # The native message names a broken table schema by file name
            # only; find which table folder it is.
            error.path = self._broken_schema() or error.path
            raise

    def __repr__(self) -> str:
        return f"<vorn.Database {self.name!r} at {self._path!r}>"

    @property
    def _config_path(self) -> str:
        return os.path.join(self._path, CONFIG_FILE)

    @property
    def name(self) -> str:
        """The name the database's `_vorn.md` gives it."""
        return self._native.name

    @property
    def path(self) -> pathlib.Path:
        """The database directory."""
        return pathlib.Path(self._path)

    @property
    def native(self) -> "_native.KernDatabase":
        """The native handle underneath, for what this class does not offer."""
        return self._native

    @property
    def table_names(self) -> List[str]:
        """The names of the tables, sorted."""
        return self._native.table_names

    @property
    def view_names(self) -> List[str]:
        """The names of the stored views, as `_vorn.md` lists them now."""
        with translated(path=self._config_path):
            return self._native.view_names

    @property
    def foreign_keys(self) -> List[ForeignKey]:
        """The foreign keys `_vorn.md` declares, in its order."""
        keys = []
        for entry in self._config_list("foreign_keys"):
            source, target = entry.get("from"), entry.get("to")
            if isinstance(source, str) and isinstance(target, str) and "." in source and "." in target:
                from_table, from_column = source.split(".", 1)
                to_table, to_column = target.split(".", 1)
                keys.append(ForeignKey(from_table, from_column, to_table, to_column))
        return keys

    @property
    def views(self) -> List[View]:
        """The stored views `_vorn.md` lists, in its order."""
        return [
            View(entry["name"], entry["query"])
            for entry in self._config_list("views")
            if isinstance(entry.get("name"), str) and isinstance(entry.get("query"), str)
        ]

    def table(self, name: str) -> Table:
        """The table of that name, as a new handle of its own."""
        with translated(path=self._path):
            return Table._adopt(self._native.table(name))

    def query(self, sql: str) -> Result:
        """Runs a SELECT over the database: joins, views, common table
        expressions (WITH) and subqueries."""
        with translated(path=self._path, statement=sql):
            records, columns = self._native.query(sql)
        return Result(records, columns)

    def execute(self, sql: str) -> str:
        """Runs INSERT, UPDATE, DELETE (with CASCADE or RESTRICT), ALTER
        TABLE, CREATE VIEW or DROP VIEW and returns its message."""
        with translated(path=self._path, statement=sql):
            if is_select(sql):
                raise UsageError("Use query() for SELECT statements")
            return self._native.execute(sql)

    def delete(self, table: str, where: Optional[str] = None, *, cascade: bool = False, restrict: bool = False) -> str:
        """Deletes the rows of `table` that match the SQL condition `where`
        (every row when None). With `cascade`, rows that refer to them through
        a foreign key are deleted too and list references are pruned; with
        `restrict`, nothing is deleted while any reference exists."""
        with self._condition(table, where):
            result = self._native.delete(table, where, cascade=cascade, restrict=restrict)
        return str(result)

    def plan_delete(self, table: str, where: Optional[str] = None, *, cascade: bool = False, restrict: bool = False) -> DeletePlan:
        """What delete() with the same arguments would do; changes nothing."""
        with self._condition(table, where):
            plan = self._native.delete(table, where, cascade=cascade, restrict=restrict, dry_run=True)
        if not isinstance(plan, dict):
            raise UsageError(f"expected a plan, got {plan!r}")
        return DeletePlan(plan["primary_deletes"], plan["cascade_actions"], plan["restrict_violations"])

    def rename_row(self, table: str, old_filename: str, new_filename: str) -> str:
        """Renames a document and rewrites the references that name it through
        a foreign key to its `path`."""
        with translated(path=self._path):
            return self._native.rename(table, old_filename, new_filename)

    def rename_table(self, old_name: str, new_name: str) -> str:
        """Renames a table, its folder and the foreign keys that name it.
        Stored views that read the old name are not rewritten."""
        with translated(path=self._path):
            return self._native.rename_table(old_name, new_name)

    def validate(self) -> List[Finding]:
        """Every finding: each table's documents (in table-name order), then
        values that no foreign key target holds, then views that fail. The
        directory is read as it is now, with the tables added or removed
        since this handle was opened."""
        current = Database(self._path)
        findings: List[Finding] = []
        rows_by_table: Dict[str, List[Dict[str, Any]]] = {}
        folders: Dict[str, str] = {}
        for name in current.table_names:
            table = current.table(name)
            found, rows_by_table[name] = table._validated()
            findings.extend(found)
            folders[name] = str(table.path)
        findings.extend(foreign_key_findings(current.foreign_keys, rows_by_table, folders, self._config_path))
        findings.extend(view_findings(current.native, current.views, current.table_names, self._config_path))
        return findings

    @contextlib.contextmanager
    def _condition(self, table: str, where: Optional[str]) -> Iterator[None]:
        """Translates the native errors of a call that runs `where` as the
        condition of "DELETE FROM {table} WHERE {where}"; a syntax error
        points into `where`."""
        if where is not None and not isinstance(where, str):
            # rows() takes a dict of field values too; a delete takes text only.
            raise UsageError(f"where must be a SQL WHERE string, not {type(where).__name__}", path=self._path)
        prefix = f"DELETE FROM {table} WHERE "
        try:
            with translated(path=self._path, statement=None if where is None else prefix + where):
                yield
        except QuerySyntaxError as error:
            if where is not None:
                rebase_condition_error(error, prefix, where)
            raise

    def _config_list(self, key: str) -> List[Dict[str, Any]]:
        with translated(path=self._config_path):
            frontmatter = _native.parse_file(self._config_path)["raw_frontmatter"]
        entries = frontmatter.get(key) if isinstance(frontmatter, dict) else None
        return [entry for entry in entries if isinstance(entry, dict)] if isinstance(entries, list) else []

    def _broken_schema(self) -> Optional[str]:
        for entry in sorted(os.listdir(self._path)):
            schema = os.path.join(self._path, entry, CONFIG_FILE)
            if os.path.isfile(schema):
                try:
                    _native.load_schema(os.path.join(self._path, entry))
                except (RuntimeError, ValueError):
                    return schema
        return None


Target = Union[Table, Database]
