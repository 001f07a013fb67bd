"""Files that are not documents, planted wherever the module reads: a FIFO,
a symbolic link to /dev/zero and a file larger than any document may be.
Each is refused before a byte is read, with the failure the unreadable file
already gives in that place, and never stalls or exhausts the process.

Every call runs in a child process that the test stops when it outlives a
time bound, so a regression fails here instead of hanging the run."""

import json
import os
import resource
import subprocess
import sys

import pytest

HANG_LIMIT_SECONDS = 60
SCHEMA = "---\ntype: schema\ntable: t\nfrontmatter:\n  n: {type: int}\n---\n# T\n"
GOOD = "---\nn: 1\n---\n# Good\n"
DOCUMENT_LIMIT = 256 << 20
JOURNAL_LIMIT = 1 << 30  # a journal holds copies of many documents

CHILD = """
import json, sys
from vorn import _native
folder = sys.argv[1]
try:
    result = eval(sys.argv[2])
    print(json.dumps(["ok", result]))
except Exception as error:
    print(json.dumps([type(error).__name__, str(error)]))
"""


def limit_memory():
    # A regression reading /dev/zero would take all the machine's memory
    # before the time bound strikes; a cap makes it fail fast instead.
    # AddressSanitizer reserves far more address space than this up front,
    # so under it the time bound has to do alone.
    if "asan" not in os.environ.get("LD_PRELOAD", ""):
        resource.setrlimit(resource.RLIMIT_AS, (4 << 30, 4 << 30))


def outcome(call, folder):
    """["ok", result] or [exception type name, message] of `call`, a Python
    expression over `_native` and `folder`, evaluated in a child process."""
    try:
        child = subprocess.run([sys.executable, "-c", CHILD, str(folder), call], capture_output=True, text=True,
                               timeout=HANG_LIMIT_SECONDS, preexec_fn=limit_memory)
    except subprocess.TimeoutExpired:
        pytest.fail(f"{call} still ran after {HANG_LIMIT_SECONDS} s")
    assert child.returncode == 0, child.stderr
    return json.loads(child.stdout)


def plant(path, kind, limit=DOCUMENT_LIMIT):
    if kind == "fifo":
        os.mkfifo(path)
    elif kind == "dev_zero":
        os.symlink("/dev/zero", path)
    else:  # sparse, one byte above the limit: nothing is written to disk
        with open(path, "wb") as handle:
            handle.truncate(limit + 1)


KINDS = ["fifo", "dev_zero", "oversize"]


def refusal(kind, limit=DOCUMENT_LIMIT):
    return f"file is larger than {limit >> 20} MiB" if kind == "oversize" else "not a regular file"


@pytest.fixture
def table(make_table):
    return make_table({"_vorn.md": SCHEMA, "good.md": GOOD})


@pytest.mark.parametrize("kind", KINDS)
def test_a_planted_document_is_a_finding_and_the_others_still_load(table, kind):
    plant(table / "bad.md", kind)
    folder = str(table)
    expected = [f"{folder}/bad.md: Parse error: Cannot read bad.md: {refusal(kind)}"]
    status, (schema, rows, errors) = outcome("_native.load_table(folder)", table)
    assert (status, [row["path"] for row in rows], errors) == ("ok", ["good.md"], expected)
    status, (rows, columns) = outcome("_native.execute_query_folder('SELECT path FROM t', folder)", table)
    assert (status, rows) == ("ok", [{"path": "good.md"}])


@pytest.mark.parametrize("kind", KINDS)
@pytest.mark.parametrize(
    "call, expected",
    [
        ("_native.parse_file(folder + '/bad.md')", ["RuntimeError", "Parse error: Cannot read {folder}/bad.md: {}"]),
        ("_native.parse_file(folder + '/bad.md', relative_to=folder)",
         ["RuntimeError", "Parse error: Cannot read bad.md: {}"]),
        ("_native.validate_file({'path': 'bad.md'}, folder)", ["RuntimeError", "Parse error: Cannot read bad.md: {}"]),
        ("_native.stamp_file(folder + '/bad.md')", ["RuntimeError", "IO error: {}"]),
        ("_native.KernTableTransaction(folder, 'UPDATE').backup(folder + '/bad.md')", ["RuntimeError", "IO error: {}"]),
        ("_native.regenerate_checksums(folder)", ["RuntimeError", "IO error: {}"]),
    ],
)
def test_module_functions_refuse_a_planted_document(table, kind, call, expected):
    plant(table / "bad.md", kind)
    message = expected[1].replace("{folder}", str(table)).replace("{}", refusal(kind))
    assert outcome(call, table) == [expected[0], message]


@pytest.mark.parametrize("kind", KINDS)
def test_a_planted_schema_cannot_be_read(table, kind):
    (table / "_vorn.md").unlink()
    plant(table / "_vorn.md", kind)
    expected = ["RuntimeError", f"Parse error: Cannot read _vorn.md: {refusal(kind)}"]
    assert outcome("_native.load_schema(folder)", table) == expected
    assert outcome("_native.load_table(folder)", table) == expected


@pytest.mark.parametrize("kind", KINDS)
def test_a_planted_checksum_file_counts_as_absent(table, kind):
    plant(table / "_checksums.json", kind)
    status, (schema, rows, errors) = outcome("_native.load_table(folder)", table)
    # Absent means no row is compared, so none is marked as changed.
    assert (status, rows, errors) == ("ok", [{"path": "good.md", "n": 1}], [])


@pytest.mark.parametrize("kind", KINDS)
def test_a_planted_journal_is_moved_aside_as_unreadable(table, kind):
    plant(table / ".vorn_journal", kind, JOURNAL_LIMIT)
    folder = str(table)
    reason = refusal(kind, JOURNAL_LIMIT)
    assert outcome("_native.recover_journal(folder)", table) == [
        "RuntimeError",
        f"Journal recovery error: Corrupt journal in {folder}, renamed to .vorn_journal.corrupt: {reason}",
    ]
    # Recovery took the table lock, whose file stays.
    assert sorted(os.listdir(table)) == [".vorn_journal.corrupt", ".vorn_lock", "_vorn.md", "good.md"]
    assert (table / "good.md").read_text() == GOOD
