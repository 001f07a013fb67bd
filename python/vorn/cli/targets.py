"""What the subcommands share: the statement argument (text, or "-" for
standard input) and the table or database a PATH argument names."""

import sys

from .. import _native
from ..api import open as open_path
from ..database import Target
from ..errors import translated


def read_statement(argument: str) -> str:
    """The SQL argument itself, or all of standard input for "-"."""
    return sys.stdin.read() if argument == "-" else argument


def open_target(path: str) -> Target:
    """The table or database at `path`."""
    return open_path(path)


def is_select(sql: str) -> bool:
    """Whether a statement is a SELECT (WITH ... SELECT included); raises
    QuerySyntaxError when it does not parse."""
    with translated(statement=sql):
        return isinstance(_native.parse_query(sql), _native.Query)
