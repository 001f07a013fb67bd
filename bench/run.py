#!/usr/bin/env python3
"""Table-loading benchmark: vorn's load_table against what a Python user would
otherwise write, and against the floor of just reading the bytes.

    python3 bench/run.py [--sizes 1000,10000,100000] [--no-real] [--repeats N]

Builds vorn (release) and the floor program under build/bench, creates a
virtual environment there with PyYAML and python-frontmatter, generates the
synthetic tables once, then measures every tool on every table in a fresh
process (so peak memory is per tool and table) and prints the figures and
ratios side by side. See bench/README.md.
"""

import argparse
import datetime
import json
import os
import random
import resource
import subprocess
import sys
import time
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent
WORK = ROOT / "build" / "bench"
VENV = WORK / "venv"
FLOOR = WORK / "read_floor"
REAL_LARGE = Path(os.environ.get("VORN_REAL_LARGE", ROOT.parent.parent / "shared" / "corpus" / "real-large"))
if not REAL_LARGE.is_dir():
    REAL_LARGE = Path("/work/shared/corpus/real-large")

# ---------------------------------------------------------------- setup


def run(command, **kwargs):
    print("+", " ".join(str(part) for part in command), flush=True)
    subprocess.run(command, check=True, **kwargs)


def set_up():
    WORK.mkdir(parents=True, exist_ok=True)
    build = WORK / "vorn"
    run(["cmake", "-S", ROOT, "-B", build, "-G", "Ninja", "-DCMAKE_BUILD_TYPE=Release"], stdout=subprocess.DEVNULL)
    run(["ninja", "-C", build, "-j2", "_native"], stdout=subprocess.DEVNULL)
    source = ROOT / "bench" / "read_floor.cpp"
    if not FLOOR.exists() or FLOOR.stat().st_mtime < source.stat().st_mtime:
        run(["c++", "-O2", "-std=c++20", source, "-o", FLOOR])
    python = VENV / "bin" / "python"
    if not python.exists():
        run([sys.executable, "-m", "venv", VENV])
        run([python, "-m", "pip", "install", "--quiet", "pyyaml", "python-frontmatter"])
    return python, build / "pkg"


# ---------------------------------------------------------------- data

SCHEMA = """---
type: schema
table: tasks
frontmatter:
  title: {type: string, required: true}
  priority: {type: int, required: true}
  score: {type: float}
  done: {type: bool}
  due: {type: date}
  updated: {type: datetime}
  tags: {type: "string[]"}
  meta: {type: dict}
sections:
  Summary: {required: true}
  Notes: {}
---
# Tasks
"""

WORDS = ("alpha beta gamma delta lorem ipsum dolor sit amet consectetur adipiscing elit sed do eiusmod "
         "tempor incididunt ut labore et dolore magna aliqua review deploy cache index query table").split()


def paragraph(rng, size):
    words = []
    length = 0
    while length < size:
        word = rng.choice(WORDS)
        words.append(word)
        length += len(word) + 1
    return " ".join(words).capitalize() + "."


def document(rng, index):
    day = datetime.date(2023, 1, 1) + datetime.timedelta(days=rng.randrange(700))
    fields = {
        "title": f"Task {index} {rng.choice(WORDS)} {rng.choice(WORDS)}",
        "priority": str(rng.randrange(1, 6)),
        "score": f"{rng.random():.3f}",
        "done": rng.choice(["true", "false"]),
        "due": day.isoformat(),
        "updated": f"{day.isoformat()}T{rng.randrange(24):02d}:{rng.randrange(60):02d}:{rng.randrange(60):02d}",
        "tags": "[" + ", ".join(rng.sample(WORDS, 3)) + "]",
        "meta": f"{{owner: {rng.choice(WORDS)}, team: {rng.choice(WORDS)}, size: {rng.randrange(100)}}}",
    }
    sections = [("Summary", paragraph(rng, 300)), ("Notes", paragraph(rng, 330))]
    h1 = fields["title"]
    # About one document in thirty is invalid, in one of several ways.
    if index % 30 == 7:
        kind = rng.randrange(5)
        if kind == 0:
            fields["priority"] = "high"
        elif kind == 1:
            del fields["title"]
        elif kind == 2:
            fields["due"] = "2024-02-30"
        elif kind == 3:
            sections.append(("Extra", "not declared"))
        else:
            fields["tags"] = "[unclosed"
    text = "---\n" + "".join(f"{key}: {value}\n" for key, value in fields.items()) + "---\n"
    text += f"# {h1}\n"
    for heading, body in sections:
        text += f"\n## {heading}\n\n{body}\n"
    return text


