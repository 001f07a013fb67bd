#!/usr/bin/env python3
"""Database benchmark: queries across three tables through KernDatabase
against sqlite3 over the same rows (already loaded, with the same foreign
keys and indexes on the join keys), both returning lists of dicts, and a
DELETE ... CASCADE.

    PYTHONPATH=build/dev/pkg python bench/database_bench.py [--repeat 5]

The database (people 1k, projects 10k, tasks 10k documents) is generated
once under build/bench/database/. Each query is run once cold (a new
KernDatabase, every table parsed) and then `--repeat` times warm (the
tables answered from their row caches); the best warm time is compared with
sqlite3's best. The cascade deletes 10 people and everything that refers to
them (about 300 rows) on a fresh copy, against sqlite3's ON DELETE CASCADE.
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
WORK = ROOT / "build" / "bench" / "database"
SOURCE = WORK / "team"

PEOPLE, PROJECTS, TASKS = 1000, 10000, 10000
STATUSES = ["open", "doing", "review", "done"]

CONFIG = """---
type: database
name: team
foreign_keys:
  - from: tasks.owner
    to: people.path
  - from: tasks.project
    to: projects.path
  - from: projects.lead
    to: people.path
views:
  - name: open_tasks
    query: SELECT title, owner, points FROM tasks WHERE status = 'open'
