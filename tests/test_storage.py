"""Storage safety: atomic writes, the journal and its recovery, the table
transaction class, stamps and file-name slugs."""

import fcntl
import json
import os
import re
import signal
import stat
import subprocess
import sys
import textwrap

import pytest
from hypothesis import given, settings
from hypothesis import strategies as st

from frontmatter_styles import frontmatter_texts
from vorn import _native

JOURNAL = ".vorn_journal"
CORRUPT = ".vorn_journal.corrupt"


def listing(folder):
    """The names in `folder` but the table lock's file, which recovery takes
    and leaves behind."""
    return sorted(name for name in os.listdir(folder) if name != ".vorn_lock")


def write_journal(folder, entries, **extra):
    journal = {"version": 1, "operation": "TEST", "started_at": "2024-01-01T00:00:00+00:00", "entries": entries}
    journal.update(extra)
    (folder / JOURNAL).write_text(json.dumps(journal), encoding="utf-8")


def journal_of(folder):
    return json.loads((folder / JOURNAL).read_text(encoding="utf-8"))


def run_child(code, *args):
    """Runs `code` in a fresh Python process that imports the same module, so
    a test can change process-wide state (umask, limits) or die mid-call."""
    return subprocess.run([sys.executable, "-c", textwrap.dedent(code), *map(str, args)], capture_output=True)


# ---- atomic_write ----


def test_atomic_write_creates_and_replaces_leaving_no_temporary_file(tmp_path):
    target = tmp_path / "doc.md"
    _native.atomic_write(str(target), "first ü\n")
    _native.atomic_write(str(target), "second\r\nline")
    assert target.read_bytes() == "second\r\nline".encode()
    assert listing(tmp_path) == ["doc.md"]


def test_atomic_write_reaches_file_names_that_are_not_utf8(tmp_path):
    name = os.fsdecode(b"caf\xe9.md")
    _native.atomic_write(os.path.join(str(tmp_path), name), "x")
    assert (tmp_path / name).read_text() == "x"


def mode_of(path):
    return oct(stat.S_IMODE(os.lstat(path).st_mode))


@pytest.mark.parametrize("mode", [0o644, 0o640, 0o600, 0o755, 0o444, 0o2770])
def test_atomic_write_keeps_the_mode_of_the_file_it_replaces(tmp_path, mode):
    target = tmp_path / "doc.md"
    target.write_text("old")
    target.chmod(mode)
    _native.atomic_write(str(target), "new")
    assert target.read_text() == "new"
    assert mode_of(target) == oct(mode)


NEW_FILE_IN_CHILD = """
    import os, sys
    from vorn import _native
    os.umask(int(sys.argv[1], 8))
    _native.atomic_write(sys.argv[2], "new")
"""


@pytest.mark.parametrize("umask, mode", [(0o022, 0o644), (0o077, 0o600), (0o002, 0o664), (0o000, 0o666), (0o027, 0o640)])
def test_new_file_gets_the_mode_the_umask_gives(tmp_path, umask, mode):
    target = tmp_path / "doc.md"
    child = run_child(NEW_FILE_IN_CHILD, oct(umask), target)
    assert child.returncode == 0, child.stderr
    assert target.read_text() == "new"
    assert mode_of(target) == oct(mode)


def test_symbolic_link_is_replaced_by_a_file_with_the_mode_of_what_it_points_to(tmp_path):
    pointed = tmp_path / "real.md"
    pointed.write_text("real")
    pointed.chmod(0o640)
    link = tmp_path / "link.md"
    link.symlink_to(pointed)
    _native.atomic_write(str(link), "new")
    assert not link.is_symlink() and link.read_text() == "new" and mode_of(link) == oct(0o640)
    assert pointed.read_text() == "real"

    dangling = tmp_path / "dangling.md"
    dangling.symlink_to(tmp_path / "nowhere.md")
    child = run_child(NEW_FILE_IN_CHILD, "077", dangling)
    assert child.returncode == 0, child.stderr
    assert not dangling.is_symlink() and mode_of(dangling) == oct(0o600)
    assert not (tmp_path / "nowhere.md").exists()


def test_a_journal_is_private_whatever_the_umask_or_the_journal_it_replaces(tmp_path):
    # It holds copies of documents, and a private one must not become
    # readable to others through it.
    secret = tmp_path / "secret.md"
    secret.write_text("---\ntitle: x\n---\n")
    secret.chmod(0o600)
    journal = tmp_path / ".vorn_journal"
    journal.write_text("{}")
    journal.chmod(0o644)
    transaction = _native.KernTableTransaction(str(tmp_path), "edit")
    assert mode_of(journal) == oct(0o600)
    transaction.backup(str(secret))
    assert mode_of(journal) == oct(0o600) and "title: x" in journal.read_text()
    transaction.commit()


def test_files_the_system_rewrites_keep_their_mode(tmp_path):
    doc = tmp_path / "doc.md"
    doc.write_text("---\ntitle: x\n---\n")
    record = tmp_path / "_checksums.json"
    record.write_text('{"algorithm": "xxhash64", "files": {}}')
    for path, mode in [(doc, 0o640), (record, 0o604)]:
        path.chmod(mode)
    _native.stamp_file(str(doc), "2024-03-07")
    _native.regenerate_checksums(str(tmp_path))
    assert "created" in doc.read_text() and "doc.md" in record.read_text()
    assert (mode_of(doc), mode_of(record)) == (oct(0o640), oct(0o604))


