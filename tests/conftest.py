"""Shared fixtures: table folders made from a dict of file names and texts,
a private copy of the example database, and the general path (every fast
path off) in a child process."""

import shutil
from pathlib import Path

import pytest

from general_path import GeneralPath


@pytest.fixture
def make_table(tmp_path):
    """Returns make(files, name="table") -> Path: a folder under tmp_path
    holding each file name with its text (str is written as UTF-8, bytes as
    they are). Calling it again with the same name adds to that folder."""

    def make(files, name="table"):
        folder = tmp_path / name
        folder.mkdir(parents=True, exist_ok=True)
        for file_name, content in files.items():
            path = folder / file_name
            path.parent.mkdir(parents=True, exist_ok=True)
            path.write_bytes(content if isinstance(content, bytes) else content.encode("utf-8"))
        return folder

    return make


EXAMPLE_DATABASE = Path(__file__).resolve().parent.parent / "examples" / "team"


@pytest.fixture
def team(tmp_path):
    """A copy of the example database (examples/team) at tmp_path/"team",
    free to change."""
    return Path(shutil.copytree(EXAMPLE_DATABASE, tmp_path / "team"))


@pytest.fixture(scope="session")
def general_path():
    """The module's functions with every fast path switched off, in a child
    process started once per run."""
    path = GeneralPath()
    yield path
    path.close()
