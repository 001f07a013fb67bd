"""The YAML frontmatter reader: core-schema scalars, tags, anchors, hostile input,
agreement with the public YAML test suite, and the fast path read against the
full reader (every fast path off, in a child process)."""

import json
import math
import os
import pathlib

import pytest
from hypothesis import given, settings

from frontmatter_styles import frontmatter_texts
from vorn import _native

def find_suite():
    relative = pathlib.Path("corpus") / "yaml-suite" / "cases.jsonl"
    candidates = [pathlib.Path(os.environ["VORN_CORPUS"]).parent / relative] if "VORN_CORPUS" in os.environ else []
    candidates += [pathlib.Path(__file__).resolve().parents[2] / "shared" / relative, pathlib.Path("/work/shared") / relative]
    return next((path for path in candidates if path.exists()), candidates[-1])


SUITE = find_suite()


def frontmatter(tmp_path, yaml_text):
    path = tmp_path / "doc.md"
    path.write_text("---\n" + yaml_text + "\n---\n", encoding="utf-8")
    doc = _native.parse_file(str(path))
    return doc["raw_frontmatter"], doc["parse_errors"]


def value_of(tmp_path, scalar):
    fields, errors = frontmatter(tmp_path, "v: " + scalar)
    assert errors == []
    return fields["v"]


@pytest.mark.parametrize(
    "scalar, expected",
    [
        ("", None), ("~", None), ("null", None), ("Null", None), ("NULL", None), ("nULL", "nULL"),
        ("true", True), ("True", True), ("TRUE", True), ("false", False), ("FALSE", False),
        ("yes", "yes"), ("on", "on"), ("tRUE", "tRUE"),
        ("0", 0), ("-17", -17), ("+42", 42), ("0x1F", 31), ("0o17", 15), ("017", 17),
        ("9223372036854775807", 9223372036854775807),
        ("-9223372036854775808", -9223372036854775808),
        ("1.5", 1.5), ("-.5", -0.5), ("1e3", 1000.0), ("+1.", 1.0), ("6.02E+23", 6.02e23),
        ("1_000", "1_000"), ("0b101", "0b101"), ("1.2.3", "1.2.3"), ("2024-05-01", "2024-05-01"),
        ("'123'", "123"), ('"true"', "true"), ("'null'", "null"), ("!!str 7", "7"), ("! 7", "7"),
        ("!!int 7", 7), ("!!float 7", 7.0), ("!custom value", None), ("[1, a]", [1, "a"]),
        ("|\n  line1\n  line2", "line1\nline2\n"),
    ],
)
def test_core_schema_scalars(tmp_path, scalar, expected):
    value = value_of(tmp_path, scalar)
    assert value == expected
    assert type(value) is type(expected)


@pytest.mark.parametrize(
    "scalar, expected",
    [
        # Above the signed range a positive integer becomes the nearest float,
        # never a wrapped negative number.
        ("9223372036854775808", 9223372036854775808.0),
        ("18446744073709551615", 18446744073709551615.0),
        ("99999999999999999999999", 1e23),
        ("-9223372036854775809", -9223372036854775809.0),
        ("0xFFFFFFFFFFFFFFFFFF", float(0xFFFFFFFFFFFFFFFFFF)),
    ],
)
def test_integers_beyond_64_bits_become_floats(tmp_path, scalar, expected):
    value = value_of(tmp_path, scalar)
    assert isinstance(value, float)
    assert value == expected


@pytest.mark.parametrize("scalar, sign", [(".inf", 1), ("-.Inf", -1), ("+.INF", 1)])
def test_infinities(tmp_path, scalar, sign):
    value = value_of(tmp_path, scalar)
    assert math.isinf(value) and math.copysign(1, value) == sign


def test_nan(tmp_path):
    assert math.isnan(value_of(tmp_path, ".NaN"))


def test_mapping_keeps_order_and_only_string_keys(tmp_path):
    fields, errors = frontmatter(tmp_path, "z: 1\na: 2\n3: int key\n? [x]\n: seq key\n!tagged k: tagged key\nm: {b: 1, a: 2}")
    assert errors == []
    assert list(fields) == ["z", "a", "k", "m"]
    assert fields["k"] == "tagged key"
    assert list(fields["m"]) == ["b", "a"]


