"""Reading statement text without parsing it: where the native parser's
tokens start (its messages name a token by its index, which a person cannot
count), and where a statement typed over several lines ends.

The token pattern is the query language's own: the same six alternatives in
the same order, so that token number N here is token number N there.
"""

import re
import unicodedata
from typing import List, Optional, Tuple

# Every alternative but the name, anchored where a token may start.
_TOKEN = re.compile(
    r"""
    `[^`]+`
  | '(?:[^'\\]|\\.)*'
  | \d{4}-\d{1,2}-\d{1,2}
    (?:[T\x20]\d{1,2}:\d{2}(?::\d{2})?(?:\.\d+)?(?:Z|[+-]\d{2}:?\d{2})?)?
  | \d+(?:\.\d+)?
  | <=|>=|!=|[=<>,*()+\-/%]
    """,
    re.VERBOSE,
)

_ASCII_NAME_START = frozenset("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz_")
_ASCII_NAME_TAIL = _ASCII_NAME_START | frozenset("0123456789./-")
# Outside ASCII, a name starts with a letter and goes on with letters, marks,
# digits and connector punctuation (and the zero-width joiners), as the
# native tokenizer reads it by the character's general category.
_LETTERS = frozenset(("Lu", "Ll", "Lt", "Lm", "Lo", "Nl"))
_WORD = _LETTERS | frozenset(("Mn", "Mc", "Me", "Nd", "Pc"))


def _name_end(statement: str, start: int) -> int:
    """Where the name starting at `start` ends, or `start` when none does."""
    first = statement[start]
    if first not in _ASCII_NAME_START and (first.isascii() or unicodedata.category(first) not in _LETTERS):
        return start
    end = start + 1
    while end < len(statement):
        character = statement[end]
        if character.isascii():
            if character not in _ASCII_NAME_TAIL:
                break
        elif character not in "\u200c\u200d" and unicodedata.category(character) not in _WORD:
            break
        end += 1
    return end


def token_offsets(statement: str) -> List[int]:
    """The character offset at which each token of `statement` starts. A
    character where no token starts is passed over, as the native tokenizer
    drops it."""
    offsets: List[int] = []
    position = 0
    while position < len(statement):
        found = _TOKEN.match(statement, position)
        end = found.end() if found is not None else _name_end(statement, position)
        if end > position:
            offsets.append(position)
            position = end
        else:
            position += 1
    return offsets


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
    splitter = StatementSplitter()
    finished = splitter.feed(text)
    return finished, splitter.pending


class StatementSplitter:
    """`split_statements` for text that comes a piece at a time (the lines a
    shell reads): each piece is scanned once, where scanning the unfinished
    rest again with every line would take time in the square of its length."""

    def __init__(self) -> None:
        self.pending = ""  # the unfinished rest, which still waits for its ';'
        self._scanned = 0  # how much of it was scanned, with what state
        self._quote: Optional[str] = None
        self._escaped = False  # the last character scanned was a backslash in a string

    def feed(self, text: str) -> List[str]:
        """Adds `text`; returns the statements it finished."""
        self.pending += text
        finished: List[str] = []
        start = 0
        pending = self.pending
        for index in range(self._scanned, len(pending)):
            character = pending[index]
            if self._escaped:
                self._escaped = False  # a backslash keeps the next character inside the string
            elif self._quote == "'":
                if character == "\\":
                    self._escaped = True
                elif character == "'":
                    self._quote = None
            elif self._quote == "`":
                if character == "`":
                    self._quote = None
            elif character in "'`":
                self._quote = character
            elif character == ";":
                statement = pending[start:index].strip()
                if statement:
                    finished.append(statement)
                start = index + 1
        self.pending = pending[start:]
        self._scanned = len(self.pending)
        return finished

    def reset(self) -> None:
        """Drops the unfinished rest (Ctrl-C in the shell)."""
        self.pending = ""
        self._scanned = 0
        self._quote = None
        self._escaped = False
