"""The `vorn` command: its subcommands, and the one place where a failure
becomes a line on stderr and an exit status (with a traceback only under
--debug)."""

import argparse
import errno
import io
import os
import sys
from typing import List, Optional, Sequence

from .. import __version__
from ..display import printable
from ..errors import Error
from . import errors, execute, init, query, shell, validate

_SUBCOMMANDS = (query, execute, validate, init, shell)


def build_parser() -> argparse.ArgumentParser:
    parser = argparse.ArgumentParser(
        prog="vorn",
        description="Query, change and check folders of Markdown files as a database.",
        epilog="Run 'vorn COMMAND --help' for the options of a command.",
    )
    parser.add_argument("--version", action="version", version=f"vorn {__version__}")
    parser.add_argument("--debug", action="store_true", help="show a traceback when a command fails")
    # --debug is accepted after the command too; SUPPRESS keeps a subcommand
    # from resetting what was given before it.
    common = argparse.ArgumentParser(add_help=False)
    common.add_argument("--debug", action="store_true", default=argparse.SUPPRESS, help=argparse.SUPPRESS)
    commands = parser.add_subparsers(dest="command", metavar="COMMAND")
    commands.required = True
    for module in _SUBCOMMANDS:
        module.add_parser(commands, [common])
    return parser


def main(argv: Optional[Sequence[str]] = None) -> int:
    """Runs the command line and returns its exit status."""
    parser = build_parser()
    arguments = parser.parse_args(argv)
    # A file name that is not UTF-8 (as os.listdir gives it) is printed as
    # the bytes it is, whatever the locale makes of undecodable text.
    if isinstance(sys.stdout, io.TextIOWrapper):
        sys.stdout.reconfigure(errors="surrogateescape")
    try:
        status: int = arguments.run(arguments)
        if sys.stdout is not None:  # None when the command ran with stdout closed
            sys.stdout.flush()
    except (Error, errors.CommandError) as error:
        if arguments.debug:
            raise
        if isinstance(error, errors.CommandError):
            print(f"vorn: {printable(str(error))}", file=sys.stderr)
            return error.status
        print(f"vorn: {printable(errors.describe(error))}", file=sys.stderr)
        return errors.status_of(error)
    except KeyboardInterrupt:
        if arguments.debug:
            raise
        print("vorn: interrupted", file=sys.stderr)
        return 130
    except (BrokenPipeError, errors.OutputClosed) as closed:
        # The reader went away (`vorn query ... | head`); what it read is
        # what it wanted, and a status the command decided before (findings)
        # stands. Stdout is pointed at nothing so that the final flush at
        # exit does not fail again.
        _silence_stdout()
        return closed.status if isinstance(closed, errors.OutputClosed) else 0
    except OSError as error:
        # The system refused a write or a read of the command's own (a full
        # disk, a read-only folder): one line, as for every other failure.
        if arguments.debug:
            raise
        if error.filename is not None:
            print(f"vorn: {printable(str(error.filename))}: {error.strerror or error}", file=sys.stderr)
        else:
            print(f"vorn: {printable(error.strerror or str(error))}", file=sys.stderr)
        if sys.stdout is not None and error.errno in (errno.ENOSPC, errno.EIO):
            _silence_stdout()  # what stdout still holds cannot be written at exit either
        return errors.FAILED
    return status


def _silence_stdout() -> None:
    devnull = os.open(os.devnull, os.O_WRONLY)
    os.dup2(devnull, sys.stdout.fileno())


__all__: List[str] = ["main", "build_parser"]
