"""The general path beside the fast paths: a child process with every fast
path switched off (VORN_FAST_PATHS=0) answers the same calls, so that a test
can compare the two on the same inputs in one run.

The child imports this module too, so values of the classes defined here
(`Name`) cross the pipe as what they are."""

import os
import pickle
import subprocess
import sys
from pathlib import Path

import pytest

FAST_PATHS_ON = os.environ.get("VORN_FAST_PATHS") != "0"

# For tests that pin what a fast path does beyond the general path (it
# converts only what a statement reads, so it meets fewer conversion errors):
# with the fast paths off there is nothing to pin.
fast_paths_only = pytest.mark.skipif(not FAST_PATHS_ON, reason="the fast paths are switched off")


class Name(str):
    """A str subclass: converting it goes through str(), not the text at hand."""


_WORKER = """
import pickle, sys
sys.path.insert(0, sys.argv[1])
from vorn import _native
import general_path  # the classes of values that cross the pipe
source, sink = sys.stdin.buffer, sys.stdout.buffer
while True:
    try:
        name, args = pickle.load(source)
    except EOFError:
        break
    try:
        if "." in name:  # a method of a handle made from the first argument
            kind, method = name.split(".")
            reply = (True, getattr(getattr(_native, kind)(args[0]), method)(*args[1:]))
        else:
            reply = (True, getattr(_native, name)(*args))
    except Exception as error:
        reply = (False, error)
    pickle.dump(reply, sink)
    sink.flush()
"""


class GeneralPath:
    """Calls module functions in the child; results and exceptions come back
    as they were returned or raised there."""

    def __init__(self):
        environment = dict(os.environ, VORN_FAST_PATHS="0")
        here = str(Path(__file__).resolve().parent)
        self._child = subprocess.Popen(
            [sys.executable, "-c", _WORKER, here], stdin=subprocess.PIPE, stdout=subprocess.PIPE, env=environment
        )

    def call(self, name, *args):
        pickle.dump((name, args), self._child.stdin)
        self._child.stdin.flush()
        ok, value = pickle.load(self._child.stdout)
        if not ok:
            raise value
        return value

    def execute_query_rows(self, sql, rows):
        return self.call("execute_query_rows", sql, rows)

    def close(self):
        self._child.stdin.close()
        self._child.wait(timeout=30)