def test_atomic_write_relative_path_uses_current_directory(tmp_path, monkeypatch):
    monkeypatch.chdir(tmp_path)
    _native.atomic_write("plain.md", "x")
    assert (tmp_path / "plain.md").read_text() == "x"


def test_atomic_write_failures_are_io_errors_and_keep_the_old_file(tmp_path):
    with pytest.raises(RuntimeError, match=r"^IO error: No such file or directory"):
        _native.atomic_write(str(tmp_path / "missing" / "doc.md"), "x")
    blocker = tmp_path / "sub"
    blocker.mkdir()
    (blocker / "keep").write_text("kept")
    with pytest.raises(RuntimeError, match=r"^IO error: failed to persist temporary file: "):
        _native.atomic_write(str(blocker), "x")
    assert (blocker / "keep").read_text() == "kept"
    assert listing(tmp_path) == ["sub"]  # the temporary file is gone


@pytest.mark.parametrize(
    "call, target",
    [
        ("_native.atomic_write(folder + '/doc.md', 'x' * 4096)", "doc.md"),
        ("_native.stamp_file(folder + '/doc.md', '2024-03-07')", "doc.md"),
        ("_native.regenerate_checksums(folder)", "_checksums.json"),
    ],
)
def test_write_killed_midway_keeps_the_target_and_leaves_only_what_recovery_removes(tmp_path, call, target):
    before = {"doc.md": "---\ntitle: x\n---\n", "_checksums.json": '{"algorithm": "xxhash64", "files": {}}'}
    for name, text in before.items():
        (tmp_path / name).write_text(text)
    # Past the file size limit the next write() kills the process (SIGXFSZ),
    # when the temporary file holds its first 16 bytes.
    child = run_child(
        """
        import resource, signal, sys
        from vorn import _native
        folder = sys.argv[1]
        signal.signal(signal.SIGXFSZ, signal.SIG_DFL)
        resource.setrlimit(resource.RLIMIT_CORE, (0, 0))
        resource.setrlimit(resource.RLIMIT_FSIZE, (16, 16))
        """ + call,
        tmp_path,
    )
    assert child.returncode == -signal.SIGXFSZ, child.stderr
    assert {name: (tmp_path / name).read_text() for name in before} == before
    leftovers = sorted(set(listing(tmp_path)) - set(before))
    assert len(leftovers) == 1 and leftovers[0].endswith(".vorn_tmp"), leftovers
    assert len((tmp_path / leftovers[0]).read_bytes()) == 16
    assert _native.recover_journal(str(tmp_path)) is False
    assert listing(tmp_path) == sorted(before)


@pytest.mark.parametrize(
    "before_the_kill, killed_step, journal_left",
    [
        ("", "_native.KernTableTransaction(folder, 'UPDATE')", False),
        ("txn = _native.KernTableTransaction(folder, 'UPDATE')\n"
         "txn.backup(folder + '/doc.md')\n"
         "_native.atomic_write(folder + '/doc.md', 'changed')",
         "txn.record_create(folder + '/new.md')", True),
    ],
)
def test_a_transaction_killed_midway_leaves_only_what_recovery_removes(
        tmp_path, before_the_kill, killed_step, journal_left):
    (tmp_path / "doc.md").write_text("original")
    # Every journal is longer than the file size limit set before the killed
    # step, so that step dies while its journal is half written.
    child = run_child(
        textwrap.dedent("""
        import resource, signal, sys
        from vorn import _native
        folder = sys.argv[1]
        signal.signal(signal.SIGXFSZ, signal.SIG_DFL)
        resource.setrlimit(resource.RLIMIT_CORE, (0, 0))
        """) + before_the_kill + "\nresource.setrlimit(resource.RLIMIT_FSIZE, (64, 64))\n" + killed_step,
        tmp_path,
    )
    assert child.returncode == -signal.SIGXFSZ, child.stderr
    leftovers = [name for name in os.listdir(tmp_path) if name.startswith(".tmp")]
    assert len(leftovers) == 1 and leftovers[0].endswith(".vorn_tmp"), leftovers
    assert _native.recover_journal(str(tmp_path)) is journal_left
    assert listing(tmp_path) == ["doc.md"]
    assert (tmp_path / "doc.md").read_text() == "original"


@pytest.mark.skipif(os.geteuid() == 0, reason="root ignores directory permissions")
def test_atomic_write_into_read_only_folder_keeps_previous_content(tmp_path):
    target = tmp_path / "doc.md"
    target.write_text("old")
    tmp_path.chmod(0o500)
    try:
        with pytest.raises(RuntimeError, match=r"^IO error: Permission denied"):
            _native.atomic_write(str(target), "new")
    finally:
        tmp_path.chmod(0o700)
    assert target.read_text() == "old"


