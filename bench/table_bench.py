#!/usr/bin/env python3
"""Table-handle benchmark: warm queries through KernTable against sqlite3 over
the same rows in memory, writes through statements, and a field rename.

    PYTHONPATH=build/dev/pkg python bench/table_bench.py [--sizes 10000 100000] [--repeat 5]

Tables are generated under build/bench/table/ in the style vorn's writer
uses (quoted strings, block lists, a block mapping, a long section). Every
query figure is the best of `--repeat` calls after one warm-up call, which
fills the row cache; sqlite3 has the same rows inserted once beforehand, and
both return lists of dicts. Writes are measured once each on a fresh copy:
INSERT statements of 1k documents one by one, an UPDATE statement touching
1k documents, and ALTER TABLE RENAME FIELD over 1k and 10k documents with
the bytes the process wrote (documents and journal) from /proc/self/io.
"""

import argparse
import os
import random
import shutil
import sqlite3
import sys
import time
from pathlib import Path

from timing import best_of
from vorn import _native

ROOT = Path(__file__).resolve().parent.parent
WORK = ROOT / "build" / "bench" / "table"

SCHEMA = """---
type: schema
table: tasks
frontmatter:
  title: {type: string, required: true}
  owner: {type: string, required: true}
  status: {type: string, enum: [open, doing, review, done, blocked]}
  points: {type: int}
  estimate: {type: float}
  due: {type: date}
  tags: {type: "string[]"}
  meta: {type: dict}
sections:
  Notes: {type: markdown}
---
"""

OWNERS = [f"owner{i:02d}" for i in range(40)]
STATUSES = ["open", "doing", "review", "done", "blocked"]
WORDS = "fix add remove update refactor test document tune split merge port write".split()
TAGS = ["ui", "api", "db", "docs", "infra", "perf", "bug", "chore"]


def generate(folder, count, seed=11):
    """`count` documents as the writer writes them; returns the rows."""
    rng = random.Random(seed)
    folder.mkdir(parents=True, exist_ok=True)
    (folder / "_vorn.md").write_text(SCHEMA, encoding="utf-8")
    rows = []
    for i in range(count):
        row = {
            "path": f"task-{i:06d}.md",
            "title": f"{rng.choice(WORDS)} {rng.choice(WORDS)} module {i}",
            "owner": rng.choice(OWNERS),
            "status": rng.choice(STATUSES),
            "points": rng.randrange(1, 14),
            "estimate": round(rng.uniform(0.5, 40.0), 2),
            "due": f"2024-{rng.randrange(1, 13):02d}-{rng.randrange(1, 29):02d}",
            "tags": rng.sample(TAGS, rng.randrange(1, 4)),
        }
        tags = "".join(f"\n  - {tag}" for tag in row["tags"])
        text = (
            f'---\ntitle: "{row["title"]}"\nowner: "{row["owner"]}"\nstatus: "{row["status"]}"\n'
            f'points: {row["points"]}\nestimate: {row["estimate"]}\ndue: "{row["due"]}"\ntags:{tags}\n'
            f'meta:\n  sprint: "S{i % 7}"\n  reviewer: "{rng.choice(OWNERS)}"\n'
            f'created: "2024-01-02T03:04:05"\nmodified: "2024-01-02T03:04:05"\n---\n'
            f"# {row['title']}\n\n## Notes\n" + "Some notes about the task. " * rng.randrange(2, 8) + "\n"
        )
        (folder / row["path"]).write_text(text, encoding="utf-8")
        rows.append(row)
    return rows


QUERIES = [
    ("filter + ORDER BY + LIMIT",
     "SELECT title, owner, points FROM t WHERE status = 'open' AND points > 3 ORDER BY points DESC, title LIMIT 20"),
    ("GROUP BY", "SELECT owner, COUNT(*) AS n, SUM(points) AS total FROM t GROUP BY owner"),
    ("filter, all rows", "SELECT title, estimate FROM t WHERE estimate > 20"),
]


def sqlite_connection(rows):
    connection = sqlite3.connect(":memory:")
    connection.execute("CREATE TABLE t (path TEXT, title TEXT, owner TEXT, status TEXT, points INTEGER, "
                       "estimate REAL, due TEXT, tags TEXT)")
    connection.executemany(
        "INSERT INTO t VALUES (?, ?, ?, ?, ?, ?, ?, ?)",
        [(r["path"], r["title"], r["owner"], r["status"], r["points"], r["estimate"], r["due"], ", ".join(r["tags"]))
         for r in rows],
    )
    return connection


