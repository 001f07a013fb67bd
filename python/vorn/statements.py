"""Reading statement text without parsing it: where the native parser's
tokens start (its messages name a token by its index, which a person cannot
count), and where a statement typed over several lines ends.

The token pattern is the query language's own: the same six alternatives in
the same order, so that token number N here is token number N there.
"""

import re
from typing import List, Optional, Tuple

_TOKEN = re.compile(
    r"""
    \s*
    (
        `[^`]+`
      | '(?:[^'\\]|\\.)*'
      | \d{4}-\d{1,2}-\d{1,2}
        (?:[T\x20]\d{1,2}:\d{2}(?::\d{2})?(?:\.\d+)?(?:Z|[+-]\d{2}:?\d{2})?)?
      | \d+(?:\.\d+)?
      | <=|>=|!=|[=<>,*()+\-/%]
      | [A-Za-z_][A-Za-z0-9_./-]*
    )
    """,
    re.VERBOSE,
)


def token_offsets(statement: str) -> List[int]:
    """The character offset at which each token of `statement` starts."""
    return [match.start(1) for match in _TOKEN.finditer(statement)]


def token_offset(statement: str, index: int) -> Optional[int]:
    """Where token number `index` (0-based) starts, or None past the end."""
    offsets = token_offsets(statement)
    return offsets[index] if 0 <= index < len(offsets) else None


def line_and_column(text: str, offset: int) -> Tuple[int, int]:
    """The 1-based line and column of a character offset."""
    line = text.count("\n", 0, offset) + 1
    column = offset - (text.rfind("\n", 0, offset) + 1) + 1
    return line, column


def split_statements(text: str) -> Tuple[List[str], str]:
    """Cuts `text` at every ';' that stands outside a quoted string or a
    backtick name. Returns the finished statements (without their ';', blank
    ones left out) and the unfinished rest, which still waits for its ';'."""
    finished: List[str] = []
    start = 0
    quote: Optional[str] = None
    index = 0
    while index < len(text):
        character = text[index]
        if quote == "'":
            if character == "\\":
                index += 1  # a backslash keeps the next character inside the string
            elif character == "'":
                quote = None
        elif quote == "`":
            if character == "`":
                quote = None
        elif character in "'`":
            quote = character
        elif character == ";":
            statement = text[start:index].strip()
            if statement:
                finished.append(statement)
            start = index + 1
        index += 1
    return finished, text[start:]
