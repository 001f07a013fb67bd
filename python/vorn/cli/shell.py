"""`vorn shell PATH`: an interactive SQL prompt over a table or a database.

A statement may run over several lines and ends with ';'. Lines that start
with '.' at the start of a statement are commands: .tables, .schema NAME,
.help and .quit. At a terminal the prompt keeps a history (in
~/.vorn_history, or the file VORN_HISTORY names) through readline where the
platform has it. With standard input from a file or a pipe there is no
prompt, each result is printed as at the terminal, and the exit status is 1
when any statement failed.
"""

import argparse
import os
import sys
from typing import Any, Callable, Dict, List, Optional, TextIO

from ..api import open as open_target
from ..display import printable
from ..database import Database, Target
from ..errors import Error
from ..formatting import fitted_table
from ..statements import StatementSplitter
from ..table import Table
from .errors import describe
from .targets import is_select

PROMPT = "vorn> "
CONTINUATION = "  ...> "

HELP = """\
Statements end with ';' and may span lines:
  SELECT ...;                        print the rows
  INSERT / UPDATE / DELETE ...;      change documents
  ALTER TABLE, CREATE VIEW, DROP VIEW
Commands:
  .tables          list the tables (and views)
  .schema NAME     show a table's fields and sections, or a view's query
  .help            show this text
  .quit            leave (so does Ctrl-D)"""


def add_parser(commands: Any, parents: List[argparse.ArgumentParser]) -> None:
    parser = commands.add_parser(
        "shell",
        parents=parents,
        help="an interactive SQL prompt",
        description="An interactive SQL prompt over a table folder or a database directory. Type .help for help.",
        epilog="Example: vorn shell examples/team",
    )
    parser.add_argument("path", metavar="PATH", help="a table folder or a database directory")
    parser.set_defaults(run=run)


def run(arguments: argparse.Namespace) -> int:
    target = open_target(arguments.path)
    interactive = sys.stdin.isatty()
    if interactive:
        _start_history()
        kind = "database" if isinstance(target, Database) else "table"
        print(printable(f"vorn shell on {kind} '{target.name}' ({arguments.path}). Type .help for help, .quit to leave."))
    session = Session(target, sys.stdout, sys.stderr)
    splitter = StatementSplitter()
    while not session.finished:
        try:
            line = _read_line(CONTINUATION if splitter.pending.strip() else PROMPT, interactive)
        except KeyboardInterrupt:
            # Ctrl-C drops the statement being typed, not the shell.
            print()
            splitter.reset()
            continue
        if line is None:
            break
        if not splitter.pending.strip() and line.strip().startswith("."):
            session.command(line.strip())
            continue
        for statement in splitter.feed(line + "\n"):
            session.statement(statement)
    if splitter.pending.strip():
        # Input that ends without ';' still runs: a file of statements need
        # not end with one.
        session.statement(splitter.pending.strip())
    return 1 if session.failures and not interactive else 0


def _read_line(prompt: str, interactive: bool) -> Optional[str]:
    """The next line, or None at the end of input."""
    if interactive:
        try:
            return input(prompt)
        except EOFError:
            print()
            return None
    line = sys.stdin.readline()
    return line.rstrip("\n") if line else None


def _start_history() -> None:
    try:
        import readline
    except ImportError:
        return  # no line editing on this platform; the prompt still works
    import atexit

    path = os.environ.get("VORN_HISTORY") or os.path.join(os.path.expanduser("~"), ".vorn_history")
    try:
        readline.read_history_file(path)
    except OSError:
        pass  # no history yet
    readline.set_history_length(1000)

    def save() -> None:
        try:
            readline.write_history_file(path)
        except OSError:
            pass  # a history that cannot be saved must not spoil the exit

    atexit.register(save)


class Session:
    """Runs what is typed against one table or database and writes the
    answers; counts the statements that failed."""

    def __init__(self, target: Target, output: TextIO, errors: TextIO) -> None:
        self.target = target
        self.output = output
        self.errors = errors
        self.failures = 0
        self.finished = False
        self._commands: Dict[str, Callable[[List[str]], None]] = {
            ".tables": self._tables,
            ".schema": self._schema,
            ".help": lambda words: self._say(HELP),
            ".quit": self._quit,
            ".exit": self._quit,
        }

    def statement(self, sql: str) -> None:
        try:
            if is_select(sql):
                result = self.target.query(sql)
                self._say(fitted_table(result.columns, result.rows))
            else:
                self._say(self.target.execute(sql))
        except Error as error:
            self._fail(describe(error))

    def command(self, line: str) -> None:
        words = line.split()
        handler = self._commands.get(words[0])
        if handler is None:
            self._fail(f"unknown command {words[0]}; type .help for the commands")
            return
        try:
            handler(words[1:])
        except Error as error:
            self._fail(describe(error))

    def _say(self, text: str) -> None:
        print(printable(text), file=self.output)

    def _fail(self, message: str) -> None:
        self.failures += 1
        print(f"error: {printable(message)}", file=self.errors)

    def _quit(self, words: List[str]) -> None:
        self.finished = True

    def _tables(self, words: List[str]) -> None:
        if isinstance(self.target, Database):
            names = self.target.table_names + [f"{name} (view)" for name in self.target.view_names]
        else:
            names = [self.target.name]
        self._say("\n".join(names))

    def _schema(self, words: List[str]) -> None:
        if len(words) != 1:
            self._fail("usage: .schema NAME")
            return
        name = words[0]
        if isinstance(self.target, Database):
            views = {view.name: view.query for view in self.target.views}
            if name in views and name not in self.target.table_names:
                self._say(f"view {name}: {views[name]}")
                return
            if name not in self.target.table_names:
                self._fail(f"no table or view named {name!r}; .tables lists them")
                return
            table = self.target.table(name)
            references = {key.from_column: f"{key.to_table}.{key.to_column}" for key in self.target.foreign_keys if key.from_table == name}
        else:
            if name != self.target.name:
                self._fail(f"no table named {name!r}; this shell is on table {self.target.name!r}")
                return
            table, references = self.target, {}
        self._say(describe_schema(table, references))


def describe_schema(table: Table, references: Dict[str, str]) -> str:
    """A table's schema as a few aligned lines: each field with its type,
    whether it is required, its allowed values and what it refers to, then
    each section."""
    schema = table.schema
    lines = [f"table {table.name} ({table.path})"]
    entries = [("path", "string", "the document's file name")]
    for name, field in schema["frontmatter"].items():
        notes = ["required"] if field["required"] else []
        if "enum" in field:
            notes.append("one of " + ", ".join(field["enum"]))
        if name in references:
            notes.append("refers to " + references[name])
        entries.append((name, field["type"], "; ".join(notes)))
    for name, section in schema["sections"].items():
        entries.append((f"## {name}", section["type"], "required" if section["required"] else ""))
    name_width = max(len(entry[0]) for entry in entries)
    type_width = max(len(entry[1]) for entry in entries)
    for name, kind, remark in entries:
        lines.append(f"  {name.ljust(name_width)}  {kind.ljust(type_width)}  {remark}".rstrip())
    return "\n".join(lines)