def sqlite_query(connection, sql):
    cursor = connection.execute(sql)
    names = [d[0] for d in cursor.description]
    return [dict(zip(names, record)) for record in cursor.fetchall()]


def measure_queries(sizes, repeat):
    print(f"\n{'query':<28}{'docs':>8}{'vorn ms':>10}{'sqlite3 ms':>12}{'x sqlite3':>11}")
    slower = []
    for size in sizes:
        folder = WORK / f"tasks-{size}"
        if not (folder / "_vorn.md").exists():
            print(f"generating {size} documents (once)...", flush=True)
            generate(folder, size)
        rows = [dict(row) for row in _native.KernTable(str(folder)).load()[0]]
        connection = sqlite_connection(rows)
        table = _native.KernTable(str(folder))
        for name, sql in QUERIES:
            # The same statement reads the same in both dialects.
            sqlite_sql = sql
            assert len(table.query(sql)[0]) == len(sqlite_query(connection, sqlite_sql)), name
            vorn_ms = best_of(repeat, lambda: table.query(sql)) * 1000
            sqlite_ms = best_of(repeat, lambda: sqlite_query(connection, sqlite_sql)) * 1000
            print(f"{name:<28}{size:>8}{vorn_ms:>10.2f}{sqlite_ms:>12.2f}{sqlite_ms / vorn_ms:>10.2f}x", flush=True)
            if vorn_ms > sqlite_ms:
                slower.append(f"{name} at {size}")
    return slower


def written_bytes():
    with open("/proc/self/io") as io:
        for line in io:
            if line.startswith("wchar:"):
                return int(line.split()[1])
    return 0


def fresh_copy(size, name):
    source = WORK / f"tasks-{size}"
    if not (source / "_vorn.md").exists():
        generate(source, size)
    target = WORK / name
    shutil.rmtree(target, ignore_errors=True)
    shutil.copytree(source, target)
    return target


def measure_writes():
    print(f"\n{'write':<36}{'docs':>8}{'ms':>10}{'ms/doc':>9}{'MiB written':>13}")
    folder = fresh_copy(1000, "writes")
    table = _native.KernTable(str(folder))
    began = time.perf_counter()
    for i in range(1000):
        table.execute_sql(
            f"INSERT INTO t (title, owner, status, points, tags) VALUES ('new task {i}', 'owner01', 'open', 3, 'a, b')"
        )
    elapsed = (time.perf_counter() - began) * 1000
    print(f"{'INSERT, one statement per document':<36}{1000:>8}{elapsed:>10.0f}{elapsed / 1000:>9.2f}")
    began = time.perf_counter()
    result = table.execute_sql("UPDATE t SET status = 'review' WHERE path >= 'task'")
    elapsed = (time.perf_counter() - began) * 1000
    count = int(result.split()[1])
    print(f"{'UPDATE, one statement':<36}{count:>8}{elapsed:>10.0f}{elapsed / count:>9.2f}")
    per_file = {}
    for size in (1000, 10000):
        # Best of three fresh copies: one sync of the file system ends each
        # rename, and how long it waits depends on what else is being written.
        best = float("inf")
        for _ in range(3):
            folder = fresh_copy(size, "rename")
            table = _native.KernTable(str(folder))
            before = written_bytes()
            began = time.perf_counter()
            table.rename_field("estimate", "hours")
            best = min(best, (time.perf_counter() - began) * 1000)
            mib = (written_bytes() - before) / 2**20
            shutil.rmtree(folder)
        per_file[size] = best / size
        print(f"{'ALTER TABLE RENAME FIELD':<36}{size:>8}{best:>10.0f}{best / size:>9.3f}{mib:>12.1f}")
    ratio = per_file[10000] / per_file[1000]
    print(f"rename cost per file at 10k: {ratio:.2f}x that at 1k (target <= 1.2)")
    return ratio


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--sizes", type=int, nargs="+", default=[10000, 100000])
    parser.add_argument("--repeat", type=int, default=5)
    parser.add_argument("--no-writes", action="store_true")
    arguments = parser.parse_args()
    print(f"load average {os.getloadavg()[0]:.2f} on {os.cpu_count()} processors")
    slower = measure_queries(arguments.sizes, arguments.repeat)
    ratio = 1.0 if arguments.no_writes else measure_writes()
    failures = [f"vorn slower than sqlite3: {case}" for case in slower]
    if ratio > 1.2:
        failures.append(f"rename cost per file grows {ratio:.2f}x from 1k to 10k")
    for failure in failures:
        print(failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