@pytest.mark.parametrize(
    "call, message",
    [
        (lambda p: _native.atomic_write(p, b"x"), "argument 'content' must be str, not bytes"),
        (lambda p: _native.atomic_write(os.fsencode(p), "x"), "argument 'path' must be str, not bytes"),
        (lambda p: _native.recover_journal(None), "argument 'folder' must be str, not NoneType"),
        (lambda p: _native.stamp_file(p, 5), "argument 'today' must be str or None, not int"),
        (lambda p: _native.slugify(3), "argument 'text' must be str, not int"),
        (lambda p: _native.slugify("a", "5"), "argument 'max_length' must be int or None, not str"),
        (lambda p: _native.slugify("a", True), "argument 'max_length' must be int or None, not bool"),
        (lambda p: _native.KernTableTransaction(p, 1), "argument 'operation' must be str, not int"),
    ],
)
def test_argument_types_are_checked_before_any_work(tmp_path, call, message):
    with pytest.raises(TypeError, match=re.escape(message)):
        call(str(tmp_path / "f.md"))
    assert listing(tmp_path) == []


@pytest.mark.parametrize(
    "function, signature, doc",
    [
        (_native.stamp_file, "(path, today=None)",
         "Stamp a single file: add/update created and modified timestamps."),
        (_native.recover_journal, "(folder)",
         "Recover journal if one exists. Returns true if recovery was performed."),
        (_native.slugify, "(text, max_length=None)", None),
        (_native.KernTableTransaction, "(folder, operation)", ""),
        (_native.KernTableTransaction.backup, "($self, path)", None),
        (_native.KernTableTransaction.record_create, "($self, path)", None),
        (_native.KernTableTransaction.record_delete, "($self, path, content)", None),
        (_native.KernTableTransaction.commit, "($self)", None),
        (_native.KernTableTransaction.rollback, "($self)", None),
    ],
)
def test_signatures_and_docstrings(function, signature, doc):
    assert function.__text_signature__ == signature
    assert function.__doc__ == doc


def test_atomic_write_docstring_is_one_line():
    assert _native.atomic_write.__text_signature__ == "(path, content)"
    assert "\n" not in _native.atomic_write.__doc__
    assert "temporary" in _native.atomic_write.__doc__ and "rename" in _native.atomic_write.__doc__


# ---- recover_journal ----


def test_recovery_without_journal_removes_only_leftover_tmp_files(tmp_path):
    for name in ["a.vorn_tmp", "b.md.vorn_tmp", ".tmpAbC123", "keep.md"]:
        (tmp_path / name).write_text("x")
    (tmp_path / "dir.vorn_tmp").mkdir()
    (tmp_path / "dir.vorn_tmp" / "inner.vorn_tmp").write_text("x")
    assert _native.recover_journal(str(tmp_path)) is False
    assert listing(tmp_path) == [".tmpAbC123", "dir.vorn_tmp", "keep.md"]
    assert os.listdir(tmp_path / "dir.vorn_tmp") == ["inner.vorn_tmp"]


def test_recovery_leaves_the_temporary_file_a_writer_holds(tmp_path):
    """A writer without the table lock (a stamp) holds its temporary file
    while writing it; recovery in another process must not take it away."""
    held = tmp_path / ".tmpWrite1.vorn_tmp"
    held.write_text("being written")
    (tmp_path / ".tmpCrash1.vorn_tmp").write_text("left by a crash")
    with open(held) as writer:
        fcntl.flock(writer, fcntl.LOCK_EX)
        assert _native.recover_journal(str(tmp_path)) is False
        assert listing(tmp_path) == [held.name]
    assert _native.recover_journal(str(tmp_path)) is False
    assert listing(tmp_path) == []


def test_a_file_recovery_cannot_restore_keeps_its_content_in_the_journal_set_aside(tmp_path):
    (tmp_path / "blocked.md").mkdir()  # stands where the deleted file must come back
    write_journal(tmp_path, [{"action": "delete", "path": str(tmp_path / "blocked.md"), "backup": "the only copy"},
                             {"action": "modify", "path": str(tmp_path / "a.md"), "backup": "old a"}])
    (tmp_path / "a.md").write_text("new a")
    assert _native.recover_journal(str(tmp_path)) is True
    assert (tmp_path / "a.md").read_text() == "old a"
    assert not (tmp_path / JOURNAL).exists()
    assert "the only copy" in (tmp_path / CORRUPT).read_text()
    assert _native.recover_journal(str(tmp_path)) is False  # set aside: never replayed


def test_recovery_of_missing_folder_returns_false(tmp_path):
    assert _native.recover_journal(str(tmp_path / "nowhere")) is False


def test_recovery_applies_entries_last_first(tmp_path):
    twice = tmp_path / "twice.md"
    created = tmp_path / "created.md"
    deleted = tmp_path / "deleted.md"
    skipped = tmp_path / "skipped.md"
    twice.write_text("v3")
    created.write_text("new file")
    skipped.write_text("untouched")
    write_journal(tmp_path, [
        {"action": "modify", "path": str(twice), "backup": "v1"},
        {"action": "create", "path": str(created)},
        {"action": "create", "path": str(tmp_path / "already-gone.md"), "backup": None},
        {"action": "delete", "path": str(deleted), "backup": "line1\nline2\n"},
        {"action": "modify", "path": str(twice), "backup": "v2"},
        {"action": "modify", "path": str(skipped), "backup": None},
        {"action": "modify", "path": str(skipped)},
        {"action": "rename", "path": str(skipped), "backup": "renamed?"},
        {"action": "modify", "path": str(tmp_path / "a-folder"), "backup": "unrestorable"},
    ])
    (tmp_path / "a-folder").mkdir()
    (tmp_path / "stale.vorn_tmp").write_text("x")
    assert _native.recover_journal(str(tmp_path)) is True
    assert twice.read_text() == "v1"
    assert not created.exists()
    assert deleted.read_text() == "line1\nline2\n"
    assert skipped.read_text() == "untouched"
    # a-folder could not take its backup: the journal, which holds it, is set aside.
    assert listing(tmp_path) == [CORRUPT, "a-folder", "deleted.md", "skipped.md", "twice.md"]
    assert _native.recover_journal(str(tmp_path)) is False