def test_anchors_and_aliases_resolve(tmp_path):
    fields, errors = frontmatter(tmp_path, "base: &b {x: 1}\ncopy: *b\nlist: [&s one, *s]")
    assert errors == []
    assert fields == {"base": {"x": 1}, "copy": {"x": 1}, "list": ["one", "one"]}


@pytest.mark.parametrize(
    "yaml_text, fragment",
    [
        ("a: 1\na: 2", "duplicate key 'a' at line 3 column 1"),
        ("a: *missing", "unknown alias"),
        ("a: !!int abc", "invalid value 'abc' for tag !!int"),
        ("a: [1, 2", "line "),
        ("a: b: c", "line 2 column 5"),
    ],
)
def test_malformed_yaml_messages(tmp_path, yaml_text, fragment):
    fields, errors = frontmatter(tmp_path, yaml_text)
    assert fields == {}
    assert len(errors) == 1
    assert errors[0].startswith("Malformed YAML in frontmatter: ")
    assert fragment in errors[0]


def test_deep_nesting_is_an_error_not_a_crash(tmp_path):
    depth = 100_000
    fields, errors = frontmatter(tmp_path, "a: " + "[" * depth + "]" * depth)
    assert fields == {}
    assert errors[0].startswith("Malformed YAML in frontmatter: nesting deeper than 256 levels at line 2")


def test_nesting_within_the_limit_is_read(tmp_path):
    fields, errors = frontmatter(tmp_path, "a: " + "[" * 200 + "1" + "]" * 200)
    assert errors == []
    value = fields["a"]
    for _ in range(200):
        value = value[0]
    assert value == 1


def test_alias_bomb_is_refused(tmp_path):
    lines = ["a0: &a0 [x, x, x, x, x, x, x, x, x]"]
    for level in range(1, 10):
        previous = f"*a{level - 1}"
        lines.append(f"a{level}: &a{level} [{', '.join([previous] * 9)}]")
    fields, errors = frontmatter(tmp_path, "\n".join(lines))
    assert fields == {}
    assert errors[0].startswith("Malformed YAML in frontmatter: aliases expand beyond the limit")


# Cases where the reader knowingly differs from the suite's expectation.
KNOWN_DIFFERENCES = {
    # Tagged values read as None and a tagged document is not a mapping.
    "2XXW": "tagged document", "UGM3": "tagged document", "565N": "tagged values", "7FWL": "tagged value",
    "CUP7": "tagged value", "M5C3": "tagged value", "Z67P": "tagged value",
    # libyaml is stricter or looser than the 1.2 grammar in these corners.
    "2SXE": "libyaml anchors", "W5VH": "libyaml anchors", "Y2GN": "libyaml anchors",
    "4MUZ/00": "libyaml flow", "4MUZ/01": "libyaml flow", "4MUZ/02": "libyaml flow", "5MUD": "libyaml flow",
    "K3WX": "libyaml flow", "58MP": "libyaml flow", "652Z": "libyaml flow", "VJP3/01": "libyaml flow",
    "96NN/00": "libyaml tabs", "96NN/01": "libyaml tabs", "DK95/00": "libyaml tabs", "DK95/03": "libyaml tabs",
    "DK95/04": "libyaml tabs", "Q5MG": "libyaml tabs", "Y79Y/001": "libyaml tabs", "A2M4": "libyaml tabs",
    # Invalid documents that libyaml accepts.
    "9C9N": "libyaml accepts", "9JBA": "libyaml accepts", "CVW2": "libyaml accepts", "DK95/01": "libyaml accepts",
    "G5U8": "libyaml accepts", "QB6E": "libyaml accepts", "S98Z": "libyaml accepts", "SU5Z": "libyaml accepts",
    "X4QW": "libyaml accepts", "Y79Y/003": "libyaml accepts", "YJV2": "libyaml accepts",
}


def load_suite():
    if not SUITE.exists():
        return []
    cases = []
    for line in SUITE.read_text(encoding="utf-8").splitlines():
        case = json.loads(line)
        text = case["yaml"]
        if text.startswith("---\n"):
            text = text[4:]
        if not text.endswith("\n"):
            text += "\n"
        # A line of three dashes would close the frontmatter early; such a
        # case cannot be a frontmatter block.
        if any(line.strip() == "---" for line in text.split("\n")):
            continue
        cases.append(pytest.param(case, text, id=case["id"]))
    return cases


