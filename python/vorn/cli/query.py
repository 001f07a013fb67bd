"""`vorn query PATH SQL`: runs a SELECT and prints its rows as a fitted
table, JSON, JSON Lines, CSV or Markdown."""

import argparse
from typing import Any, List

from ..api import open as open_target
from ..formatting import FORMATS
from .errors import CommandError
from .targets import is_select, read_statement


def add_parser(commands: Any, parents: List[argparse.ArgumentParser]) -> None:
    parser = commands.add_parser(
        "query",
        parents=parents,
        help="run a SELECT and print its rows",
        description="Run a SELECT over a table folder or a database directory and print its rows.",
        epilog="Example: vorn query examples/team \"SELECT name, role FROM people ORDER BY name\"",
    )
    parser.add_argument("path", metavar="PATH", help="a table folder or a database directory")
    parser.add_argument("sql", metavar="SQL", help='the SELECT statement, or "-" to read it from standard input')
    parser.add_argument(
        "--format",
        "-f",
        choices=sorted(FORMATS),
        default="table",
        help="table (fitted to the terminal, the default), json, jsonl, csv or markdown",
    )
    parser.set_defaults(run=run)


def run(arguments: argparse.Namespace) -> int:
    sql = read_statement(arguments.sql)
    target = open_target(arguments.path)
    if not is_select(sql):
        raise CommandError("query runs SELECT statements; use 'vorn exec' to change data")
    result = target.query(sql)
    text = FORMATS[arguments.format](result.columns, result.rows)
    if text:
        print(text)
    return 0