def test_recovery_ignores_unknown_keys_and_accepts_any_key_order(tmp_path):
    target = tmp_path / "a.md"
    target.write_text("changed")
    text = ('{"entries":[{"note":1,"backup":"old","path":%s,"action":"modify"}],"extra":{"x":[1]},'
            '"started_at":"s","operation":"o","version":0}  \n') % json.dumps(str(target))
    (tmp_path / JOURNAL).write_text(text)
    assert _native.recover_journal(str(tmp_path)) is True
    assert target.read_text() == "old"


def test_recovery_with_empty_journal_removes_it(tmp_path):
    write_journal(tmp_path, [])
    assert _native.recover_journal(str(tmp_path)) is True
    assert listing(tmp_path) == []


VALID_HEAD = '"operation":"o","started_at":"s","entries":[]'


@pytest.mark.parametrize(
    "text, reason",
    [
        ('{"version":1}', 'missing key "operation"'),
        ("this is not json", "parse error"),
        ('{"version":1,' + VALID_HEAD + '} trailing', "parse error"),
        ('{"version":1,' + VALID_HEAD + '}{}', "parse error"),
        ('{"version":1,"version":2,' + VALID_HEAD + "}", 'duplicate key "version"'),
        ('{"version":1,"operation":"o","started_at":"s","entries":[{"action":"modify","path":"p","path":"q"}]}',
         'duplicate key "path"'),
        ('{"version":-1,' + VALID_HEAD + "}", '"version" must be an integer'),
        ('{"version":4294967296,' + VALID_HEAD + "}", '"version" must be an integer'),
        ('{"version":"1",' + VALID_HEAD + "}", '"version" must be an integer'),
        ('{"version":1,"operation":"o","started_at":"s","entries":[{"path":"p"}]}', 'missing key "action"'),
        ('{"version":1,"operation":"o","started_at":"s","entries":[{"action":"modify","path":"p","backup":1}]}',
         '"backup"'),
        ("", "parse error"),
    ],
)
def test_unreadable_journal_is_moved_aside_and_reported(tmp_path, text, reason):
    data = tmp_path / "a.md"
    data.write_text("current")
    (tmp_path / "stale.vorn_tmp").write_text("x")
    (tmp_path / CORRUPT).write_text("older corrupt journal")
    (tmp_path / JOURNAL).write_text(text)
    with pytest.raises(RuntimeError) as raised:
        _native.recover_journal(str(tmp_path))
    message = str(raised.value)
    prefix = f"Journal recovery error: Corrupt journal in {tmp_path}, renamed to .vorn_journal.corrupt: "
    assert message.startswith(prefix)
    assert reason in message[len(prefix):]
    assert (tmp_path / CORRUPT).read_text() == text
    assert not (tmp_path / JOURNAL).exists()
    assert data.read_text() == "current"
    assert (tmp_path / "stale.vorn_tmp").exists()  # no cleanup on a corrupt journal
    assert _native.recover_journal(str(tmp_path)) is False


def test_journal_that_is_not_utf8_is_unreadable(tmp_path):
    (tmp_path / JOURNAL).write_bytes(b'{"version":1,"operation":"\xff","started_at":"s","entries":[]}')
    with pytest.raises(RuntimeError, match="Corrupt journal in"):
        _native.recover_journal(str(tmp_path))
    assert (tmp_path / CORRUPT).exists()


# Journals planted by someone who can write into the table folder: an entry
# naming anything but a file of the folder itself makes the whole journal
# unreadable, so that recovery neither writes, creates nor deletes outside.


@pytest.fixture
def planted(tmp_path):
    """A table folder with one document, beside a folder of the user's that
    holds a file the journal must never reach."""
    table = tmp_path / "table"
    outside = tmp_path / "outside"
    table.mkdir()
    outside.mkdir()
    (table / "a.md").write_text("current")
    (outside / "victim.md").write_text("untouched")
    (table / "stale.vorn_tmp").write_text("x")
    return table, outside


def tree(folder):
    """Every file and folder beside and inside `folder`, with its bytes; the
    table lock's file, which recovery takes, is left out."""
    return {str(path.relative_to(folder.parent)): path.read_bytes() if path.is_file() else None
            for path in sorted(folder.parent.rglob("*")) if path.name != ".vorn_lock"}