def make_table(size):
    folder = WORK / "data" / f"tasks-{size}"
    marker = folder / ".complete"
    if marker.exists():
        return folder
    folder.mkdir(parents=True, exist_ok=True)
    (folder / "_vorn.md").write_text(SCHEMA)
    rng = random.Random(size)
    for index in range(size):
        (folder / f"task-{index:06d}.md").write_text(document(rng, index))
    marker.write_text("")
    return folder


# ---------------------------------------------------------------- tools (run inside a measuring process)


def document_names(folder):
    return sorted(name for name in os.listdir(folder) if name.endswith(".md") and name != "_vorn.md")


def load_with_vorn(folder):
    from vorn import _native

    return _native.load_table(str(folder))


def load_with_frontmatter(folder):
    import frontmatter

    posts = []
    for name in document_names(folder):
        try:
            posts.append(frontmatter.load(os.path.join(folder, name)))
        except Exception:  # a document whose YAML it cannot read is skipped
            continue
    return None, posts, []


class PyYamlLoader:
    """What a careful Python user writes: split frontmatter, H1 and H2
    sections, type fields by the schema, check required fields and types."""

    def __init__(self, folder):
        import yaml

        self.yaml = yaml
        text = (Path(folder) / "_vorn.md").read_text(encoding="utf-8")
        schema = yaml.load(text.split("---\n")[1], Loader=yaml.CSafeLoader)
        self.fields = {name: ((field_def or {}).get("type", "string"), bool((field_def or {}).get("required")))
                       for name, field_def in (schema.get("frontmatter") or {}).items()}
        self.sections = dict(schema.get("sections") or {})

    def check(self, name, kind, value):
        if kind == "string":
            return value if isinstance(value, str) else None
        if kind == "int":
            return value if isinstance(value, int) and not isinstance(value, bool) else None
        if kind == "float":
            return float(value) if isinstance(value, (int, float)) and not isinstance(value, bool) else None
        if kind == "bool":
            return value if isinstance(value, bool) else None
        if kind == "date":
            if isinstance(value, datetime.date) and not isinstance(value, datetime.datetime):
                return value
            try:
                return datetime.date.fromisoformat(value) if isinstance(value, str) else None
            except ValueError:
                return None
        if kind == "datetime":
            if isinstance(value, datetime.datetime):
                return value
            try:
                return datetime.datetime.fromisoformat(value) if isinstance(value, str) else None
            except ValueError:
                return None
        if kind == "string[]":
            return value if isinstance(value, list) and all(isinstance(item, str) for item in value) else None
        if kind == "dict":
            return value if isinstance(value, dict) else None
        return value

    def load_one(self, folder, name):
        try:
            with open(os.path.join(folder, name), encoding="utf-8") as handle:
                text = handle.read()
        except (OSError, UnicodeDecodeError):
            return None, ["cannot read"]
        lines = text.split("\n")
        if lines[0].strip() != "---":
            return None, ["no frontmatter"]
        end = next((i for i in range(1, len(lines)) if lines[i].strip() == "---"), None)
        if end is None:
            return None, ["unclosed frontmatter"]
        try:
            meta = self.yaml.load("\n".join(lines[1:end]), Loader=self.yaml.CSafeLoader)
        except (self.yaml.YAMLError, ValueError):  # PyYAML raises ValueError for 2024-02-30
            return None, ["bad yaml"]  # skipped, like python-frontmatter would be
        meta = meta if isinstance(meta, dict) else {}
        h1 = None
        sections = {}
        current = None
        body = []
        fenced = False
        for line in lines[end + 1:]:
            if line.startswith("```") or line.startswith("~~~"):
                fenced = not fenced
            elif not fenced and line.startswith("# ") and h1 is None:
                h1 = line[2:].strip()
                continue
            elif not fenced and line.startswith("## "):
                if current is not None:
                    sections[current] = "\n".join(body).strip()
                current = line[3:].strip()
                body = []
                continue
            if current is not None:
                body.append(line)
        if current is not None:
            sections[current] = "\n".join(body).strip()

        errors = []
        row = {"path": name}
        for key, value in meta.items():
            if isinstance(key, str):
                row[key] = value
        for field, (kind, required) in self.fields.items():
            if field not in meta:
                if required:
                    errors.append(f"missing {field}")
                continue
            value = meta[field]
            if value is None:
                continue
            typed = self.check(field, kind, value)
            if typed is None:
                errors.append(f"{field} is not {kind}")
            else:
                row[field] = typed
        for heading in self.sections:
            if self.sections[heading] and self.sections[heading].get("required") and heading not in sections:
                errors.append(f"missing section {heading}")
        row.update(sections)
        return (None, errors) if errors else (row, [])

    def load(self, folder):
        rows = []
        errors = []
        for name in document_names(folder):
            row, problems = self.load_one(folder, name)
            if row is None:
                errors.append((name, problems))
            else:
                rows.append(row)
        return None, rows, errors


