#!/usr/bin/env python3
"""Table-loading benchmark: vorn's load_table against what a Python user would
otherwise write, and against the floor of just reading the bytes.

    python3 bench/run.py [--styles flow,writer,mixed] [--sizes 10000,100000] [--no-real] [--repeats N]

Builds vorn (release), the floor program and the writer-style copier under
build/bench, creates a virtual environment there with PyYAML and
python-frontmatter, generates the tables once (the same values written in
each style), then measures every tool on every table in a fresh process (so
peak memory is per tool and table) and prints the figures and ratios side by
side. See bench/README.md.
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
BUILD = WORK / "vorn"
WRITE_TABLE = BUILD / "vorn_write_table"
REAL_LARGE = Path(os.environ.get("VORN_REAL_LARGE", ROOT.parent.parent / "shared" / "corpus" / "real-large"))
if not REAL_LARGE.is_dir():
    REAL_LARGE = Path("/work/shared/corpus/real-large")

# ---------------------------------------------------------------- setup


def run(command, **kwargs):
    print("+", " ".join(str(part) for part in command), flush=True)
    subprocess.run(command, check=True, **kwargs)


def set_up():
    WORK.mkdir(parents=True, exist_ok=True)
    build = BUILD
    run(["cmake", "-S", ROOT, "-B", build, "-G", "Ninja", "-DCMAKE_BUILD_TYPE=Release", "-DVORN_BUILD_BENCH=ON"],
        stdout=subprocess.DEVNULL)
    run(["ninja", "-C", build, "-j2", "_native", "vorn_write_table"], stdout=subprocess.DEVNULL)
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


def flow_document(rng, index):
    """Plain scalars and one-line flow collections: the shape a generator
    writes when it knows the values are simple."""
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


# Words of other scripts and typography, for text as people type it.
WIDE_WORDS = ("café naïve Zürich résumé señal Łódź Ærø Ελλάδα Москва 東京 서울 “quoted” it’s → … ½ "
              "déjà-vu façade jalapeño").split()

MIXED_SCHEMA = SCHEMA.replace("  meta: {type: dict}\n", "  meta: {type: dict}\n  \"résumé\": {type: string}\n")


def double_quoted(text, rng):
    """Double quotes as a person writes them: escapes where needed, and now
    and then one that is not (a \\u escape for an accented letter)."""
    quoted = text.replace("\\", "\\\\").replace('"', '\\"').replace("\t", "\\t")
    if rng.random() < 0.2:
        quoted = quoted.replace("é", "\\u00e9")
    return '"' + quoted + '"'


def single_quoted(text):
    return "'" + text.replace("'", "''") + "'"


def any_scalar(text, rng, plain_ok=True):
    style = rng.randrange(3 if plain_ok else 2)
    if style == 0:
        return double_quoted(text, rng)
    if style == 1:
        return single_quoted(text)
    return text


def mixed_document(rng, index):
    """The same eight kinds of values in the styles real files mix: plain,
    single- and double-quoted scalars with escapes, flow and block lists
    (indented or not), block mappings two levels deep with lists inside,
    comments, and text in other scripts in keys and values."""
    day = datetime.date(2023, 1, 1) + datetime.timedelta(days=rng.randrange(700))
    title = f"Task {index} {rng.choice(WORDS)} {rng.choice(WIDE_WORDS)}"
    updated = f"{day.isoformat()}T{rng.randrange(24):02d}:{rng.randrange(60):02d}:{rng.randrange(60):02d}"
    tags = rng.sample(WORDS, 2) + [rng.choice(WIDE_WORDS)]
    lines = []
    if rng.random() < 0.5:
        lines.append("# Edited by hand — keep the keys in this order")
    lines.append("title: " + any_scalar(title + (" “draft”" if rng.random() < 0.2 else ""), rng))
    lines.append(f"priority: {rng.randrange(1, 6)}" + ("  # 1 is urgent" if rng.random() < 0.3 else ""))
    lines.append(f"score: {rng.random():.3f}")
    lines.append("done: " + rng.choice(["true", "false", "True", "false  # not yet"]))
    lines.append("due: " + any_scalar(day.isoformat(), rng))
    lines.append("updated: " + any_scalar(updated, rng))
    tag_style = rng.randrange(4)
    if tag_style == 0:
        lines.append("tags: [" + ", ".join(tags) + "]")
    elif tag_style == 1:
        lines.append("tags: [" + ", ".join(double_quoted(tag, rng) for tag in tags) + "]")
    else:
        lines.append("tags:")
        indent = "  " if tag_style == 2 else ""
        lines += [indent + "- " + any_scalar(tag, rng) for tag in tags]
    if rng.random() < 0.2:
        lines.append(f"meta: {{owner: {rng.choice(WORDS)}, team: {rng.choice(WORDS)}, size: {rng.randrange(100)}}}")
    else:
        lines += [
            "meta:",
            f"  owner: {rng.choice(WORDS)}",
            "  équipe: " + any_scalar(rng.choice(WIDE_WORDS), rng),
            f"  size: {rng.randrange(100)}",
            "  # where the work is tracked",
            "  links:",
            f"    - https://example.org/tasks/{index}",
            "    - " + any_scalar(rng.choice(WIDE_WORDS) + " notes", rng, plain_ok=False),
            "  review:",
            "    state: " + rng.choice(["open", "'in review'", '"done"']),
            "    by: [" + rng.choice(WORDS) + ", " + rng.choice(WORDS) + "]",
        ]
    lines.append("résumé: " + double_quoted(f"{rng.choice(WIDE_WORDS)} and {rng.choice(WORDS)}\tdone", rng))
    sections = [("Summary", paragraph(rng, 280) + " " + rng.choice(WIDE_WORDS) + "."),
                ("Notes", paragraph(rng, 300))]
    if index % 30 == 7:
        kind = rng.randrange(5)
        if kind == 0:
            lines = [("priority: high" if line.startswith("priority:") else line) for line in lines]
        elif kind == 1:
            lines = [line for line in lines if not line.startswith("title:")]
        elif kind == 2:
            lines = [("due: '2024-02-30'" if line.startswith("due:") else line) for line in lines]
        elif kind == 3:
            sections.append(("Extra", "not declared"))
        else:
            lines.append("broken: [unclosed")
    text = "---\n" + "\n".join(lines) + "\n---\n" + f"# {title}\n"
    for heading, body in sections:
        text += f"\n## {heading}\n\n{body}\n"
    return text


def generated_table(folder, size, schema, document):
    marker = folder / ".complete"
    if marker.exists():
        return folder
    folder.mkdir(parents=True, exist_ok=True)
    (folder / "_vorn.md").write_text(schema, encoding="utf-8")
    rng = random.Random(size)
    for index in range(size):
        (folder / f"task-{index:06d}.md").write_text(document(rng, index), encoding="utf-8")
    marker.write_text("")
    return folder


def make_table(style, size):
    """The table of `size` documents in `style`, generated once. The writer
    style is the flow table's rows written back by vorn's document writer."""
    folder = WORK / "data" / f"{style}-{size}"
    if style == "flow":
        return generated_table(folder, size, SCHEMA, flow_document)
    if style == "mixed":
        return generated_table(folder, size, MIXED_SCHEMA, mixed_document)
    marker = folder / ".complete"
    if not marker.exists():
        run([WRITE_TABLE, make_table("flow", size), folder])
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


def measure(tool, folder):
    """Runs in a fresh process for one tool and one table: imports and one
    warm-up pass (page cache, imports, worker pool), then one timed pass for
    every "pass" line on stdin, and at "done" its peak memory."""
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
    print("ready", flush=True)
    for command in sys.stdin:
        if command.strip() != "pass":
            break
        start_cpu = time.process_time()
        start = time.perf_counter()
        result = load(folder)
        elapsed = time.perf_counter() - start
        cpu = time.process_time() - start_cpu
        del result  # freeing the previous result is not part of loading
        print(json.dumps({"seconds": elapsed, "cpu_seconds": cpu}), flush=True)
    peak = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss / 1024
    print(json.dumps({"peak_mib": peak, "base_mib": base, "rows": counts[0], "errors": counts[1]}), flush=True)


# ---------------------------------------------------------------- driver


class Contender:
    """One tool measuring one table in a process of its own, one pass at a
    time, so that the tools of a table take turns instead of one of them
    meeting a busy spell of a shared machine alone."""

    def __init__(self, python, pkg, tool, folder):
        self.tool = tool
        self.process = subprocess.Popen([python, __file__, "--measure", tool, str(folder)], stdin=subprocess.PIPE,
                                        stdout=subprocess.PIPE, text=True, env=dict(os.environ, PYTHONPATH=str(pkg)))
        if self.process.stdout.readline().strip() != "ready":
            raise SystemExit(f"{tool} could not load {folder}")
        self.best = None
        self.best_cpu = None

    def one_pass(self):
        self.process.stdin.write("pass\n")
        self.process.stdin.flush()
        figures = json.loads(self.process.stdout.readline())
        self.best = figures["seconds"] if self.best is None else min(self.best, figures["seconds"])
        self.best_cpu = figures["cpu_seconds"] if self.best_cpu is None else min(self.best_cpu, figures["cpu_seconds"])

    def finish(self):
        self.process.stdin.write("done\n")
        self.process.stdin.flush()
        figures = json.loads(self.process.stdout.readline())
        self.process.wait()
        return {"seconds": self.best, "cpu_seconds": self.best_cpu, **figures}


def floor_pass(folder):
    output = subprocess.run([FLOOR, str(folder), "1"], check=True, capture_output=True, text=True).stdout
    nanoseconds, total_bytes = output.split()
    return int(nanoseconds) / 1e9, int(total_bytes)


def measure_table(python, pkg, folder, repeats):
    """The best of `repeats` rounds; each round times the floor and then
    every tool once, starting with a different tool each round."""
    contenders = [Contender(python, pkg, tool, folder) for tool in TOOLS_MEASURED]
    floor_seconds, total_bytes = floor_pass(folder)  # a warm-up pass for the floor too
    floor_seconds = None
    for round_number in range(repeats):
        seconds, total_bytes = floor_pass(folder)
        floor_seconds = seconds if floor_seconds is None else min(floor_seconds, seconds)
        for turn in range(len(contenders)):
            contenders[(round_number + turn) % len(contenders)].one_pass()
    return floor_seconds, total_bytes, {contender.tool: contender.finish() for contender in contenders}


def repeats_for(size):
    # The targets are judged at 10k: enough rounds there that a busy spell
    # of a shared machine does not decide the figure.
    return 3 if size >= 50000 else 7


def load_average():
    try:
        with open("/proc/loadavg") as handle:
            return handle.read().split()[0]
    except OSError:
        return "?"


STYLES = ("flow", "writer", "mixed")
TOOLS_MEASURED = ("vorn", "pyyaml", "frontmatter")

# Targets, judged at 10k documents in every style, side by side in one run.
TARGET_PYYAML_SPEEDUP = 20.0
TARGET_FLOOR_RATIO = 1.8
TARGET_REAL_FLOOR_RATIO = 2.0
TARGET_SCALING = 1.2


def print_targets(results):
    """The ratios of every style against the targets, one line each."""
    print("\ntargets (at 10k in every style; ratios of this run):")
    per_doc = {}
    for label, style, size, _, floor_seconds, figures in results:
        vorn = figures["vorn"]["seconds"]
        per_doc[(style, size)] = vorn / size
        if style == "real":
            ratio = vorn / floor_seconds
            verdict = "ok" if ratio <= TARGET_REAL_FLOOR_RATIO else "MISSED"
            print(f"  {label:<13} {figures['pyyaml']['seconds'] / vorn:5.1f}x PyYAML loader, "
                  f"{ratio:.2f}x floor (<= {TARGET_REAL_FLOOR_RATIO})  {verdict}")
        elif size == 10000:
            speedup = figures["pyyaml"]["seconds"] / vorn
            ratio = vorn / floor_seconds
            verdict = "ok" if speedup >= TARGET_PYYAML_SPEEDUP and ratio <= TARGET_FLOOR_RATIO else "MISSED"
            print(f"  {label:<13} {speedup:5.1f}x PyYAML loader (>= {TARGET_PYYAML_SPEEDUP:.0f}), "
                  f"{figures['frontmatter']['seconds'] / vorn:5.1f}x python-frontmatter, "
                  f"{ratio:.2f}x floor (<= {TARGET_FLOOR_RATIO})  {verdict}")
    for style in STYLES:
        if (style, 10000) in per_doc and (style, 100000) in per_doc:
            scaling = per_doc[(style, 100000)] / per_doc[(style, 10000)]
            verdict = "ok" if scaling <= TARGET_SCALING else "MISSED"
            print(f"  {style:<13} time per document at 100k / at 10k: {scaling:.2f} (<= {TARGET_SCALING})  {verdict}")


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--styles", default=",".join(STYLES), help="table styles, comma separated: " + ", ".join(STYLES))
    parser.add_argument("--sizes", default="10000,100000", help="table sizes, comma separated")
    parser.add_argument("--no-real", action="store_true", help="skip the real-world corpus")
    parser.add_argument("--repeats", type=int, default=0, help="timed rounds per table (0: by size)")
    parser.add_argument("--measure", nargs=2, metavar=("TOOL", "FOLDER"), help=argparse.SUPPRESS)
    args = parser.parse_args()
    if args.measure:
        measure(args.measure[0], args.measure[1])
        return

    styles = [style for style in args.styles.split(",") if style]
    unknown = set(styles) - set(STYLES)
    if unknown:
        parser.error("unknown styles: " + ", ".join(sorted(unknown)))
    python, pkg = set_up()
    tables = []
    for size in [int(part) for part in args.sizes.split(",") if part]:
        for style in styles:
            print(f"generating {size} documents in {style} style (once)...", flush=True)
            label = f"{style} {size // 1000}k" if size >= 1000 else f"{style} {size}"
            tables.append((label, style, make_table(style, size), size))
    if not args.no_real and REAL_LARGE.is_dir():
        tables.append(("real-large", "real", REAL_LARGE, len(document_names(REAL_LARGE))))

    results = []
    print(f"{os.cpu_count()} processors, load average {load_average()} before measuring", flush=True)
    for label, style, folder, size in tables:
        repeats = args.repeats or repeats_for(size)
        print(f"measuring {label} ({size} documents, best of {repeats} rounds; load {load_average()})...", flush=True)
        floor_seconds, total_bytes, figures = measure_table(python, pkg, folder, repeats)
        results.append((label, style, size, total_bytes, floor_seconds, figures))

    header = (f"{'table':<15}{'docs':>8}{'MiB':>7}{'floor ms':>10}{'vorn ms':>10}{'us/doc':>8}{'x floor':>9}"
              f"{'pyyaml ms':>11}{'speedup':>9}{'fm ms':>10}{'speedup':>9}{'vorn peak':>11}{'rows':>8}{'bad':>6}")
    print()
    print(header)
    print("-" * len(header))
    for label, style, size, total_bytes, floor_seconds, figures in results:
        vorn = figures["vorn"]
        pyyaml = figures["pyyaml"]
        fm = figures["frontmatter"]
        print(f"{label:<15}{size:>8}{total_bytes / 2**20:>7.1f}{floor_seconds * 1e3:>10.1f}{vorn['seconds'] * 1e3:>10.1f}"
              f"{vorn['seconds'] / size * 1e6:>8.2f}{vorn['seconds'] / floor_seconds:>9.2f}"
              f"{pyyaml['seconds'] * 1e3:>11.1f}{pyyaml['seconds'] / vorn['seconds']:>8.1f}x"
              f"{fm['seconds'] * 1e3:>10.1f}{fm['seconds'] / vorn['seconds']:>8.1f}x"
              f"{vorn['peak_mib']:>7.0f} MiB{vorn['rows']:>8}{vorn['errors']:>6}")
    print()
    print("CPU time (all threads, best pass; shows the work done whatever the machine's load):")
    for label, _, _, _, _, figures in results:
        parts = [f"{tool} {figures[tool]['cpu_seconds'] * 1e3:.0f} ms" for tool in TOOLS_MEASURED]
        print(f"  {label:<15}" + "   ".join(parts))
    print()
    print("peak memory (MiB, whole process incl. interpreter; baseline after imports in brackets):")
    for label, _, _, _, _, figures in results:
        parts = [f"{tool} {figures[tool]['peak_mib']:.0f} [{figures[tool]['base_mib']:.0f}]" for tool in TOOLS_MEASURED]
        print(f"  {label:<15}" + "   ".join(parts))
    print(f"\nload average after measuring: {load_average()} (figures are wall-clock, best of the passes)")
    print_targets(results)
    record = WORK / "last-run.json"
    record.write_text(json.dumps([{"table": label, "style": style, "documents": size, "bytes": total_bytes,
                                   "floor_seconds": floor_seconds, **figures}
                                  for label, style, size, total_bytes, floor_seconds, figures in results], indent=1))
    print(f"figures saved in {record.relative_to(ROOT)}")


if __name__ == "__main__":
    main()