---
"""
SCHEMAS = {
    "people": "name: {type: string, required: true}\n  team: {type: string}",
    "projects": "name: {type: string, required: true}\n  lead: {type: string}\n  budget: {type: int}",
    "tasks": "title: {type: string, required: true}\n  owner: {type: string}\n  project: {type: string}\n"
             "  status: {type: string}\n  points: {type: int}",
}


def generate():
    rng = random.Random(5)
    (SOURCE).mkdir(parents=True, exist_ok=True)
    (SOURCE / "_vorn.md").write_text(CONFIG, encoding="utf-8")
    for table, fields in SCHEMAS.items():
        (SOURCE / table).mkdir(exist_ok=True)
        (SOURCE / table / "_vorn.md").write_text(
            f"---\ntype: schema\ntable: {table}\nfrontmatter:\n  {fields}\nsections:\n  Notes: {{type: markdown}}\n"
            f"h1: {{required: false}}\n---\n", encoding="utf-8")
    for i in range(PEOPLE):
        (SOURCE / "people" / f"p{i:04d}.md").write_text(
            f'---\nname: "person {i}"\nteam: "team {i % 20}"\n---\n', encoding="utf-8")
    for i in range(PROJECTS):
        (SOURCE / "projects" / f"pr{i:05d}.md").write_text(
            f'---\nname: "project {i}"\nlead: "p{rng.randrange(PEOPLE):04d}.md"\nbudget: {rng.randrange(1000, 90000)}\n---\n',
            encoding="utf-8")
    for i in range(TASKS):
        (SOURCE / "tasks" / f"t{i:05d}.md").write_text(
            f'---\ntitle: "task {i}"\nowner: "p{rng.randrange(PEOPLE):04d}.md"\nproject: "pr{rng.randrange(PROJECTS):05d}.md"\n'
            f'status: "{rng.choice(STATUSES)}"\npoints: {rng.randrange(1, 14)}\n---\n# task {i}\n\n## Notes\nSome notes.\n',
            encoding="utf-8")


def sqlite_database():
    connection = sqlite3.connect(":memory:")
    connection.execute("PRAGMA foreign_keys = ON")
    connection.executescript(
        """
        CREATE TABLE people (path TEXT PRIMARY KEY, name TEXT, team TEXT);
        CREATE TABLE projects (path TEXT PRIMARY KEY, name TEXT, lead TEXT REFERENCES people(path) ON DELETE CASCADE,
                               budget INTEGER);
        CREATE TABLE tasks (path TEXT PRIMARY KEY, title TEXT, owner TEXT REFERENCES people(path) ON DELETE CASCADE,
                            project TEXT REFERENCES projects(path) ON DELETE CASCADE, status TEXT, points INTEGER);
        CREATE INDEX tasks_owner ON tasks(owner);
        CREATE INDEX tasks_project ON tasks(project);
        CREATE INDEX projects_lead ON projects(lead);
        CREATE VIEW open_tasks AS SELECT title, owner, points FROM tasks WHERE status = 'open';
        """
    )
    database = _native.KernDatabase(str(SOURCE))
    for table, columns in [("people", ["path", "name", "team"]), ("projects", ["path", "name", "lead", "budget"]),
                           ("tasks", ["path", "title", "owner", "project", "status", "points"])]:
        rows = database.table(table).load()[0]
        connection.executemany(
            f"INSERT INTO {table} VALUES ({', '.join('?' * len(columns))})", [[row.get(c) for c in columns] for row in rows])
    connection.commit()
    return connection


def sqlite_query(connection, sql):
    cursor = connection.execute(sql)
    names = [d[0] for d in cursor.description]
    return [dict(zip(names, record)) for record in cursor.fetchall()]


QUERIES = [
    ("two-table join",
     "SELECT t.title, p.name FROM tasks t JOIN people p ON t.owner = p.path WHERE t.points > 10",
     "SELECT t.title AS [t.title], p.name AS [p.name] FROM tasks t JOIN people p ON t.owner = p.path WHERE t.points > 10"),
    ("three-table join + GROUP BY",
     "SELECT p.team, COUNT(*) AS n, SUM(t.points) AS points FROM tasks t JOIN projects r ON t.project = r.path "
     "JOIN people p ON r.lead = p.path GROUP BY p.team",
     "SELECT p.team AS [p.team], COUNT(*) AS n, SUM(t.points) AS points FROM tasks t JOIN projects r "
     "ON t.project = r.path JOIN people p ON r.lead = p.path GROUP BY p.team"),
    ("CTE",
     "WITH big AS (SELECT owner, points FROM tasks WHERE points > 8) SELECT owner, COUNT(*) AS n FROM big GROUP BY owner",
     "WITH big AS (SELECT owner, points FROM tasks WHERE points > 8) SELECT owner, COUNT(*) AS n FROM big GROUP BY owner"),
    ("view", "SELECT title, points FROM open_tasks WHERE points > 6", "SELECT title, points FROM open_tasks WHERE points > 6"),
    ("IN subquery",
     "SELECT title FROM tasks WHERE owner IN (SELECT path FROM people WHERE team = 'team 3')",
     "SELECT title FROM tasks WHERE owner IN (SELECT path FROM people WHERE team = 'team 3')"),
]


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--repeat", type=int, default=5)
    arguments = parser.parse_args()
    if not (SOURCE / "_vorn.md").exists():
        print("generating the database (once)...", flush=True)
        generate()
    print(f"load average {os.getloadavg()[0]:.2f} on {os.cpu_count()} processors")
    connection = sqlite_database()
    print(f"\n{'query':<30}{'rows':>7}{'cold ms':>10}{'warm ms':>10}{'sqlite3 ms':>12}{'x sqlite3':>11}")
    slower = []
    for name, sql, sqlite_sql in QUERIES:
        began = time.perf_counter()
        database = _native.KernDatabase(str(SOURCE))
        rows = database.query(sql)[0]
        cold = (time.perf_counter() - began) * 1000
        expected = sqlite_query(connection, sqlite_sql)
        assert len(rows) == len(expected), (name, len(rows), len(expected))
        warm = best_of(arguments.repeat, lambda: database.query(sql)) * 1000
        lite = best_of(arguments.repeat, lambda: sqlite_query(connection, sqlite_sql)) * 1000
        print(f"{name:<30}{len(rows):>7}{cold:>10.1f}{warm:>10.2f}{lite:>12.2f}{lite / warm:>10.2f}x", flush=True)
        if warm > lite:
            slower.append(name)

    copy = WORK / "cascade"
    shutil.rmtree(copy, ignore_errors=True)
    shutil.copytree(SOURCE, copy)
    doomed = [f"p{i:04d}.md" for i in range(10)]
    where = "path IN (" + ", ".join(f"'{name}'" for name in doomed) + ")"
    database = _native.KernDatabase(str(copy))
    began = time.perf_counter()
    result = database.delete("people", where, cascade=True)
    elapsed = (time.perf_counter() - began) * 1000
    began = time.perf_counter()
    connection.execute(f"DELETE FROM people WHERE {where}")
    connection.commit()
    lite = (time.perf_counter() - began) * 1000
    print(f"\nDELETE ... CASCADE: {result}: vorn {elapsed:.0f} ms, sqlite3 {lite:.1f} ms")
    shutil.rmtree(copy)
    for name in slower:
        print(f"vorn slower than sqlite3: {name}")
    return 1 if slower else 0


if __name__ == "__main__":
    sys.exit(main())