def load_with_pyyaml(folder):
    return PyYamlLoader(folder).load(folder)


TOOLS = {"vorn": load_with_vorn, "frontmatter": load_with_frontmatter, "pyyaml": load_with_pyyaml}


def rss_mib():
    with open("/proc/self/statm") as handle:
        return int(handle.read().split()[1]) * os.sysconf("SC_PAGE_SIZE") / 2**20


def measure(tool, folder, repeats):
    """Runs in a fresh process: one warm-up pass (page cache, imports, worker
    pool), then the best of `repeats` timed passes, and peak memory."""
    load = TOOLS[tool]
    if tool == "vorn":
        from vorn import _native  # noqa: F401  (import cost is not load cost)
    elif tool == "frontmatter":
        import frontmatter  # noqa: F401
    else:
        import yaml  # noqa: F401
    base = rss_mib()
    _, rows, errors = load(folder)
    counts = (len(rows), len(errors))
    del rows, errors
    best = None
    best_cpu = None
    for _ in range(repeats):
        start_cpu = time.process_time()
        start = time.perf_counter()
        result = load(folder)
        elapsed = time.perf_counter() - start
        cpu = time.process_time() - start_cpu
        del result  # freeing the previous result is not part of loading
        best = elapsed if best is None else min(best, elapsed)
        best_cpu = cpu if best_cpu is None else min(best_cpu, cpu)
    peak = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss / 1024
    print(json.dumps({"seconds": best, "cpu_seconds": best_cpu, "peak_mib": peak, "base_mib": base,
                      "rows": counts[0], "errors": counts[1]}))


# ---------------------------------------------------------------- driver


def measure_in_child(python, pkg, tool, folder, repeats):
    env = dict(os.environ, PYTHONPATH=str(pkg))
    output = subprocess.run([python, __file__, "--measure", tool, str(folder), str(repeats)],
                            check=True, capture_output=True, text=True, env=env).stdout
    return json.loads(output.strip().splitlines()[-1])


def measure_floor(folder, repeats):
    output = subprocess.run([FLOOR, str(folder), str(repeats + 1)], check=True, capture_output=True, text=True).stdout
    nanoseconds, total_bytes = output.split()
    return int(nanoseconds) / 1e9, int(total_bytes)


def repeats_for(size, quick):
    # The targets are judged at 10k: enough passes there that a busy spell
    # of a shared machine does not decide the figure.
    if size >= 50000:
        return 2
    return 2 if quick else 5


