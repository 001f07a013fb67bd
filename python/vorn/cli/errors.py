"""How a failure reads on the command line: one line, naming the file (and
the line or column where known), and the exit status that goes with it."""

import re
from typing import Optional

from ..errors import Error, NotFoundError, QuerySyntaxError, SchemaError

# Exit statuses: a finding or a failed statement is 1; a command line that
# cannot be carried out as written (a missing path, a SELECT given to exec)
# is 2, as for an unknown option.
FAILED = 1
BAD_USAGE = 2

_KEY_NAMED = re.compile(r"(?:frontmatter|sections)\.([^ ]+) (?:must be|has invalid)")


class CommandError(Exception):
    """A command that cannot go on; `status` is its exit status."""

    def __init__(self, message: str, status: int = BAD_USAGE) -> None:
        super().__init__(message)
        self.status = status


class OutputClosed(Exception):
    """The reader of stdout went away (`vorn validate ... | head`) after the
    command had decided its exit status, which stands."""

    def __init__(self, status: int) -> None:
        super().__init__(status)
        self.status = status


def status_of(error: Error) -> int:
    """A path that names nothing vorn can open is bad usage; every other
    failure is a failed command."""
    return BAD_USAGE if isinstance(error, NotFoundError) else FAILED


def describe(error: Error) -> str:
    """One line for a failure, with the file it is about in front."""
    message = one_line(str(error))
    if isinstance(error, QuerySyntaxError):
        return _describe_syntax_error(error, message)
    path = error.path
    if not path:
        return message
    # The native texts name some files in full and some by base name only;
    # the file goes in front once, in full, and its other mention goes where
    # it heads the message or follows its kind ("Schema invalid: ..."), not
    # where a sentence names it ("Cannot read _vorn.md: ...").
    for mention in (f"{path}: ", f"{path.rsplit('/', 1)[-1]}: "):
        message = re.sub(f"(^|: ){re.escape(mention)}", r"\1", message, count=1)
    line = _schema_line(path, message) if isinstance(error, SchemaError) else None
    location = f"{path}:{line}" if line else path
    return f"{location}: {message}"


def one_line(text: str) -> str:
    """A message that the native module spreads over lines (a RESTRICT
    refusal lists each reference on its own) joined into one line."""
    parts = [part.strip() for part in text.splitlines() if part.strip()]
    joined = parts[0] if parts else ""
    for part in parts[1:]:
        joined += (" " if joined.endswith(":") else "; ") + part
    return joined


def _describe_syntax_error(error: QuerySyntaxError, message: str) -> str:
    if error.column is None:
        return message
    # The native text counts tokens ("at position 5"); the line and column
    # say the same in characters.
    message = re.sub(r" at position \d+$", "", message)
    where = f"column {error.column}" if error.line == 1 else f"line {error.line}, column {error.column}"
    return message.replace("Query parse error: ", f"Query parse error at {where}: ", 1)


def _schema_line(path: str, message: str) -> Optional[int]:
    """The line of the schema entry a schema error names, if it names one."""
    named = _KEY_NAMED.search(message)
    if named is None:
        return None
    key = named.group(1)
    try:
        with open(path, encoding="utf-8", errors="replace") as stream:
            for number, line in enumerate(stream, start=1):
                if line.strip().startswith((f"{key}:", f'"{key}":', f"'{key}':")):
                    return number
    except OSError:
        pass
    return None
