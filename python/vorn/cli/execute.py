"""`vorn exec PATH SQL`: runs a statement that changes data (INSERT, UPDATE,
DELETE, ALTER TABLE, CREATE VIEW, DROP VIEW) and prints its message."""

import argparse
from typing import Any, List

from ..api import open as open_target
from ..display import printable
from ..errors import Error, QuerySyntaxError
from .errors import FAILED, CommandError, describe
from .targets import is_select, read_statement


def add_parser(commands: Any, parents: List[argparse.ArgumentParser]) -> None:
    parser = commands.add_parser(
        "exec",
        parents=parents,
        help="run INSERT, UPDATE, DELETE, ALTER TABLE, CREATE VIEW or DROP VIEW",
        description=(
            "Run one statement that changes a table folder or a database directory and print its message. "
            "A statement that fails leaves every file as it was."
        ),
        epilog="Example: vorn exec examples/team \"UPDATE tasks SET status = 'done' WHERE owner = 'ana'\"",
    )
    parser.add_argument("path", metavar="PATH", help="a table folder or a database directory")
    parser.add_argument("sql", metavar="SQL", help='the statement, or "-" to read it from standard input')
    parser.set_defaults(run=run)


def run(arguments: argparse.Namespace) -> int:
    sql = read_statement(arguments.sql)
    target = open_target(arguments.path)
    if is_select(sql):
        raise CommandError("exec runs statements that change data; use 'vorn query' for a SELECT")
    try:
        message = target.execute(sql)
    except QuerySyntaxError:
        raise
    except Error as error:
        raise CommandError(f"{describe(error)} (no file was changed)", FAILED) from error
    print(printable(message))
    return 0
