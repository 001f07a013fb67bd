"""Runs two queries over a task table folder and prints each result as an
aligned table: points per owner (GROUP BY with HAVING), and each owner's
largest tasks (RANK() OVER a partition)."""

import sys

from vorn import _native

QUERIES = [
    (
        "Open work per owner",
        "SELECT owner, COUNT(*) AS tasks, SUM(points) AS points, AVG(estimate_hours) AS avg_hours "
        "FROM tasks WHERE status != 'done' GROUP BY owner HAVING tasks > 1 ORDER BY points DESC",
    ),
    (
        "Each owner's two largest tasks",
        "SELECT * FROM (SELECT owner, path, points, due, "
        "RANK() OVER (PARTITION BY owner ORDER BY points DESC) AS size_rank FROM tasks) "
        "WHERE size_rank <= 2 ORDER BY owner, size_rank",
    ),
]


def show(value):
    if value is None:
        return ""
    if isinstance(value, float):
        return f"{value:.1f}"
    return str(value)


def print_table(rows, columns):
    cells = [[show(row[column]) for column in columns] for row in rows]
    widths = [max([len(column)] + [len(line[i]) for line in cells]) for i, column in enumerate(columns)]
    numeric = [bool(rows) and isinstance(rows[0][column], (int, float)) for column in columns]
    print("  ".join(column.ljust(width) for column, width in zip(columns, widths)))
    print("  ".join("-" * width for width in widths))
    for line in cells:
        print("  ".join(cell.rjust(w) if num else cell.ljust(w) for cell, w, num in zip(line, widths, numeric)))


def main():
    folder = sys.argv[1] if len(sys.argv) > 1 else "examples/team/tasks"
    for title, sql in QUERIES:
        rows, columns = _native.execute_query_folder(sql, folder)
        print(f"{title}\n  {sql}\n")
        print_table(rows, columns)
        print()


if __name__ == "__main__":
    main()