@pytest.mark.parametrize(
    "entries, reason",
    [
        (lambda t, o: [{"action": "modify", "path": str(o / "victim.md"), "backup": "pwned"}],
         "entry 1 names no file directly in the folder: {o}/victim.md"),
        (lambda t, o: [{"action": "create", "path": str(o / "victim.md")}],
         "entry 1 names no file directly in the folder: {o}/victim.md"),
        (lambda t, o: [{"action": "delete", "path": str(o / "new.md"), "backup": "planted"}],
         "entry 1 names no file directly in the folder: {o}/new.md"),
        (lambda t, o: [{"action": "modify", "path": str(t / ".." / "outside" / "victim.md"), "backup": "pwned"}],
         "entry 1 names no file directly in the folder: {t}/../outside/victim.md"),
        (lambda t, o: [{"action": "modify", "path": "../outside/victim.md", "backup": "pwned"}],
         "entry 1 names no file directly in the folder: ../outside/victim.md"),
        (lambda t, o: [{"action": "modify", "path": str(t / "link" / "victim.md"), "backup": "pwned"}],
         "entry 1 names no file directly in the folder: {t}/link/victim.md"),
        (lambda t, o: [{"action": "modify", "path": str(t), "backup": "pwned"}],
         "entry 1 names no file directly in the folder: {t}"),
        # The lock and the journals are no files to restore or remove.
        (lambda t, o: [{"action": "delete", "path": str(t / ".vorn_lock"), "backup": "planted"}],
         "entry 1 names the folder's own .vorn_lock"),
        (lambda t, o: [{"action": "create", "path": str(t / ".vorn_journal")}],
         "entry 1 names the folder's own .vorn_journal"),
        # Read as text the path ends inside the folder, but the system would
        # stop at the NUL and write the victim.
        (lambda t, o: [{"action": "modify", "path": str(o / "victim.md") + "\0/../../table/a.md", "backup": "pwned"}],
         "entry 1 has a path holding a NUL byte"),
        # A good entry first: it is not applied either.
        (lambda t, o: [{"action": "modify", "path": str(t / "a.md"), "backup": "old"},
                       {"action": "create", "path": str(o / "victim.md")}],
         "entry 2 names no file directly in the folder: {o}/victim.md"),
    ],
)
def test_a_journal_naming_files_outside_its_folder_is_unreadable_and_touches_nothing(planted, entries, reason):
    table, outside = planted
    (table / "link").symlink_to(outside, target_is_directory=True)
    write_journal(table, entries(table, outside))
    journal = (table / JOURNAL).read_bytes()
    before = tree(table)
    with pytest.raises(RuntimeError) as raised:
        _native.recover_journal(str(table))
    reason = reason.replace("{t}", str(table)).replace("{o}", str(outside))
    assert str(raised.value) == f"Journal recovery error: Corrupt journal in {table}, renamed to {CORRUPT}: {reason}"
    del before[f"table/{JOURNAL}"]
    before[f"table/{CORRUPT}"] = journal
    assert tree(table) == before  # the stale temporary file stays too, as for any corrupt journal
    assert _native.recover_journal(str(table)) is False


@pytest.mark.parametrize(
    "path",
    [
        lambda t: "a.md",  # relative: taken inside the folder, whatever the current folder
        lambda t: str(t / "sub" / ".." / "a.md"),
        lambda t: str(t.parent / "alias" / "a.md"),  # the folder reached through a link to it
        lambda t: str(t / "self" / "a.md"),  # a link inside the folder back to itself
    ],
)
def test_entries_that_name_a_file_of_the_folder_are_restored_there(planted, monkeypatch, path):
    table, outside = planted
    (table.parent / "alias").symlink_to(table, target_is_directory=True)
    (table / "self").symlink_to(".", target_is_directory=True)
    (outside / "a.md").write_text("not this one")
    monkeypatch.chdir(outside)
    write_journal(table, [{"action": "modify", "path": path(table), "backup": "restored"}])
    assert _native.recover_journal(str(table)) is True
    assert (table / "a.md").read_text() == "restored"
    assert (outside / "a.md").read_text() == "not this one"
    assert not (table / "stale.vorn_tmp").exists()


@pytest.mark.parametrize("action", ["modify", "create"])
def test_a_link_in_the_folder_is_replaced_or_removed_never_followed(planted, action):
    table, outside = planted
    (table / "b.md").symlink_to(outside / "victim.md")
    write_journal(table, [{"action": action, "path": str(table / "b.md"), "backup": "restored"}])
    assert _native.recover_journal(str(table)) is True
    assert (outside / "victim.md").read_text() == "untouched"
    if action == "modify":
        assert not (table / "b.md").is_symlink() and (table / "b.md").read_text() == "restored"
    else:
        assert not os.path.lexists(table / "b.md")


# ---- KernTableTransaction ----


def test_journal_is_written_at_once_in_the_exact_format(tmp_path):
    doc = tmp_path / "a.md"
    doc.write_text('old "text"\n\tü')
    txn = _native.KernTableTransaction(str(tmp_path), "DROP FIELD x")
    raw = (tmp_path / JOURNAL).read_text(encoding="utf-8")
    assert re.fullmatch(
        r'\{"version":1,"operation":"DROP FIELD x",'
        r'"started_at":"\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d(\.\d{3}|\.\d{6}|\.\d{9})?\+00:00","entries":\[\]\}',
        raw,
    )
    txn.backup(str(doc))
    txn.record_create(str(tmp_path / "b.md"))
    txn.record_delete(str(tmp_path / "c.md"), "gone\n")
    raw = (tmp_path / JOURNAL).read_text(encoding="utf-8")
    assert raw.endswith(
        '"entries":[{"action":"modify","path":%s,"backup":"old \\"text\\"\\n\\tü"},'
        '{"action":"create","path":%s,"backup":null},'
        '{"action":"delete","path":%s,"backup":"gone\\n"}]}'
        % (json.dumps(str(doc)), json.dumps(str(tmp_path / "b.md")), json.dumps(str(tmp_path / "c.md")))
    )
    assert mode_of(tmp_path / JOURNAL) == oct(0o600)


