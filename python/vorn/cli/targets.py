"""What the subcommands share: the statement argument (text, or "-" for
standard input) and whether it is a SELECT."""

import sys

from .. import table
from ..errors import translated


def read_statement(argument: str) -> str:
    """The SQL argument itself, or all of standard input for "-"."""
    return sys.stdin.read() if argument == "-" else argument


def is_select(sql: str) -> bool:
    """Whether a statement is a SELECT (WITH ... SELECT included); raises
    QuerySyntaxError when it does not parse."""
    with translated(statement=sql):
        return table.is_select(sql)
