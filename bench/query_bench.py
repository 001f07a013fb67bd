"""Query speed against what a Python user would otherwise do with a list of
dicts: sqlite3 in memory (create, insert, query, fetch dicts), plain Python
(comprehensions, sorted, dict grouping) and DuckDB when it is installed
(with pandas, to load the rows).

    python bench/query_bench.py [--sizes 10000 100000] [--repeat 7]

Every figure is the best of `--repeat` runs and includes the conversions each
contender needs from and to Python dicts. The join of two 10k-row tables is
run by the engine's own join benchmark (hash join and nested loop), built
beside this file, since joins reach Python only through a database.
"""

import argparse
import datetime
import importlib.util
import os
import random
import sqlite3
import subprocess
import sys
import time
from pathlib import Path

from timing import best_of
from vorn import _native

# DuckDB (an optional peer) reads the rows through pandas. Both are loaded
# only in a process of their own: their hundreds of thousands of objects make
# every collection before a timed call evict the caches, which would weigh on
# the other contenders' figures.
HAVE_DUCKDB = all(importlib.util.find_spec(name) is not None for name in ("duckdb", "pandas"))

OWNERS = [f"owner{i:02d}" for i in range(40)]
STATUSES = ["open", "doing", "review", "done", "blocked"]
WORDS = "fix add remove update refactor test document tune split merge port write".split()
TAGS = ["ui", "api", "db", "docs", "infra", "perf", "bug", "chore"]


def generate_rows(count, seed=7):
    """Task rows with the kinds a table holds: text, int, float, date,
    date-time, list and a long section text."""
    rng = random.Random(seed)
    start = datetime.date(2023, 1, 1)
    rows = []
    for i in range(count):
        due = start + datetime.timedelta(days=rng.randrange(700))
        rows.append(
            {
                "path": f"task-{i:06d}.md",
                "title": f"{rng.choice(WORDS)} {rng.choice(WORDS)} module {i}",
                "owner": rng.choice(OWNERS),
                "status": rng.choice(STATUSES),
                "points": rng.randrange(1, 14),
                "estimate": round(rng.uniform(0.5, 40.0), 2),
                "due": due.isoformat(),
                "created": f"{due.isoformat()}T{rng.randrange(24):02d}:{rng.randrange(60):02d}:00",
                "tags": rng.sample(TAGS, rng.randrange(0, 4)),
                "Notes": "Some notes about the task. " * rng.randrange(1, 6),
            }
        )
    return rows


# ---- the cases: SQL for vorn and sqlite/duckdb, and the plain-Python version


def py_filter_order_limit(rows):
    picked = [r for r in rows if r["status"] == "open" and r["points"] > 3]
    picked.sort(key=lambda r: r["title"])
    picked.sort(key=lambda r: r["points"], reverse=True)
    return [{"title": r["title"], "owner": r["owner"], "points": r["points"]} for r in picked[:20]]


def py_group_having(rows):
    groups = {}
    for r in rows:
        groups.setdefault(r["owner"], []).append(r)
    out = []
    for owner, members in groups.items():
        if len(members) > 10:
            total = float(sum(m["points"] for m in members))
            out.append({"owner": owner, "n": len(members), "total": total,
                        "avg_estimate": sum(m["estimate"] for m in members) / len(members)})
    return out


def py_rank(rows):
    ranks = [None] * len(rows)
    partitions = {}
    for index, r in enumerate(rows):
        partitions.setdefault(r["owner"], []).append(index)
    for positions in partitions.values():
        positions.sort(key=lambda i: rows[i]["points"], reverse=True)
        rank = 0
        for k, i in enumerate(positions):
            if k == 0 or rows[i]["points"] != rows[positions[k - 1]]["points"]:
                rank = k + 1
            ranks[i] = rank
    return [{"title": r["title"], "owner": r["owner"], "r": ranks[i]} for i, r in enumerate(rows)]


def py_distinct(rows):
    seen = set()
    out = []
    for r in rows:
        key = (r["owner"], r["status"])
        if key not in seen:
            seen.add(key)
            out.append({"owner": r["owner"], "status": r["status"]})
    return out


def py_like(rows):
    return [{"title": r["title"]} for r in rows if "fix" in r["title"].lower()]


