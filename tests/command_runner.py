"""Running the vorn command as a user does, for the tests of the command
line and of the README: `python -m vorn` in a child process, with the
interpreter and the vorn package of the tests themselves."""

import os
import subprocess
import sys
from pathlib import Path

import vorn

# The child must import the vorn these tests import (the installed one, or a
# build tree named by a PYTHONPATH that may be relative to another folder).
IMPORT_ROOT = str(Path(vorn.__file__).resolve().parent.parent)


def child_environment(cwd):
    """The tests' environment with that package first on the path, a fixed
    terminal width, and a home and shell history of the test's own."""
    inherited = [os.path.abspath(entry) for entry in os.environ.get("PYTHONPATH", "").split(os.pathsep) if entry]
    return dict(
        os.environ,
        PYTHONPATH=os.pathsep.join([IMPORT_ROOT, *inherited]),
        COLUMNS="100",
        HOME=str(cwd),
        VORN_HISTORY=str(Path(cwd) / "history"),
    )


def run_vorn(*arguments, cwd, stdin=None, command=(sys.executable, "-m", "vorn")):
    """Runs the command in `cwd` and returns the finished process, its output
    captured as text."""
    return subprocess.run(
        [*command, *arguments], cwd=cwd, input=stdin, capture_output=True, text=True, env=child_environment(cwd), timeout=120
    )
