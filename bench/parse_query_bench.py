"""Time parse_query on a typical SELECT of about 200 characters.

Run: PYTHONPATH=build/dev/pkg python3 bench/parse_query_bench.py
Prints the median time per call over several rounds.
"""

import statistics
import timeit

from vorn._native import parse_query

QUERIES = {
    "typical SELECT": (
        "SELECT title, status, priority, COUNT(*) AS n FROM tasks t LEFT JOIN projects p ON t.project = p.path "
        "WHERE status IN ('open', 'blocked') AND due <= 2024-06-30 GROUP BY status HAVING COUNT(*) > 1 "
        "ORDER BY priority DESC LIMIT 20"
    ),
    "CREATE VIEW": "CREATE VIEW open_tasks (name, due) AS SELECT title, due FROM tasks WHERE status = 'open'",
    "UPDATE": "UPDATE tasks SET status = 'done', closed = 2024-06-30 WHERE id = 42",
}


def per_call_microseconds(sql, number=20_000, rounds=7):
    times = timeit.repeat(lambda: parse_query(sql), number=number, repeat=rounds)
    return statistics.median(times) / number * 1e6


def main():
    for name, sql in QUERIES.items():
        print(f"{name:16} {len(sql):4} chars  {per_call_microseconds(sql):7.2f} us per parse_query call")


if __name__ == "__main__":
    main()