@pytest.mark.skipif(not SUITE.exists(), reason="YAML test-suite corpus not present")
@pytest.mark.parametrize("case, text", load_suite())
def test_yaml_suite(tmp_path, case, text):
    path = tmp_path / "doc.md"
    path.write_text("---\n" + text + "---\n", encoding="utf-8")
    doc = _native.parse_file(str(path))
    if case["error"]:
        agrees = any(e.startswith("Malformed YAML in frontmatter: ") for e in doc["parse_errors"])
    else:
        agrees = doc["parse_errors"] == [] and doc["raw_frontmatter"] == case["json"]
    assert agrees != (case["id"] in KNOWN_DIFFERENCES), KNOWN_DIFFERENCES.get(case["id"], "should agree")


# ---- The fast path against the full reader ----

# Frontmatter in the styles real files have; the full reader's tree is the
# answer for each, whichever reader the module picks.
STYLED_FRONTMATTER = [
    # The document writer's own style.
    'title: "Task \\"one\\" caf\\u00e9"\npriority: 2\nscore: 0.5\ndue: "2023-02-02"\ntags:\n  - alpha\n  - "b c"\n'
    'meta:\n  owner: "ana"\n  deep:\n    list:\n      - x\n      - "y"\n    n: 1\n  none: {}\n'
    'created: "2024-01-02T03:04:05"\nmodified: "2024-01-02T03:04:05"\n',
    # Hand-written: comments, single quotes, lists at the key's column, other scripts.
    "# edited by hand\ntitle: 'it''s \u2014 \u201cdraft\u201d'  # note\ntags:\n- caf\u00e9\n- \"\u6771\u4eac\"\n"
    "meta: {owner: x, 'size': 3}\nr\u00e9sum\u00e9: \"a\\tb\\u00e9\\x41\\U0001F600\\N\\_\\L\\P\\/\\0\"\n",
    # Reference pages: CRLF, keys with spaces and dots, a list of one.
    "external help file: Mod.dll-Help.xml\r\nModule Name: Mod\r\nms.date: 12/12/2022\r\n"
    "online version: https://learn.example/x?view=7.5&id=ps\r\naliases:\r\n  - pushd\r\n",
    # What only the full reader may judge, beside what the fast path reads.
    "aliases:\n  - \"%\"\n  - ?\nlater: [a, \"b\"]\n",
    "a: &x 1\nb: *x\nc: |\n  text\nd: plain\n  continued\n",
    "key: 'unclosed\n",
    "a: 1\n\"a\": 2\n",
    "a: \"\\q\"\n",
]


def read_both_ways(general_path, path):
    """parse_file with the fast paths as this run has them, and with every
    fast path off; repr makes NaN equal to NaN."""
    return repr(_native.parse_file(str(path))), repr(general_path.call("parse_file", str(path)))


@pytest.mark.parametrize("yaml_text", STYLED_FRONTMATTER)
def test_fast_path_reads_every_style_as_the_full_reader(tmp_path, general_path, yaml_text):
    path = tmp_path / "doc.md"
    path.write_bytes(("---\n" + yaml_text + "---\n# T\n").encode("utf-8"))
    fast, general = read_both_ways(general_path, path)
    assert fast == general


@settings(max_examples=300, deadline=None)
@given(frontmatter_texts())
def test_fast_path_reads_random_frontmatter_as_the_full_reader(tmp_path_factory, general_path, yaml_text):
    path = tmp_path_factory.mktemp("random") / "doc.md"
    path.write_bytes(("---\n" + yaml_text + "---\n").encode("utf-8"))
    fast, general = read_both_ways(general_path, path)
    assert fast == general


def test_real_corpus_loads_as_the_full_reader_loads_it(general_path):
    folder = SUITE.parent.parent / "real-small"
    if not folder.is_dir():
        pytest.skip("real-world corpus not present")
    assert repr(_native.load_table(str(folder))) == repr(general_path.call("load_table", str(folder)))
