"""Crash safety: a journaled multi-file change killed with SIGKILL at random
moments always recovers to one whole generation of the files, with no
temporary file left behind."""

import os
import random
import signal
import subprocess
import sys
import time

from vorn import _native

FILES = ["a.md", "b.md", "c.md", "d.md"]
EXTRA = "extra.md"  # present in even generations only: created, then deleted
KILLS = 60

# Runs transactions until killed.
CHILD = """
import sys
sys.path.insert(0, sys.argv[2])
from test_crash import generation_of, run_transaction
folder = sys.argv[1]
generation = generation_of(folder)
print("ready", flush=True)
while True:
    generation += 1
    run_transaction(folder, generation)
"""


def run_transaction(folder, generation):
    """Moves every file to `generation`: the extra file created (even) or
    deleted (odd), then backup and rewrite of the four files."""
    path = lambda name: os.path.join(folder, name)  # noqa: E731
    txn = _native.KernTableTransaction(folder, "UPDATE")
    if generation % 2 == 0:
        txn.record_create(path(EXTRA))
        _native.atomic_write(path(EXTRA), content(EXTRA, generation))
    else:
        txn.record_delete(path(EXTRA), content(EXTRA, generation - 1))
        os.remove(path(EXTRA))
    for name in FILES:
        txn.backup(path(name))
        _native.atomic_write(path(name), content(name, generation))
    txn.commit()


def content(name, generation):
    # Sizes differ per generation so that a truncated or mixed file never
    # equals a whole one.
    return f"---\nfile: {name}\ngeneration: {generation}\n---\n" + f"line {generation} of {name}\n" * (
        1 + generation % 7 * 50) + "end\n"


def generation_of(folder):
    text = open(os.path.join(folder, FILES[0]), encoding="utf-8").read()
    return int(text.split("generation: ", 1)[1].split("\n", 1)[0])


def assert_whole_generation(folder, generation):
    for name in FILES:
        with open(os.path.join(folder, name), encoding="utf-8") as handle:
            assert handle.read() == content(name, generation), (name, generation)
    extra = os.path.join(folder, EXTRA)
    if generation % 2 == 0:
        with open(extra, encoding="utf-8") as handle:
            assert handle.read() == content(EXTRA, generation)
    else:
        assert not os.path.exists(extra)


def test_killed_transactions_recover_to_one_whole_generation(tmp_path):
    # One transaction timed in this process sets the range of kill moments, so
    # kills land on every step of a transaction and after its commit.
    calibration = tmp_path / "calibration"
    calibration.mkdir()
    for name in FILES:
        _native.atomic_write(str(calibration / name), content(name, 1))
    started = time.monotonic()
    run_transaction(str(calibration), 2)
    max_delay = min(0.5, (time.monotonic() - started) * 3)

    folder = tmp_path / "table"
    folder.mkdir()
    for name in FILES:
        _native.atomic_write(str(folder / name), content(name, 1))
    tests_dir = os.path.dirname(os.path.abspath(__file__))
    seed = os.environ.get("VORN_CRASH_SEED", str(time.time_ns()))
    rng = random.Random(seed)
    generation = 1
    recovered_count = 0

    def kill_once(delay):
        nonlocal generation, recovered_count
        child = subprocess.Popen([sys.executable, "-c", CHILD, str(folder), tests_dir], stdout=subprocess.PIPE)
        assert child.stdout.readline() == b"ready\n"
        time.sleep(delay)
        child.send_signal(signal.SIGKILL)
        child.wait(timeout=10)
        child.stdout.close()

        recovered_count += _native.recover_journal(str(folder))
        now = generation_of(str(folder))
        assert now >= generation, seed
        assert_whole_generation(str(folder), now)
        generation = now
        # Recovery runs under the table lock, whose file stays.
        names = set(os.listdir(folder))
        assert names <= set(FILES) | {EXTRA, ".vorn_lock"}, (seed, names)

    for _ in range(KILLS):
        kill_once(rng.uniform(0, max_delay))
    # On a busy machine the children may have had too little time to commit
    # or to be caught mid-transaction: more kills, with longer delays, until
    # both have happened.
    for _ in range(KILLS):
        if recovered_count > 0 and generation > 1:
            break
        max_delay = min(2.0, max_delay * 2)
        kill_once(rng.uniform(0, max_delay))
    assert recovered_count > 0, seed
    assert generation > 1, seed
