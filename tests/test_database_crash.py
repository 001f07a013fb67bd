"""Changes across a database's tables under fire: a process killed with
SIGKILL at a random moment of a DELETE ... CASCADE that touches three
tables, or of a rename that rewrites references, leaves every table wholly
before or wholly after the change once the database is opened again, and
no journal behind."""

import os
import random
import shutil
import signal
import subprocess
import sys
import time

import pytest

from vorn import _native

KILLS = 50

CONFIG = """---
type: database
name: crash
foreign_keys:
  - from: tasks.owner
    to: people.path
  - from: tasks.watchers
    to: people.path
  - from: notes.task
    to: tasks.path
---
"""
PEOPLE = "---\ntype: schema\ntable: people\nfrontmatter:\n  name: {type: string}\nh1: {required: false}\n---\n"
TASKS = (
    "---\ntype: schema\ntable: tasks\nfrontmatter:\n  owner: {type: string}\n  watchers: {type: \"string[]\"}\n"
    "h1: {required: false}\n---\n"
)
NOTES = "---\ntype: schema\ntable: notes\nfrontmatter:\n  task: {type: string}\nh1: {required: false}\n---\n"


def make_database(root):
    files = {"_vorn.md": CONFIG, "people/_vorn.md": PEOPLE, "tasks/_vorn.md": TASKS, "notes/_vorn.md": NOTES}
    for person in range(6):
        files[f"people/p{person}.md"] = f"---\nname: person {person}\n---\n"
    for task in range(30):
        watchers = ", ".join(f"p{(task + step) % 6}.md" for step in range(1, 3))
        files[f"tasks/t{task:02d}.md"] = f"---\nowner: p{task % 6}.md\nwatchers: [{watchers}]\n---\n" + "x\n" * task
    for note in range(30):
        files[f"notes/n{note:02d}.md"] = f"---\ntask: t{note:02d}.md\n---\n"
    for name, text in files.items():
        path = root / name
        path.parent.mkdir(parents=True, exist_ok=True)
        path.write_text(text, encoding="utf-8")


def snapshot(root):
    """Each table's documents and their texts."""
    return {
        table: {name: (root / table / name).read_text(encoding="utf-8")
                for name in sorted(os.listdir(root / table)) if name.endswith(".md") and name != "_vorn.md"}
        for table in ("people", "tasks", "notes")
    }


CHANGES = {
    "cascade": "db.delete('people', \"name = 'person 0'\", cascade=True)",
    "rename": "db.rename('people', 'p1', 'renamed')",
}


@pytest.mark.parametrize("change", sorted(CHANGES))
def test_a_killed_change_leaves_each_table_whole(tmp_path, change):
    pristine = tmp_path / "pristine"
    make_database(pristine)
    before = snapshot(pristine)
    # The state after the change, made once without interruption.
    finished = tmp_path / "finished"
    shutil.copytree(pristine, finished)
    db = _native.KernDatabase(str(finished))
    started = time.monotonic()
    eval(CHANGES[change], {"db": db})
    span = time.monotonic() - started
    after = snapshot(finished)
    assert after != before

    child_source = (
        "import sys\nfrom vorn import _native\ndb = _native.KernDatabase(sys.argv[1])\n"
        "print('ready', flush=True)\n" + CHANGES[change] + "\nprint('done', flush=True)\n"
    )
    rng = random.Random(change)
    seen = set()
    deadline = time.monotonic() + 180
    for _ in range(KILLS):
        root = tmp_path / "db"
        shutil.rmtree(root, ignore_errors=True)
        shutil.copytree(pristine, root)
        child = subprocess.Popen([sys.executable, "-c", child_source, str(root)], stdout=subprocess.PIPE, text=True)
        assert child.stdout.readline() == "ready\n"
        time.sleep(rng.uniform(0, span * 1.5))
        child.send_signal(signal.SIGKILL)
        child.wait()
        child.stdout.close()

        _native.KernDatabase(str(root))  # recovers every table
        now = snapshot(root)
        for table in now:
            assert now[table] in (before[table], after[table]), (change, table)
            seen.add(now[table] == after[table])
        assert not list(root.rglob(".vorn_journal*")) and not list(root.rglob("*.vorn_tmp"))
        assert time.monotonic() < deadline, "the kills took too long"
    assert seen == {False, True}, "the kills never landed both before and after the change"