def test_rollback_restores_and_keeps_the_journal_until_commit(tmp_path):
    doc = tmp_path / "a.md"
    doc.write_text("old")
    gone = tmp_path / "gone.md"
    gone.write_text("deleted text")
    new = tmp_path / "new.md"
    txn = _native.KernTableTransaction(str(tmp_path), "UPDATE")
    txn.backup(str(doc))
    _native.atomic_write(str(doc), "new")
    txn.record_delete(path=str(gone), content="deleted text")
    gone.unlink()
    txn.record_create(str(new))
    new.write_text("created")
    txn.rollback()
    assert doc.read_text() == "old"
    assert gone.read_text() == "deleted text"
    assert not new.exists()
    assert (tmp_path / JOURNAL).exists()
    txn.commit()
    assert listing(tmp_path) == ["a.md", "gone.md"]


def test_rollback_leaves_a_recorded_file_that_holds_its_backup_alone(tmp_path):
    # Nothing to restore: no write (one that could fail would set the
    # journal aside as corrupt), and a link stays a link.
    real = tmp_path / "real.txt"
    real.write_text("linked")
    link = tmp_path / "link.md"
    link.symlink_to(real)
    same = tmp_path / "same.md"
    same.write_text("same")
    before = os.stat(same).st_ino
    txn = _native.KernTableTransaction(str(tmp_path), "UPDATE")
    txn.backup(str(same))
    txn.backup(str(link))
    txn.rollback()
    assert os.stat(same).st_ino == before and same.read_text() == "same"
    assert link.is_symlink() and link.read_text() == "linked"
    txn.commit()


def test_every_call_after_commit_is_refused(tmp_path):
    txn = _native.KernTableTransaction(str(tmp_path), "UPDATE")
    txn.commit()
    calls = [txn.commit, txn.rollback, lambda: txn.backup("x"), lambda: txn.record_create("x"),
             lambda: txn.record_delete("x", "y")]
    for call in calls:
        with pytest.raises(RuntimeError, match="^Transaction already committed$"):
            call()


def test_abandoned_transaction_is_undone_by_recovery(tmp_path):
    doc = tmp_path / "a.md"
    doc.write_text("before")
    txn = _native.KernTableTransaction(str(tmp_path), "UPDATE")
    txn.backup(str(doc))
    txn.record_create(str(tmp_path / "b.md"))
    _native.atomic_write(str(doc), "after")
    _native.atomic_write(str(tmp_path / "b.md"), "fresh")
    del txn
    assert _native.recover_journal(str(tmp_path)) is True
    assert listing(tmp_path) == ["a.md"]
    assert doc.read_text() == "before"


def test_failed_backup_records_nothing(tmp_path):
    txn = _native.KernTableTransaction(str(tmp_path), "UPDATE")
    with pytest.raises(RuntimeError, match="^IO error: No such file or directory"):
        txn.backup(str(tmp_path / "missing.md"))
    (tmp_path / "latin1.md").write_bytes(b"caf\xe9")
    with pytest.raises(RuntimeError, match="^IO error: "):
        txn.backup(str(tmp_path / "latin1.md"))
    assert journal_of(tmp_path)["entries"] == []


def test_transaction_on_missing_folder_fails_with_io_error(tmp_path):
    with pytest.raises(RuntimeError, match="^IO error: No such file or directory"):
        _native.KernTableTransaction(str(tmp_path / "nowhere"), "UPDATE")


def test_a_relative_path_is_recorded_against_the_current_folder_of_the_recording(tmp_path, monkeypatch):
    table = tmp_path / "table"
    elsewhere = tmp_path / "elsewhere"
    table.mkdir()
    elsewhere.mkdir()
    monkeypatch.chdir(table)
    txn = _native.KernTableTransaction(".", "INSERT")
    txn.record_create("new.md")
    (table / "new.md").write_text("created")
    assert journal_of(table)["entries"][0]["path"] == str(table / "new.md")
    monkeypatch.chdir(elsewhere)
    (elsewhere / "new.md").write_text("unrelated")
    del txn
    assert _native.recover_journal(str(table)) is True
    assert not (table / "new.md").exists()
    assert (elsewhere / "new.md").read_text() == "unrelated"


def test_the_journal_stays_in_its_folder_when_the_current_folder_changes(tmp_path, monkeypatch):
    first, second = tmp_path / "first", tmp_path / "second"
    first.mkdir()
    second.mkdir()
    (first / "a.md").write_text("old")
    monkeypatch.chdir(tmp_path)
    txn = _native.KernTableTransaction("first", "UPDATE")
    monkeypatch.chdir(second)
    txn.backup(str(first / "a.md"))
    (first / "a.md").write_text("new")
    assert not (second / ".vorn_journal").exists()
    del txn
    assert _native.recover_journal(str(first)) is True
    assert (first / "a.md").read_text() == "old"


