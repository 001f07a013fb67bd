"""Wide documents and rows: the time per heading and per key must stay flat
as they grow from 1k to 100k, or one crafted file or row can stall a caller.

    PYTHONPATH=build/dev/pkg python bench/scaling_bench.py [--sizes 1000 10000 100000] [--repeat 3]

Cases, each timed at every size (best of --repeat):

- headings: validate_file of one document with n distinct H2 headings, under
  a schema that rejects duplicate sections (each heading is counted);
- keys and sections: load_table of a folder holding one document with n
  frontmatter keys and n sections (each becomes a column of one row);
- mapping keys: load_table of a folder holding one document whose one
  dict field is a mapping of n keys;
- row keys: execute_query_rows of SELECT * over one row of n keys;
- dict keys: execute_query_rows of SELECT * over one row whose one value is
  a dict of n keys.

A last row, not judged, times plain Python building a dict of n text keys
and looking each up again: the growth any hash table shows on this machine
once it outgrows the processor's caches.

Times are the process's CPU time, which other work on a shared machine
disturbs far less than the wall clock. "growth" divides the time per item at
the largest size by that at the smallest, and "vs plain" divides that by the
plain Python row's growth. Linear work grows about as much as the plain
Python row (2x to 3x from 1k to 100k), so its "vs plain" stays near 1; work
that scans what came before grows with the size itself (100x over the same
range). The script exits non-zero when a case's "vs plain" exceeds --limit
(default 2).
"""

import argparse
import sys
import tempfile
import time
from pathlib import Path

from vorn import _native

SCHEMA = """---
type: schema
table: wide
frontmatter:
  title: {type: string}
  meta: {type: dict}
rules:
  reject_unknown_frontmatter: false
  reject_unknown_sections: false
  reject_duplicate_sections: true
---
# Wide
"""


def headings_document(count):
    # Non-ASCII and numbered headings, as real documents have them.
    body = "".join(f"## {index}. Überschrift {index}\n\nText {index}.\n\n" for index in range(count))
    return f"---\ntitle: wide\n---\n# Wide\n\n{body}"


def keys_document(count):
    keys = "".join(f'key_{index}: "value {index} – ü"\n' for index in range(count))
    body = "".join(f"## Section {index}\n\nBody {index}.\n\n" for index in range(count))
    return f"---\n{keys}---\n# Wide\n\n{body}"


def mapping_document(count):
    entries = "".join(f'  "key {index} ü": {index}\n' for index in range(count))
    return f"---\nmeta:\n{entries}---\n# Wide\n"


def make_folder(root, name, document):
    folder = Path(root) / name
    folder.mkdir()
    (folder / "_vorn.md").write_text(SCHEMA, encoding="utf-8")
    (folder / "doc.md").write_text(document, encoding="utf-8")
    return str(folder)


def case_headings(root, count):
    folder = make_folder(root, f"headings-{count}", headings_document(count))

    def run():
        errors = _native.validate_file({"path": "doc.md"}, folder)
        assert errors == [], errors[:3]

    return run


def case_keys_and_sections(root, count):
    folder = make_folder(root, f"keys-{count}", keys_document(count))

    def run():
        schema, rows, errors = _native.load_table(folder)
        assert len(rows) == 1 and len(rows[0]) == 2 * count + 1, errors[:3]  # with "path"

    return run


def case_mapping_keys(root, count):
    folder = make_folder(root, f"mapping-{count}", mapping_document(count))

    def run():
        schema, rows, errors = _native.load_table(folder)
        assert len(rows) == 1 and len(rows[0]["meta"]) == count, errors[:3]

    return run


def case_row_keys(root, count):
    row = {f"column {index} ü": f"value {index}" for index in range(count)}

    def run():
        rows, columns = _native.execute_query_rows("SELECT * FROM t", [row])
        assert len(columns) == count

    return run


def case_dict_keys(root, count):
    row = {"path": "doc.md", "meta": {f"key {index} ü": index for index in range(count)}}

    def run():
        rows, columns = _native.execute_query_rows("SELECT * FROM t", [row])
        assert len(rows[0]["meta"]) == count

    return run


def case_plain_python(root, count):
    keys = [f"column {index} ü" for index in range(count)]

    def run():
        built = {key: index for index, key in enumerate(keys)}
        assert len({key: built[key] for key in keys}) == count

    return run


CASES = [
    ("headings", "heading", case_headings),
    ("keys and sections", "key", case_keys_and_sections),
    ("mapping keys", "key", case_mapping_keys),
    ("row keys", "key", case_row_keys),
    ("dict keys", "key", case_dict_keys),
]
REFERENCE = ("plain Python dict", "key", case_plain_python)


def best_of(repeat, function):
    best = float("inf")
    for _ in range(repeat):
        start = time.process_time()
        function()
        best = min(best, time.process_time() - start)
    return best


def per_item_times(make, root, sizes, repeat):
    return [best_of(repeat, make(root, size)) / size * 1e6 for size in sizes]


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--sizes", type=int, nargs="+", default=[1_000, 3_000, 10_000, 30_000, 100_000])
    parser.add_argument("--repeat", type=int, default=3)
    parser.add_argument("--limit", type=float, default=2.0)
    args = parser.parse_args()
    sizes = sorted(args.sizes)
    print(f"{'case':20}" + "".join(f"{size:>10}" for size in sizes) + f"{'growth':>9}{'vs plain':>10}"
          "   (CPU microseconds per item)")
    grown = []
    with tempfile.TemporaryDirectory() as root:
        name, item, make = REFERENCE
        reference = per_item_times(make, root, sizes, args.repeat)
        reference_growth = reference[-1] / reference[0]
        for name, item, make in CASES:
            per_item = per_item_times(make, root, sizes, args.repeat)
            growth = per_item[-1] / per_item[0]
            relative = growth / reference_growth
            print(f"{name:20}" + "".join(f"{figure:>10.3f}" for figure in per_item) + f"{growth:>8.2f}x"
                  + f"{relative:>9.2f}x   per {item}")
            if relative > args.limit:
                grown.append(name)
        name, item, make = REFERENCE
        print(f"{name:20}" + "".join(f"{figure:>10.3f}" for figure in reference) + f"{reference_growth:>8.2f}x"
              + f"{1:>9.2f}x   per {item}")
    if grown:
        print("time per item grows with size faster than a plain dict's: " + ", ".join(grown))
        sys.exit(1)


if __name__ == "__main__":
    main()
