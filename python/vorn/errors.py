"""The exceptions vorn raises, and the one place that turns the native
module's exceptions into them.

The native module raises built-in types (FileNotFoundError, ValueError,
RuntimeError) and tells failures apart by a prefix of the message. Each class
here derives from the built-in type the native module raises for the same
failure, so `except ValueError` written against `vorn._native` still catches
what the package raises, while new code can catch `vorn.QueryError` and its
kin. The message text is the native one, except that a syntax error in a
condition the package wrapped into a statement counts its position from the
condition's start (see `set_position`).
"""

import contextlib
import os
import re
from typing import Iterator, List, Optional, Tuple, Type


class Error(Exception):
    """Base of every failure vorn reports. `path` names the file or folder the
    failure is about when it is known, else None."""

    def __init__(self, message: str, *, path: Optional[str] = None) -> None:
        super().__init__(message)
        self.path = path


class NotFoundError(Error, FileNotFoundError):
    """Nothing vorn can open at a path: no folder, or no `_vorn.md` in it."""


class SchemaError(Error, ValueError):
    """A table's `_vorn.md` cannot be read as a schema."""


class ConfigError(Error, ValueError):
    """A database's `_vorn.md` cannot be read as its configuration."""


class DocumentError(Error, RuntimeError):
    """A Markdown document cannot be read at all."""


class QueryError(Error, RuntimeError):
    """A statement that parsed but cannot run (an unknown table, a refused
    write to a view, a malformed projection...)."""


class QuerySyntaxError(QueryError):
    """A statement that does not parse. `position` is the index of the token
    the parser stopped at, when the message names one; `line` and `column`
    (1-based) locate that token in `statement`, when it can be found."""

    statement: Optional[str] = None
    position: Optional[int] = None
    line: Optional[int] = None
    column: Optional[int] = None


class WriteError(Error, RuntimeError):
    """A change that was refused or failed: a document that would not
    validate, a file that exists or is missing, an unknown field. The files
    are left as they were."""


class StorageError(Error, RuntimeError):
    """The file system failed, or a journal left by an interrupted change
    could not be rolled back."""


class UsageError(Error, ValueError):
    """A request that does not fit its target: a SELECT given to execute(),
    an unknown table name, contradictory options."""


# The native module's message prefixes, one per kind of core failure; the
# first that matches decides. Messages without a prefix come from the
# module's own argument checks (ValueError) or are bare write failures
# (RuntimeError).
_PREFIXES: List[Tuple[str, Type[Error]]] = [
    ("Schema not found: ", NotFoundError),
    ("Schema invalid: ", SchemaError),
    ("Database config error: ", ConfigError),
    ("Parse error: ", DocumentError),
    ("Query parse error: ", QuerySyntaxError),
    ("Query execution error: ", QueryError),
    ("Journal recovery error: ", StorageError),
    ("IO error: ", StorageError),
]

_TOKEN_POSITION = re.compile(r" at position (\d+)$")


def translate(error: Exception, *, path: Optional[str] = None, statement: Optional[str] = None) -> Exception:
    """The vorn exception for an exception raised by the native module, or
    `error` itself when it is not one the module raises for a failure (a
    TypeError for a wrongly typed argument stays a TypeError)."""
    if isinstance(error, Error):
        return error
    message = str(error)
    chosen: Optional[Type[Error]] = None
    for prefix, error_class in _PREFIXES:
        if message.startswith(prefix):
            chosen = error_class
            break
    if chosen is None:
        if isinstance(error, ValueError):
            chosen = UsageError
        elif isinstance(error, RuntimeError):
            chosen = WriteError
        else:
            return error
    translated = chosen(message, path=path)
    if isinstance(translated, QuerySyntaxError):
        _locate_syntax_error(translated, message, statement)
    return translated


def _locate_syntax_error(error: QuerySyntaxError, message: str, statement: Optional[str]) -> None:
    # Imported here: the statement scanner is only needed once a statement
    # has failed to parse.
    from .statements import line_and_column, token_offset

    error.statement = statement
    found = _TOKEN_POSITION.search(message)
    if found is None:
        return
    error.position = int(found.group(1))
    if statement is None:
        return
    offset = token_offset(statement, error.position)
    if offset is not None:
        error.line, error.column = line_and_column(statement, offset)


def folder_not_found(path: str) -> NotFoundError:
    """The error for a path that names no folder: nothing, or a file."""
    what = "not a folder" if os.path.exists(path) else "no such folder"
    return NotFoundError(f"{path}: {what}", path=path)


def set_position(error: QuerySyntaxError, position: Optional[int]) -> None:
    """Sets a syntax error's token position and the "at position N" its
    message ends with alike, so that both count the same tokens; None
    removes both."""
    error.position = position
    message = str(error)
    found = _TOKEN_POSITION.search(message)
    if found is not None:
        tail = "" if position is None else f" at position {position}"
        error.args = (message[: found.start()] + tail,)


@contextlib.contextmanager
def translated(*, path: Optional[str] = None, statement: Optional[str] = None) -> Iterator[None]:
    """Runs the body, raising the vorn exception in place of any native one."""
    try:
        yield
    except (ValueError, RuntimeError, FileNotFoundError) as error:
        replacement = translate(error, path=path, statement=statement)
        if replacement is error:
            raise
        # The native exception carries nothing the translation lost (same
        # type family, same text), so it is not chained as a cause.
        raise replacement from None