@pytest.mark.parametrize("name", [".vorn_lock", ".vorn_journal", ".vorn_journal.corrupt"])
def test_the_journal_cannot_record_the_folders_own_machinery(tmp_path, name):
    (tmp_path / name).write_text("{}")
    txn = _native.KernTableTransaction(str(tmp_path), "UPDATE")
    with pytest.raises(RuntimeError, match=f"cannot record its own {re.escape(name)}$"):
        txn.backup(str(tmp_path / name))
    assert journal_of(tmp_path)["entries"] == []
    txn.commit()


RECORDS = [
    lambda txn, path: txn.backup(path),
    lambda txn, path: txn.record_create(path),
    lambda txn, path: txn.record_delete(path, "old text"),
]


@pytest.mark.parametrize("record", RECORDS)
def test_a_name_that_is_not_utf8_is_refused_before_anything_changes(tmp_path, record):
    # With invalid bytes replaced in the journal, undoing a change to x\xff.md
    # would write x\ufffd.md instead, or delete it.
    raw = tmp_path / os.fsdecode(b"x\xff.md")
    raw.write_text("original")
    replaced = tmp_path / "x\ufffd.md"
    replaced.write_text("an unrelated file")
    txn = _native.KernTableTransaction(str(tmp_path), "UPDATE")
    with pytest.raises(RuntimeError, match="^IO error: the journal cannot record a path that is not valid UTF-8: "):
        record(txn, str(raw))
    assert journal_of(tmp_path)["entries"] == []
    txn.rollback()
    assert raw.read_text() == "original" and replaced.read_text() == "an unrelated file"


@pytest.mark.parametrize("record", RECORDS)
@pytest.mark.parametrize("place", ["../outside/a.md", "sub/a.md", "sub/../../outside/a.md", ""])
def test_a_file_outside_the_folder_is_refused_before_anything_changes(tmp_path, record, place):
    table = tmp_path / "table"
    (table / "sub").mkdir(parents=True)
    (tmp_path / "outside").mkdir()
    path = str(table / place)
    for existing in [tmp_path / "outside" / "a.md", table / "sub" / "a.md"]:
        existing.write_text("text")
    txn = _native.KernTableTransaction(str(table), "UPDATE")
    with pytest.raises(RuntimeError) as raised:
        record(txn, path)
    assert str(raised.value) == f"IO error: the journal of {table} records only files directly in that folder, not {path}"
    assert journal_of(table)["entries"] == []


# ---- stamp_file ----

NOW = "2024-03-07T10:30:00"
STAMPS = f'created: "{NOW}"\nmodified: "{NOW}"\n'


@pytest.mark.parametrize(
    "before, after, flags",
    [
        ("---\ntitle: x\n---\nbody", f"---\ntitle: x\n{STAMPS}---\nbody", (True, True)),
        ('---\ncreated: "2020-01-01T00:00:00"\nmodified: old\nz: 1\n---\n# T\n',
         f'---\ncreated: "2020-01-01T00:00:00"\nmodified: "{NOW}"\nz: 1\n---\n# T\n', (False, True)),
        ("---\na: 1\n  modified: old\n---\n", f'---\na: 1\nmodified: "{NOW}"\ncreated: "{NOW}"\n---\n', (True, True)),
        ("---\nmodified : 1\nmodified: 2\ncreated : c\n---",
         f'---\nmodified : 1\nmodified: "{NOW}"\ncreated : c\n---', (False, True)),
        ("---\ncreated_at: x\nmodified_by: y\n---\n",
         f"---\ncreated_at: x\nmodified_by: y\n{STAMPS}---\n", (True, True)),
        ("---\r\ntitle: x\r\n---\r\nbody\r\n", f"---\ntitle: x\r\n{STAMPS}---\nbody\r\n", (True, True)),
        # Stamps stand where the top-level keys stand.
        ("---\n # note\n a: 1\n modified: old\n---\n", f'---\n # note\n a: 1\n modified: "{NOW}"\n created: "{NOW}"\n---\n',
         (True, True)),
        # A leading byte-order mark stays where it was.
        ("\ufeff---\ntitle: x\n---\n", f"\ufeff---\ntitle: x\n{STAMPS}---\n", (True, True)),
        ("  ---  \n---\n\n\nafter", f"---\n{STAMPS}---\n\n\nafter", (True, True)),
        ("no frontmatter\n", None, (False, False)),
        # YAML that stamp lines cannot join is left as it is.
        ("---\n{a: 1}\n---\n# T\n", None, (False, False)),
        ("---\njust text\n---\n", None, (False, False)),
        # ... nor YAML whose stamps the lines do not show, or whose end marker
        # or anchors the stamp lines would break.
        ("---\nbase: &b 1\ncreated: *b\n---\n", None, (False, False)),
        ("---\nk: &k modified\n*k : x\n---\n", None, (False, False)),
        ("---\nmodified: &m x\nother: *m\n---\n", None, (False, False)),
        ("---\ntitle: a\n...\n---\n", None, (False, False)),
        ("", None, (False, False)),
        ("---\ntitle: never closed\n", None, (False, False)),
        # Keys of a nested mapping and lines inside a block of text are no
        # stamps; a stamp takes the place of all the lines of its value.
        ("---\nmeta:\n  modified: by bob\n  created: 2020\nnote: |\n  modified: see below\n---\n",
         f"---\nmeta:\n  modified: by bob\n  created: 2020\nnote: |\n  modified: see below\n{STAMPS}---\n", (True, True)),
        ("---\nmodified: >\n  folded\n  old\ntitle: x\n---\n", f'---\nmodified: "{NOW}"\ntitle: x\ncreated: "{NOW}"\n---\n',
         (True, True)),
    ],
)
def test_stamp_file(tmp_path, before, after, flags):
    doc = tmp_path / "doc.md"
    doc.write_bytes(before.encode())
    result = _native.stamp_file(str(doc), NOW)
    assert result == {"created_set": flags[0], "modified_updated": flags[1]}
    assert doc.read_bytes().decode() == (before if after is None else after)


