"""Every finding about a table folder or a database directory.

A table's findings come from the native validator, one document at a time
so that each keeps its kind, field and line. A database adds what its
`_vorn.md` promises: every foreign key is checked over the tables' valid
rows, and every view must run. The native module checks both when it loads a
database but hands the findings to no one, so they are worked out here by
the same rules: values compare by their display text, a list field refers
through each of its items, and a view sees only the views declared before
it.
"""

import os
import re
from typing import Any, Dict, List, Optional, Sequence, Set

from . import _native
from .display import display_text
from .findings import DocumentLines, Finding, locate

CONFIG_FILE = "_vorn.md"


def document_names(folder: str) -> List[str]:
    """The documents of a table folder, in the order the native loader reads
    them: names ending in ".md" except the schema, sorted byte-wise."""
    names = [name for name in os.listdir(folder) if name.endswith(".md") and name != CONFIG_FILE]
    return sorted(names, key=lambda name: name.encode("utf-8", "surrogateescape"))


def table_findings(
    folder: str, names: Optional[Sequence[str]] = None, *, normalize: bool = False, reported: Optional[Sequence[str]] = None
) -> List[Finding]:
    """The findings of the documents `names` of a table folder (all of them
    when None), in document order. `normalize` is the schema's rule for
    numbered headings, which decides how a heading is named. `reported`,
    the texts of a validation of the whole table made just before (its
    handle's), spares every document none of them names from being read
    again: each document read alone reads its schema again too."""
    named = None if reported is None else _files_named(reported)
    findings: List[Finding] = []
    for name in document_names(folder) if names is None else names:
        path = os.path.join(folder, name)
        if named is not None and _as_reported(name) not in named and _as_reported(path) not in named:
            continue
        try:
            raw = _native.validate_file({"path": name}, folder)
        except (RuntimeError, ValueError, UnicodeError) as error:
            # A document that cannot be read at all: one finding, as the
            # native loader reports it.
            findings.append(Finding(path, 1, "parse_error", str(error)))
            continue
        if not raw:
            continue
        document = DocumentLines(path)
        for item in raw:
            findings.append(Finding(path, locate(item, document, normalize), item["error_type"], item["message"], item.get("field")))
    return findings


# Where a finding's text names its file: the file, with the line when there
# is one, then ": ".
_FILE_NAMED = re.compile(r"\.md:(?:\d+:)? ")


def _files_named(texts: Sequence[str]) -> Set[str]:
    """Every text a finding could name its document by: each prefix of a
    finding's text that ends in ".md" where a file name may end. Some are
    not files (a message may hold ".md: " too), which only costs a read."""
    named: Set[str] = set()
    for text in texts:
        for found in _FILE_NAMED.finditer(text):
            named.add(text[: found.start() + 3])
    return named


def _as_reported(path: str) -> str:
    """A path as the native module writes it in a finding: a name that is
    not UTF-8 with one U+FFFD for each byte that does not decode (where
    Python's own "replace" gives one for a whole cut-off sequence)."""
    escaped = os.fsencode(path).decode("utf-8", "surrogateescape")
    return _UNDECODED_BYTE.sub("\ufffd", escaped)


# The stand-ins "surrogateescape" gives the bytes that do not decode.
_UNDECODED_BYTE = re.compile("[\udc80-\udcff]")


def foreign_key_findings(
    foreign_keys: Sequence[Any],
    rows_by_table: Dict[str, List[Dict[str, Any]]],
    folders: Dict[str, str],
    config_path: str,
) -> List[Finding]:
    """One finding per foreign key naming a table that does not exist, and
    one per referencing value that matches no row of the table it names.
    `foreign_keys` hold from_table, from_column, to_table and to_column;
    `folders` gives each table's folder, for the findings' file paths."""
    config = DocumentLines(config_path)
    findings: List[Finding] = []
    for key in foreign_keys:
        missing = next((name for name in (key.to_table, key.from_table) if name not in rows_by_table), None)
        if missing is not None:
            line = _line_containing(config, f"{key.from_table}.{key.from_column}")
            findings.append(Finding(config_path, line, "fk_missing_table", f"Foreign key references unknown table '{missing}'"))
            continue
        referenced = {
            display_text(row[key.to_column])
            for row in rows_by_table[key.to_table]
            if key.to_column in row and row[key.to_column] is not None
        }
        for row in rows_by_table[key.from_table]:
            value = row.get(key.from_column)
            if value is None:
                continue
            texts = value if isinstance(value, list) else [display_text(value)]
            unknown = [text for text in texts if text not in referenced]
            if not unknown:
                continue
            path = os.path.join(folders[key.from_table], display_text(row.get("path")))
            line = DocumentLines(path).key_line(key.from_column) or 1
            for text in unknown:
                message = f"{key.from_column} = '{text}' not found in {key.to_table}.{key.to_column}"
                findings.append(Finding(path, line, "fk_violation", message, key.from_column))
    return findings


def view_findings(database: "_native.KernDatabase", views: Sequence[Any], table_names: Sequence[str], config_path: str) -> List[Finding]:
    """One finding per view that conflicts with a table or an earlier view,
    or whose query fails. `views` hold name and query, in file order."""
    config = DocumentLines(config_path)
    findings: List[Finding] = []
    available = set(table_names)
    # A view's line is looked for only when it has a finding: found for
    # each of thousands of views, it took time in the square of their count.
    for view in views:
        if view.name in available:
            message = f"View '{view.name}' conflicts with existing table name"
            findings.append(Finding(config_path, _view_line(config, view.name), "view_error", message, view.name))
            continue
        problem = _view_problem(database, view.query, available)
        if problem is None:
            available.add(view.name)
        else:
            message = f"View '{view.name}': {problem}"
            findings.append(Finding(config_path, _view_line(config, view.name), "view_error", message, view.name))
    return findings


def _view_problem(database: "_native.KernDatabase", query: str, available: Set[str]) -> Optional[str]:
    """Why a view's query fails, or None when it runs. A view is built from
    the tables and the views before it, so naming any other view fails even
    though a query run now would see every view."""
    try:
        parsed = _native.parse_query(query)
        if not isinstance(parsed, _native.Query):
            return "Query execution error: View query must be a SELECT statement"
        named = [parsed.table] + [join.table for join in parsed.joins]
        for name in named:
            if name != "_subquery" and name not in available:
                return f"Query execution error: table '{name}' not found in database"
        database.query(query)
    except (RuntimeError, ValueError) as error:
        return str(error)
    return None


def _view_line(document: DocumentLines, name: str) -> int:
    """The line of the `name:` entry that declares a view."""
    entry = re.compile(r"\bname:\s*['\"]?" + re.escape(name) + r"['\"]?\s*(?:[,}]|$)")
    for index, line in enumerate(document.lines):
        if entry.search(line):
            return index + 1
    return 1


def _line_containing(document: DocumentLines, text: str) -> int:
    for index, line in enumerate(document.lines):
        if text in line:
            return index + 1
    return 1
