"""`vorn validate PATH...`: every finding as `file:line: message`, the form
editors and CI annotate, then a summary line; exit status 1 when there is
any finding.

A PATH may be a table folder, a database directory, a `_vorn.md` or single
documents (as a pre-commit hook passes them). A document is checked with
everything around it that can make it wrong: its table's schema and, inside
a database, the foreign keys it holds; only its own findings are shown.
Markdown files outside any table are skipped.
"""

import argparse
import dataclasses
import json
import os
import sys
from typing import Any, Dict, List, Optional, Set, Union

from ..api import kind_of
from ..database import Database
from ..display import printable
from ..errors import NotFoundError
from ..findings import Finding
from ..table import Table
from ..validation import CONFIG_FILE, document_names
from .errors import FAILED, CommandError, OutputClosed


def add_parser(commands: Any, parents: List[argparse.ArgumentParser]) -> None:
    parser = commands.add_parser(
        "validate",
        parents=parents,
        help="check documents against their schema and foreign keys",
        description=(
            "Check table folders, database directories or single documents and print every finding "
            "as FILE:LINE: MESSAGE. Exit status 1 when there is any finding."
        ),
        epilog="Example: vorn validate examples/team",
    )
    parser.add_argument("paths", metavar="PATH", nargs="+", help="a table folder, a database directory, a _vorn.md or a document")
    parser.add_argument("--format", "-f", choices=["text", "json"], default="text", help="text (the default) or json")
    parser.set_defaults(run=run)


@dataclasses.dataclass
class _Check:
    """One table or database to validate, and which of its findings to show:
    all (`files` and `folders` empty and `whole` set), or those of the given
    documents and table folders."""

    root: str
    kind: str
    whole: bool = False
    files: Set[str] = dataclasses.field(default_factory=set)
    folders: Set[str] = dataclasses.field(default_factory=set)

    def wants(self, finding: Finding) -> bool:
        # Compared in full: the check's root may be written otherwise than
        # the paths the user gave (see _enclosing_database).
        file = os.path.abspath(finding.file)
        return self.whole or file in self.files or os.path.dirname(file) in self.folders


def run(arguments: argparse.Namespace) -> int:
    checks: Dict[str, _Check] = {}
    skipped: List[str] = []
    for path in arguments.paths:
        _plan(path, checks, skipped)
    findings: List[Finding] = []
    documents = 0
    for check in checks.values():
        target = Database(check.root) if check.kind == "database" else Table(check.root)
        findings.extend(finding for finding in target.validate() if check.wants(finding))
        documents += _documents_checked(check, target)
    status = FAILED if findings else 0
    try:
        if arguments.format == "json":
            print(json.dumps(_report(findings, documents, skipped), indent=2, ensure_ascii=False))
        else:
            for finding in findings:
                print(_one_line_finding(finding))
            print(_summary(findings, documents, skipped))
        if sys.stdout is not None:  # None when the command ran with stdout closed
            sys.stdout.flush()
    except BrokenPipeError as error:
        # A check piped into `head` still fails when there are findings.
        raise OutputClosed(status) from error
    return status


def _one_line_finding(finding: Finding) -> str:
    """A finding as one `file:line: message` line. A line break in a value
    or key the message quotes is shown as an escape: as it is, it would
    start a line that reads as a finding of its own."""
    return printable(str(finding).translate(_LINE_BREAKS))


# The line breaks `printable` keeps or leaves alone; the others it escapes.
_LINE_BREAKS = {ord("\n"): "\\n", 0x2028: "\\u2028", 0x2029: "\\u2029"}


def _plan(path: str, checks: Dict[str, _Check], skipped: List[str]) -> None:
    """Adds what `path` asks to check to `checks`, keyed by root folder."""
    if not os.path.exists(path):
        raise CommandError(f"{path}: no such file or folder")
    if os.path.isdir(path) or os.path.basename(path) == CONFIG_FILE:
        folder = path if os.path.isdir(path) else (os.path.dirname(path) or ".")
        kind = kind_of(folder)
        if kind is None:
            raise CommandError(f"{os.path.join(folder, CONFIG_FILE)}: 'type' must be 'schema' (a table) or 'database'")
        database = _enclosing_database(folder) if kind == "table" else None
        if database is None:
            _check(checks, folder, kind).whole = True
        else:
            _check(checks, database, "database").folders.add(os.path.abspath(folder))
        return
    folder = os.path.dirname(path) or "."
    if not path.endswith(".md") or not _is_table(folder):
        skipped.append(path)
        return
    database = _enclosing_database(folder)
    check = _check(checks, database or folder, "database" if database else "table")
    check.files.add(os.path.abspath(path))


def _check(checks: Dict[str, _Check], root: str, kind: str) -> _Check:
    key = os.path.normpath(root)
    if key not in checks:
        checks[key] = _Check(root, kind)
    return checks[key]


def _is_table(folder: str) -> bool:
    # Only a folder without a `_vorn.md` holds no table: one that cannot be
    # read is reported, never taken for no schema at all.
    try:
        return kind_of(folder) == "table"
    except NotFoundError:
        return False


def _enclosing_database(folder: str) -> Optional[str]:
    """The database directory a table folder belongs to, if any."""
    normal = os.path.normpath(folder)
    if normal in (os.curdir, os.pardir) or normal.endswith(os.sep + os.pardir):
        # Written as "." or "..", the folder names no parent: the one above
        # it in full, so that a check run inside a table still sees its
        # database and the foreign keys its documents hold.
        parent = os.path.dirname(os.path.abspath(normal))
    else:
        parent = os.path.dirname(normal) or os.curdir
    if os.path.abspath(parent) == os.path.abspath(normal):
        return None
    # A database file that cannot be read is reported: taken for none, its
    # foreign keys would go unchecked and the document pass.
    try:
        return parent if kind_of(parent) == "database" else None
    except NotFoundError:
        return None


def _documents_checked(check: _Check, target: Union[Table, Database]) -> int:
    """How many documents the check covered, each counted once."""
    tables = [target.table(name) for name in target.table_names] if isinstance(target, Database) else [target]
    documents = set(check.files)
    for table in tables:
        folder = os.path.abspath(str(table.path))
        if check.whole or folder in check.folders:
            documents.update(os.path.join(folder, name) for name in document_names(folder))
    return len(documents)


def _plural(count: int, noun: str) -> str:
    return f"{count} {noun}" if count == 1 else f"{count} {noun}s"


def _summary(findings: List[Finding], documents: int, skipped: List[str]) -> str:
    files = len({finding.file for finding in findings})
    checked = f"{_plural(documents, 'document')} checked"
    text = f"{_plural(len(findings), 'finding')} in {_plural(files, 'file')} ({checked})" if findings else f"No findings ({checked})"
    if skipped:
        text += f"; skipped {_plural(len(skipped), 'file')} outside any table"
    return text


def _report(findings: List[Finding], documents: int, skipped: List[str]) -> Dict[str, Any]:
    return {
        "findings": [finding.to_dict() for finding in findings],
        "summary": {
            "findings": len(findings),
            "files": len({finding.file for finding in findings}),
            "documents": documents,
            "skipped": skipped,
        },
    }