@settings(max_examples=200, deadline=None)
@given(yaml_text=frontmatter_texts(),
       stamps=st.sampled_from(["", "modified: old\n", "meta:\n  modified: x\n", "created: \"2020-01-01T00:00:00\"\n",
                               "note: |\n  created: in text\n", "modified: >\n  two\n  lines\n"]))
def test_stamping_a_hand_written_frontmatter_changes_the_stamps_alone(tmp_path_factory, yaml_text, stamps):
    doc = tmp_path_factory.mktemp("stamp") / "doc.md"
    doc.write_bytes(("---\n" + stamps + yaml_text + "---\n# T\n").encode("utf-8"))
    before = _native.parse_file(str(doc))
    _native.stamp_file(str(doc), NOW)
    after = _native.parse_file(str(doc))
    if before["parse_errors"]:
        return
    assert after["parse_errors"] == []
    kept = {key: value for key, value in before["raw_frontmatter"].items() if key != "modified"}
    assert repr({key: value for key, value in after["raw_frontmatter"].items() if key != "modified"}) == repr(
        {**kept, "created": kept.get("created", NOW)})
    assert after["raw_frontmatter"]["modified"] == NOW
    assert doc.read_bytes().endswith(b"\n---\n# T\n")


@pytest.mark.parametrize(
    "today, stamped",
    [("2024-03-07", "2024-03-07T00:00:00"), ("2024-03-07T10:30:00.123456", "2024-03-07T10:30:00")],
)
def test_stamp_file_reads_dates_and_fractions(tmp_path, today, stamped):
    doc = tmp_path / "doc.md"
    doc.write_text("---\n---\n")
    _native.stamp_file(path=str(doc), today=today)
    assert doc.read_text() == f'---\ncreated: "{stamped}"\nmodified: "{stamped}"\n---\n'


@pytest.mark.parametrize("today", [None, "yesterday", "2024-02-30"])
def test_stamp_file_uses_local_now_for_missing_or_unreadable_today(tmp_path, today):
    import datetime

    doc = tmp_path / "doc.md"
    doc.write_text("---\ncreated: keep\n---\n")
    before = datetime.datetime.now().replace(microsecond=0)
    assert _native.stamp_file(str(doc), today) == {"created_set": False, "modified_updated": True}
    after = datetime.datetime.now()
    stamp = re.fullmatch(r'---\ncreated: keep\nmodified: "(.*)"\n---\n', doc.read_text()).group(1)
    assert before <= datetime.datetime.strptime(stamp, "%Y-%m-%dT%H:%M:%S") <= after


def test_stamp_file_of_missing_or_non_utf8_file_is_io_error(tmp_path):
    with pytest.raises(RuntimeError, match="^IO error: No such file or directory"):
        _native.stamp_file(str(tmp_path / "missing.md"))
    doc = tmp_path / "latin1.md"
    doc.write_bytes(b"---\nname: caf\xe9\n---\n")
    with pytest.raises(RuntimeError, match="^IO error: "):
        _native.stamp_file(str(doc))
    assert doc.read_bytes() == b"---\nname: caf\xe9\n---\n"


# ---- slugify ----


@pytest.mark.parametrize(
    "title, max_length, slug",
    [
        ("Hello, World!", None, "hello-world"),
        ("  __A  b__ ", None, "a-b"),
        ("Ünïcode Tïtle", None, "ünïcode-tïtle"),
        ("!!!", None, ""),
        ("", None, ""),
        ("a - - b", None, "a-b"),
        ("a.b,c", None, "abc"),
        ("snake_case\tand\nlines", None, "snake-case-and-lines"),
        ("a ! b", None, "a-b"),
        ("--x--", None, "x"),
        ("Zahl ٣ und 日本語", None, "zahl-٣-und-日本語"),
        ("x" * 79 + " yz", None, "x" * 79),
        ("a" * 100, None, "a" * 80),
        ("abc def", 4, "abc"),
        ("abc def", 0, ""),
        ("ab" + "é" * 3, 3, "ab"),
        ("é" * 3, 5, "éé"),
        ("Long Title Here", 1000, "long-title-here"),
    ],
)
def test_slugify(title, max_length, slug):
    assert _native.slugify(title, max_length) == slug


def test_slugify_lengths_beyond_the_range_of_sizes():
    with pytest.raises(ValueError, match=r"^slugify\(\) argument 'max_length' must be a non-negative int, not -1$"):
        _native.slugify("abc", -1)
    with pytest.raises(ValueError, match="not -1180591620717411303424$"):
        _native.slugify("abc", -(2**70))
    assert _native.slugify("abc def", 2**70) == "abc-def"
