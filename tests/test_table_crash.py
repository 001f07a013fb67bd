"""A table's multi-document changes under fire: a writer killed with SIGKILL
at random moments during a multi-row UPDATE, a multi-row DELETE or a field
migration leaves, once the table is opened again, every document either as
it was or with the whole change in place; two writers running statements at
once never interleave them."""

import os
import random
import signal
import subprocess
import sys
import textwrap
import time

import pytest

from vorn import _native

KILLS = 50
COUNT = 12

SCHEMA = textwrap.dedent(
    """\
    ---
    type: schema
    table: items
    frontmatter:
      gen: {type: int}
      owner: {type: string}
    sections:
      Notes: {type: markdown}
    ---
    """
)


def document(index, gen=0, key="gen"):
    # Bodies of different lengths, so that a torn file never equals a whole one.
    return f"---\n{key}: {gen}\nowner: nobody\n---\n# Item {index}\n\n## Notes\n" + "text\n" * (1 + index * 20)


def make_folder(tmp_path):
    folder = tmp_path / "items"
    folder.mkdir()
    (folder / "_vorn.md").write_text(SCHEMA, encoding="utf-8")
    for index in range(COUNT):
        (folder / f"item-{index:02d}.md").write_text(document(index), encoding="utf-8")
    return folder


# Each child runs one kind of change in a loop until it is killed.
CHILDREN = {
    "update": """
table = _native.KernTable(folder)
gen = 0
while True:
    gen += 1
    table.execute_sql(f"UPDATE t SET gen = {gen}")
""",
    "delete": """
table = _native.KernTable(folder)
texts = {name: open(os.path.join(folder, name)).read() for name in sorted(os.listdir(folder)) if name.startswith("item-")}
while True:
    table.execute_sql("DELETE FROM t")
    # Put them back as one journaled change, so that the folder moves between
    # two whole states only.
    txn = _native.KernTableTransaction(folder, "RESTORE")
    for name in texts:
        txn.record_create(os.path.join(folder, name))
    for name, text in texts.items():
        _native.atomic_write(os.path.join(folder, name), text)
    txn.commit()
""",
    "migrate": """
table = _native.KernTable(folder)
names = ["gen", "generation"]
while True:
    table.rename_field(names[0], names[1])
    names.reverse()
""",
}


def run_child(kind, folder):
    source = "import os, sys\nfrom vorn import _native\nfolder = sys.argv[1]\nprint('ready', flush=True)\n" + CHILDREN[kind]
    return subprocess.Popen([sys.executable, "-c", source, str(folder)], stdout=subprocess.PIPE, text=True)


def leftovers(folder):
    return [name for name in os.listdir(folder) if name.startswith(".vorn_journal") or name.endswith(".vorn_tmp")]


def states(folder):
    """The documents' texts, without their `modified` stamps (an update
    stamps each one with its own moment)."""
    texts = {}
    for name in sorted(os.listdir(folder)):
        if name.startswith("item-"):
            lines = (folder / name).read_text(encoding="utf-8").split("\n")
            texts[name] = "\n".join(line for line in lines if not line.startswith(("modified:", "created:")))
    return texts


@pytest.mark.parametrize("kind", ["update", "delete", "migrate"])
def test_a_killed_change_is_whole_or_absent_after_opening(tmp_path, kind):
    folder = make_folder(tmp_path)
    if kind == "update":
        _native.regenerate_checksums(str(folder))
    originals = states(folder)
    rng = random.Random(kind)
    deadline = time.monotonic() + 120
    for _ in range(KILLS):
        child = run_child(kind, folder)
        assert child.stdout.readline() == "ready\n"
        time.sleep(rng.uniform(0.0, 0.4))
        child.send_signal(signal.SIGKILL)
        child.wait()
        child.stdout.close()

        table = _native.KernTable(str(folder))  # recovers
        assert leftovers(folder) == []
        rows, findings = table.load()
        assert findings == []
        current = states(folder)
        if kind == "update":
            # Every document at the same generation: one statement, whole.
            assert len(current) == COUNT
            assert len({row["gen"] for row in rows}) == 1
            gen = rows[0]["gen"]
            assert current == {name: text.replace("gen: 0", f"gen: {gen}") for name, text in originals.items()}
            # The checksum record goes back with the documents, or forward with them.
            assert not any(row.get("_modified_externally") for row in rows)
        elif kind == "delete":
            assert current in ({}, originals)
        else:
            key = "generation" if "generation" in table.schema_data()["frontmatter"] else "gen"
            assert current == {name: text.replace("gen:", f"{key}:") for name, text in originals.items()}
        assert time.monotonic() < deadline, "the kills took too long"


WRITER = """
import sys
from vorn import _native
table = _native.KernTable(sys.argv[1])
for round in range(int(sys.argv[3])):
    table.execute_sql(f"UPDATE t SET owner = '{sys.argv[2]}-{round}'")
"""


def test_two_writers_never_interleave_their_statements(tmp_path):
    folder = make_folder(tmp_path)
    writers = [
        subprocess.Popen([sys.executable, "-c", WRITER, str(folder), name, "25"]) for name in ("first", "second")
    ]
    table = _native.KernTable(str(folder))
    while any(writer.poll() is None for writer in writers):
        # Readers take no lock and always see whole, valid documents.
        rows, findings = table.load()
        assert findings == [] and len(rows) == COUNT
    assert [writer.wait(timeout=60) for writer in writers] == [0, 0]
    owners = {row["owner"] for row in table.load()[0]}
    assert len(owners) == 1 and owners.pop().endswith("-24")