CASES = [
    (
        "filter + ORDER BY + LIMIT",
        "SELECT title, owner, points FROM t WHERE status = 'open' AND points > 3 "
        "ORDER BY points DESC, title LIMIT 20",
        None,
        py_filter_order_limit,
    ),
    (
        "GROUP BY + HAVING",
        "SELECT owner, COUNT(*) AS n, SUM(points) AS total, AVG(estimate) AS avg_estimate "
        "FROM t GROUP BY owner HAVING n > 10",
        "SELECT owner, COUNT(*) AS n, CAST(SUM(points) AS REAL) AS total, AVG(estimate) AS avg_estimate "
        "FROM t GROUP BY owner HAVING COUNT(*) > 10",
        py_group_having,
    ),
    (
        "RANK() OVER partition",
        "SELECT title, owner, RANK() OVER (PARTITION BY owner ORDER BY points DESC) AS r FROM t",
        None,
        py_rank,
    ),
    ("DISTINCT", "SELECT DISTINCT owner, status FROM t", None, py_distinct),
    ("LIKE", "SELECT title FROM t WHERE title LIKE '%fix%'", None, py_like),
]

COLUMNS = ["path", "title", "owner", "status", "points", "estimate", "due", "created", "tags", "Notes"]


def run_vorn(sql, rows):
    return _native.execute_query_rows(sql, rows)[0]


def run_sqlite(sql, rows):
    connection = sqlite3.connect(":memory:")
    connection.execute(
        "CREATE TABLE t (path TEXT, title TEXT, owner TEXT, status TEXT, points INTEGER, estimate REAL, "
        "due TEXT, created TEXT, tags TEXT, Notes TEXT)"
    )
    connection.executemany(
        "INSERT INTO t VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
        [tuple(", ".join(v) if isinstance(v, list) else v for v in map(r.get, COLUMNS)) for r in rows],
    )
    cursor = connection.execute(sql)
    names = [d[0] for d in cursor.description]
    result = [dict(zip(names, record)) for record in cursor.fetchall()]
    connection.close()
    return result


def run_duckdb(sql, rows):
    import duckdb
    import pandas  # noqa: F401  (duckdb reads a dict of columns through it)

    connection = duckdb.connect()
    connection.execute(
        "CREATE TABLE t (path VARCHAR, title VARCHAR, owner VARCHAR, status VARCHAR, points BIGINT, "
        "estimate DOUBLE, due DATE, created TIMESTAMP, tags VARCHAR[], Notes VARCHAR)"
    )
    columns = {name: [r.get(name) for r in rows] for name in COLUMNS}
    frame = pandas.DataFrame(columns)
    connection.execute("INSERT INTO t SELECT * FROM frame")
    cursor = connection.execute(sql)
    names = [d[0] for d in cursor.description]
    result = [dict(zip(names, record)) for record in cursor.fetchall()]
    connection.close()
    return result


def milliseconds(seconds):
    """Two decimals below 10 ms, where one would hide the difference."""
    return f"{seconds * 1e3:.2f}" if seconds < 0.01 else f"{seconds * 1e3:.1f}"


def check_same(name, ours, theirs):
    def canonical(rows):
        return sorted(repr(sorted((k, v if not isinstance(v, float) else round(v, 6)) for k, v in r.items()))
                      for r in rows)

    if canonical(ours) != canonical(theirs):
        raise SystemExit(f"{name}: results differ from plain Python")


def join_figures(size):
    """Builds and runs the engine's join benchmark; returns its output lines."""
    root = Path(__file__).resolve().parent.parent
    build = root / "build" / "bench"
    subprocess.run(["cmake", "-S", str(root), "-B", str(build), "-G", "Ninja", "-DCMAKE_BUILD_TYPE=Release",
                    "-DVORN_BUILD_BENCH=ON"], check=True, stdout=subprocess.DEVNULL)
    subprocess.run(["ninja", "-C", str(build), "vorn_join_bench"], check=True, stdout=subprocess.DEVNULL)
    output = subprocess.run([str(build / "vorn_join_bench"), str(size)], check=True, capture_output=True, text=True)
    return output.stdout.strip().splitlines()


def python_join(left, right):
    index = {}
    for r in right:
        index.setdefault(r["owner_id"], []).append(r)
    return [{"title": a["title"], "name": b["name"]} for a in left for b in index.get(a["owner"], ())]


def duckdb_figures(sizes, repeat):
    """Each case's best DuckDB time per size, measured in a child process
    (see HAVE_DUCKDB): {(size, case index): seconds}."""
    command = [sys.executable, __file__, "--duckdb-only", "--repeat", str(repeat), "--sizes", *map(str, sizes)]
    # numpy's BLAS threads would only spin beside DuckDB's own.
    environment = dict(os.environ, OPENBLAS_NUM_THREADS="1", OMP_NUM_THREADS="1")
    output = subprocess.run(command, check=True, capture_output=True, text=True, env=environment).stdout
    figures = {}
    for line in output.splitlines():
        size, index, seconds = line.split()
        figures[int(size), int(index)] = float(seconds)
    return figures