def load_average():
    try:
        with open("/proc/loadavg") as handle:
            return handle.read().split()[0]
    except OSError:
        return "?"


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--sizes", default="1000,10000,100000", help="synthetic table sizes, comma separated")
    parser.add_argument("--no-real", action="store_true", help="skip the real-world corpus")
    parser.add_argument("--repeats", type=int, default=0, help="timed passes per measurement (0: by size)")
    parser.add_argument("--measure", nargs=3, metavar=("TOOL", "FOLDER", "REPEATS"), help=argparse.SUPPRESS)
    args = parser.parse_args()
    if args.measure:
        measure(args.measure[0], args.measure[1], int(args.measure[2]))
        return

    python, pkg = set_up()
    tables = []
    for size in [int(part) for part in args.sizes.split(",") if part]:
        print(f"generating {size} documents (once)...", flush=True)
        tables.append((f"synthetic {size // 1000}k" if size >= 1000 else f"synthetic {size}", make_table(size), size))
    if not args.no_real and REAL_LARGE.is_dir():
        tables.append(("real-large", REAL_LARGE, len(document_names(REAL_LARGE))))

    results = []
    print(f"{os.cpu_count()} processors, load average {load_average()} before measuring", flush=True)
    for label, folder, size in tables:
        repeats = args.repeats or repeats_for(size, False)
        print(f"measuring {label} ({size} documents, best of {repeats})...", flush=True)
        floor_seconds, total_bytes = measure_floor(folder, repeats)
        figures = {tool: measure_in_child(python, pkg, tool, folder, repeats) for tool in ("vorn", "pyyaml", "frontmatter")}
        results.append((label, size, total_bytes, floor_seconds, figures))

    header = (f"{'table':<15}{'docs':>8}{'MiB':>7}{'floor ms':>10}{'vorn ms':>10}{'us/doc':>8}{'x floor':>9}"
              f"{'pyyaml ms':>11}{'speedup':>9}{'fm ms':>10}{'speedup':>9}{'vorn peak':>11}{'rows':>8}{'bad':>6}")
    print()
    print(header)
    print("-" * len(header))
    per_doc = {}
    for label, size, total_bytes, floor_seconds, figures in results:
        vorn = figures["vorn"]
        pyyaml = figures["pyyaml"]
        fm = figures["frontmatter"]
        per_doc[size] = vorn["seconds"] / size
        print(f"{label:<15}{size:>8}{total_bytes / 2**20:>7.1f}{floor_seconds * 1e3:>10.1f}{vorn['seconds'] * 1e3:>10.1f}"
              f"{vorn['seconds'] / size * 1e6:>8.2f}{vorn['seconds'] / floor_seconds:>9.2f}"
              f"{pyyaml['seconds'] * 1e3:>11.1f}{pyyaml['seconds'] / vorn['seconds']:>8.1f}x"
              f"{fm['seconds'] * 1e3:>10.1f}{fm['seconds'] / vorn['seconds']:>8.1f}x"
              f"{vorn['peak_mib']:>7.0f} MiB{vorn['rows']:>8}{vorn['errors']:>6}")
    print()
    print("CPU time (all threads, best pass; shows the work done whatever the machine's load):")
    for label, size, _, _, figures in results:
        parts = [f"{tool} {figures[tool]['cpu_seconds'] * 1e3:.0f} ms" for tool in ("vorn", "pyyaml", "frontmatter")]
        print(f"  {label:<15}" + "   ".join(parts))
    print()
    print("peak memory (MiB, whole process incl. interpreter; baseline after imports in brackets):")
    for label, size, _, _, figures in results:
        parts = [f"{tool} {figures[tool]['peak_mib']:.0f} [{figures[tool]['base_mib']:.0f}]"
                 for tool in ("vorn", "pyyaml", "frontmatter")]
        print(f"  {label:<15}" + "   ".join(parts))
    print(f"\nload average after measuring: {load_average()} (figures are wall-clock, best of the passes)")
    if 10000 in per_doc and 100000 in per_doc:
        print(f"\nper-document time at 100k / at 10k: {per_doc[100000] / per_doc[10000]:.2f} (target <= 1.2)")
    for label, size, _, floor_seconds, figures in results:
        if size == 10000:
            vorn = figures["vorn"]["seconds"]
            print(f"at 10k: {figures['pyyaml']['seconds'] / vorn:.1f}x PyYAML loader, "
                  f"{figures['frontmatter']['seconds'] / vorn:.1f}x python-frontmatter (targets >= 15x), "
                  f"{vorn / floor_seconds:.2f}x the read-only floor (target <= 3)")


if __name__ == "__main__":
    main()
