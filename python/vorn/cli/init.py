"""`vorn init FOLDER`: writes a `_vorn.md` for a folder of Markdown files
that has none, from what the documents hold. It never overwrites a schema."""

import argparse
import os
from typing import Any, List

from ..display import printable
from ..inference import infer_schema, render_schema
from ..table import Table
from ..validation import CONFIG_FILE
from .errors import FAILED, CommandError


def add_parser(commands: Any, parents: List[argparse.ArgumentParser]) -> None:
    parser = commands.add_parser(
        "init",
        parents=parents,
        help="write a schema for a folder of Markdown files",
        description=(
            "Write FOLDER/_vorn.md from the documents in FOLDER: each field's type is the narrowest all its values "
            "fit, a field every document has is required, and the sections most documents have are declared. "
            "An existing _vorn.md is never overwritten."
        ),
        epilog="Example: vorn init notes --dry-run",
    )
    parser.add_argument("folder", metavar="FOLDER", help="a folder of Markdown files")
    parser.add_argument("--dry-run", "-n", action="store_true", help="print the schema instead of writing it")
    parser.add_argument("--table", metavar="NAME", help="the table's name (default: the folder's name)")
    parser.set_defaults(run=run)


def run(arguments: argparse.Namespace) -> int:
    folder: str = arguments.folder
    if not os.path.isdir(folder):
        raise CommandError(f"{folder}: no such folder")
    target = os.path.join(folder, CONFIG_FILE)
    # A link to nothing counts too: the schema could not be written through it.
    if os.path.lexists(target):
        raise CommandError(f"{target}: a schema is already there; vorn init never overwrites one", FAILED)
    guess = infer_schema(folder, arguments.table)
    text = render_schema(guess)
    try:
        data = text.encode("utf-8")
    except UnicodeEncodeError:
        # Only a name from the command line can hold bytes that are not
        # UTF-8 (the documents are read as text): a schema must be UTF-8.
        given = "--table NAME" if arguments.table is None else "a --table NAME"
        shown = os.fsencode(folder).decode("utf-8", "backslashreplace")  # the bytes that do not decode as \xNN
        raise CommandError(printable(f"{shown}: the table's name is not valid UTF-8; give one with {given}"), FAILED) from None
    if arguments.dry_run:
        print(text, end="")
        return 0
    # Created exclusively: a schema written by someone else meanwhile is not
    # overwritten either. One that could not be written whole is removed, so
    # that no empty or cut schema stands in the way of the next try.
    try:
        stream = open(target, "xb")
    except FileExistsError:
        raise CommandError(f"{target}: a schema is already there; vorn init never overwrites one", FAILED) from None
    try:
        with stream:
            stream.write(data)
    except BaseException:
        os.unlink(target)
        raise
    # Messages name the folder as given, which may hold any character: shown
    # with control characters escaped, like every message for people. (The
    # dry run prints the schema itself, exact, as a file's text.)
    print(printable(f"wrote {target}: {_counted(len(guess.fields), 'field')}, {_counted(len(guess.sections), 'section')}"))
    invalid = len({finding.file for finding in Table(folder).validate()})
    total = guess.documents + len(guess.unreadable)
    if not invalid:
        print(f"all {_counted(total, 'document')} {'is' if total == 1 else 'are'} valid under it")
    else:
        valid = total - invalid
        print(printable(f"{valid} of {_counted(total, 'document')} {'is' if valid == 1 else 'are'} valid under it; "
                        f"'vorn validate {folder}' shows the others"))
    return 0


def _counted(count: int, noun: str) -> str:
    return f"{count} {noun}" if count == 1 else f"{count} {noun}s"