def print_duckdb_figures(sizes, repeat):
    """The child side of duckdb_figures()."""
    for size in sizes:
        rows = generate_rows(size)
        for index, (name, sql, peer_sql, python_version) in enumerate(CASES):
            check_same(name, run_duckdb(peer_sql or sql, rows), python_version(rows))
            print(size, index, best_of(repeat, run_duckdb, peer_sql or sql, rows), flush=True)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--sizes", type=int, nargs="+", default=[10_000, 100_000])
    parser.add_argument("--repeat", type=int, default=7)
    parser.add_argument("--no-join", action="store_true", help="skip building the join benchmark")
    parser.add_argument("--duckdb-only", action="store_true", help=argparse.SUPPRESS)
    args = parser.parse_args()
    if args.duckdb_only:
        print_duckdb_figures(args.sizes, args.repeat)
        return

    duckdb_times = duckdb_figures(args.sizes, args.repeat) if HAVE_DUCKDB else {}
    peers = ["sqlite3", "python"] + (["duckdb"] if HAVE_DUCKDB else [])
    print(f"{'case':28} {'rows':>7} {'vorn ms':>9} " + " ".join(f"{p + ' ms':>11}" for p in peers)
          + "  " + " ".join(f"{'x ' + p:>9}" for p in peers))
    slower = []
    for size in args.sizes:
        rows = generate_rows(size)
        for index, (name, sql, peer_sql, python_version) in enumerate(CASES):
            check_same(name, run_vorn(sql, rows), python_version(rows))
            contenders = {
                "vorn": (run_vorn, sql, rows),
                "sqlite3": (run_sqlite, peer_sql or sql, rows),
                "python": (python_version, rows),
            }
            # Rounds take each contender in turn, so a busy spell of the
            # machine weighs on all of them alike; the best round counts.
            # Each round starts one contender later, so that none always
            # runs right after the same other.
            times = {contender: float("inf") for contender in contenders}
            order = list(contenders)
            for round_number in range(args.repeat):
                shift = round_number % len(order)
                for contender in order[shift:] + order[:shift]:
                    function, *arguments = contenders[contender]
                    times[contender] = min(times[contender], best_of(1, function, *arguments))
            if HAVE_DUCKDB:
                times["duckdb"] = duckdb_times[size, index]
            ours = times.pop("vorn")
            ratios = {peer: times[peer] / ours for peer in peers}
            for peer in ("sqlite3", "python"):
                if ratios[peer] < 1:
                    slower.append(f"{name} at {size} vs {peer}")
            print(f"{name:28} {size:>7} {milliseconds(ours):>9} "
                  + " ".join(f"{milliseconds(times[p]):>11}" for p in peers) + "  "
                  + " ".join(f"{ratios[p]:>8.2f}x" for p in peers))

    if not args.no_join:
        size = 10_000
        rng = random.Random(11)
        left = [{"title": f"task {i}", "owner": f"p{rng.randrange(size)}"} for i in range(size)]
        right = [{"owner_id": f"p{i}", "name": f"person {i}"} for i in range(size)]
        python_ms = best_of(args.repeat, python_join, left, right) * 1e3

        def sqlite_join():
            c = sqlite3.connect(":memory:")
            c.execute("CREATE TABLE a (title TEXT, owner TEXT)")
            c.execute("CREATE TABLE b (owner_id TEXT, name TEXT)")
            c.executemany("INSERT INTO a VALUES (?, ?)", [(r["title"], r["owner"]) for r in left])
            c.executemany("INSERT INTO b VALUES (?, ?)", [(r["owner_id"], r["name"]) for r in right])
            cursor = c.execute("SELECT a.title, b.name FROM a JOIN b ON a.owner = b.owner_id")
            names = [d[0] for d in cursor.description]
            [dict(zip(names, rec)) for rec in cursor.fetchall()]
            c.close()

        sqlite_ms = best_of(args.repeat, sqlite_join) * 1e3
        print()
        print(f"join of two {size}-row tables on an equality (plain Python dict index {python_ms:.1f} ms, "
              f"sqlite3 {sqlite_ms:.1f} ms; both build Python dicts, the engine figures below do not):")
        for line in join_figures(size):
            print("  " + line)

    if slower:
        print("\nslower than a peer: " + "; ".join(slower))
        sys.exit(1)


if __name__ == "__main__":
    os.environ.setdefault("PYTHONHASHSEED", "0")
    main()
