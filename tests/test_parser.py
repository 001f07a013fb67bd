"""Reading Markdown documents: frontmatter, H1, H2 sections, fences and messages."""

import os
import pathlib

import pytest

from vorn import _native

NO_FRONTMATTER = "No frontmatter found (file must start with '---')"
UNCLOSED = "Unclosed frontmatter (no closing '---')"


def parse(tmp_path, text, normalize=False, name="doc.md"):
    path = tmp_path / name
    path.write_text(text, encoding="utf-8", newline="")
    return _native.parse_file(str(path), str(tmp_path), normalize)


def test_full_document(tmp_path):
    doc = parse(
        tmp_path,
        "---\ntitle: Hello\ncount: 3\ntags: [a, b]\n---\n# My Title\n\n## Notes\nfirst\n\n  indented\n\n## Plan\nstep\n",
    )
    assert list(doc) == ["path", "raw_frontmatter", "h1", "h1_line_number", "sections", "parse_errors"]
    assert doc["path"] == "doc.md"
    assert doc["raw_frontmatter"] == {"title": "Hello", "count": 3, "tags": ["a", "b"]}
    assert list(doc["raw_frontmatter"]) == ["title", "count", "tags"]
    assert (doc["h1"], doc["h1_line_number"]) == ("My Title", 6)
    assert doc["sections"] == [
        {"raw_heading": "Notes", "normalized_heading": "Notes", "heading": "Notes",
         "body": "first\n\n  indented", "line_number": 8},
        {"raw_heading": "Plan", "normalized_heading": "Plan", "heading": "Plan", "body": "step", "line_number": 13},
    ]
    assert list(doc["sections"][0]) == ["raw_heading", "normalized_heading", "heading", "body", "line_number"]
    assert doc["parse_errors"] == []


@pytest.mark.parametrize(
    "text, frontmatter, errors",
    [
        ("# Title\n## A\nx\n", {}, [NO_FRONTMATTER]),
        ("---\n---\n# T\n", {}, []),
        ("---\n\n---\n", {}, []),
        ("---\n- a\n- b\n---\n", {}, ["Frontmatter is not a mapping (got list)"]),
        ("---\njust text\n---\n", {}, ["Frontmatter is not a mapping (got str)"]),
        ("---\n42\n---\n", {}, ["Frontmatter is not a mapping (got number)"]),
        ("---\n1.5\n---\n", {}, ["Frontmatter is not a mapping (got number)"]),
        ("---\ntrue\n---\n", {}, ["Frontmatter is not a mapping (got bool)"]),
        ("---\n!thing x\n---\n", {}, ["Frontmatter is not a mapping (got unknown)"]),
        ("---\n", {}, [UNCLOSED]),
        ("", {}, [NO_FRONTMATTER]),
        (" --- \r\na: 1\r\n---\r\n", {"a": 1}, []),
    ],
)
def test_frontmatter_outcomes(tmp_path, text, frontmatter, errors):
    doc = parse(tmp_path, text)
    assert doc["raw_frontmatter"] == frontmatter
    assert doc["parse_errors"] == errors


def test_no_frontmatter_still_parses_body_from_line_one(tmp_path):
    doc = parse(tmp_path, "# Title\n## A\nbody\n")
    assert (doc["h1"], doc["h1_line_number"]) == ("Title", 1)
    assert [s["raw_heading"] for s in doc["sections"]] == ["A"]


def test_unclosed_frontmatter_is_body(tmp_path):
    doc = parse(tmp_path, "---\ntitle: x\n# Heading\n## S\nbody\n")
    assert doc["parse_errors"] == [UNCLOSED]
    assert doc["raw_frontmatter"] == {}
    assert (doc["h1"], doc["h1_line_number"]) == ("Heading", 3)
    assert doc["sections"][0]["body"] == "body"


def test_malformed_yaml_names_file_line_and_column(tmp_path):
    doc = parse(tmp_path, "---\ntitle: ok\nbad: [unclosed\n---\n# T\n")
    assert len(doc["parse_errors"]) == 1
    message = doc["parse_errors"][0]
    assert message.startswith("Malformed YAML in frontmatter: ")
    assert "line " in message and "column " in message
    assert doc["raw_frontmatter"] == {}
    assert doc["h1"] == "T"


def test_fenced_heading_lines_stay_in_the_section(tmp_path):
    doc = parse(tmp_path, "---\n---\n## Notes\n```\n## Not a heading\n# Not a title\n```\nafter\n")
    assert doc["h1"] is None
    assert len(doc["sections"]) == 1
    assert doc["sections"][0]["body"] == "```\n## Not a heading\n# Not a title\n```\nafter"


@pytest.mark.parametrize(
    "closer, closes",
    [("```", False), ("````python", False), ("~~~~", False), ("````", True), ("`````", True), ("````  ", True)],
)
def test_fence_closing_rules(tmp_path, closer, closes):
    doc = parse(tmp_path, "---\n---\n## S\n````\ncode\n" + closer + "\n## Next\n")
    names = [s["raw_heading"] for s in doc["sections"]]
    assert names == (["S", "Next"] if closes else ["S"])


@pytest.mark.parametrize(
    "indent, is_fence",
    [("", True), (" ", True), ("  ", True), ("   ", True), ("    ", False), ("\t", False)],
)
def test_fence_indented_up_to_three_spaces(tmp_path, indent, is_fence):
    # The shape that lost sections in real pages: an indented opening line
    # and a closing line at the margin, then more sections.
    doc = parse(tmp_path, "---\n---\n## Example\n" + indent + "```powershell\n## Get-Item\n```\n## Notes\nend\n")
    names = [s["raw_heading"] for s in doc["sections"]]
    if is_fence:
        assert names == ["Example", "Notes"]
        assert doc["sections"][0]["body"] == "```powershell\n## Get-Item\n```"  # the trim takes the indent
    else:
        # Four spaces make indented code: the line is text, "## Get-Item" is
        # a heading and the margin fence opens a block that hides "## Notes".
        assert names == ["Example", "Get-Item"]
        assert doc["sections"][1]["body"] == "```\n## Notes\nend"


@pytest.mark.parametrize("closer, closes", [("   ```", True), ("    ```", False), ("  ``` x", False)])
def test_indented_closing_fence(tmp_path, closer, closes):
    doc = parse(tmp_path, "---\n---\n## S\n```\n" + closer + "\n## Next\n")
    assert [s["raw_heading"] for s in doc["sections"]] == (["S", "Next"] if closes else ["S"])


def test_unclosed_fence_is_not_an_error(tmp_path):
    doc = parse(tmp_path, "---\n---\n## S\n~~~\n## inside\n")
    assert doc["parse_errors"] == []
    assert doc["sections"][0]["body"] == "~~~\n## inside"


def test_duplicate_h1_messages_and_placement(tmp_path):
    doc = parse(tmp_path, "---\n---\n## S\ntext\n# First\nmore\n# Second\n# Third\n")
    assert (doc["h1"], doc["h1_line_number"]) == ("First", 5)
    assert doc["parse_errors"] == [
        "Duplicate H1 at line 7 (first was at line 5)",
        "Duplicate H1 at line 8 (first was at line 5)",
    ]
    assert doc["sections"][0]["body"] == "text\nmore"


def test_frontmatter_message_comes_before_duplicate_h1(tmp_path):
    doc = parse(tmp_path, "# A\n# B\n")
    assert doc["parse_errors"] == [NO_FRONTMATTER, "Duplicate H1 at line 2 (first was at line 1)"]


@pytest.mark.parametrize(
    "line, h1, section",
    [
        ("# Title", "Title", None),
        ("#  ", "", None),  # two white-space characters: an H1 with an empty title
        ("# ", None, None),  # one white-space character: plain text
        ("#\u3000Wide", "Wide", None),  # any Unicode white space separates
        ("#Title", None, None),
        ("### Deep", None, None),
        ("## Sec", None, "Sec"),
        ("##\tTabbed ", None, "Tabbed"),
        ("##  ", None, ""),
    ],
)
def test_heading_patterns(tmp_path, line, h1, section):
    doc = parse(tmp_path, "---\n---\n" + line + "\n")
    assert doc["h1"] == h1
    assert [s["raw_heading"] for s in doc["sections"]] == ([] if section is None else [section])


def test_crlf_lines(tmp_path):
    doc = parse(tmp_path, "---\r\na: 1\r\n---\r\n# Title\r\n## One\r\nline1\r\nline2\r\n## Two\r\n")
    assert doc["raw_frontmatter"] == {"a": 1}
    assert doc["h1"] == "Title"
    assert [s["raw_heading"] for s in doc["sections"]] == ["One", "Two"]
    assert doc["sections"][0]["body"] == "line1\r\nline2"


def test_numbered_headings_normalized_only_when_asked(tmp_path):
    text = "---\n---\n## 2. Design\n"
    plain = parse(tmp_path, text)["sections"][0]
    assert (plain["raw_heading"], plain["normalized_heading"], plain["heading"]) == ("2. Design",) * 3
    normalized = parse(tmp_path, text, normalize=True)["sections"][0]
    assert (normalized["raw_heading"], normalized["normalized_heading"], normalized["heading"]) == (
        "2. Design", "Design", "Design")


@pytest.mark.parametrize(
    "raw, expected",
    [
        ("1. Overview", "Overview"),
        ("2.Overview", "2.Overview"),
        (" 3. Notes", "3. Notes"),
        ("12. ", ""),
        ("1. 2. Twice", "2. Twice"),
        ("\u0663. Arabic-Indic digit", "Arabic-Indic digit"),
        ("Plain", "Plain"),
        ("10.\u00a0Nbsp", "Nbsp"),
    ],
)
def test_normalize_heading(raw, expected):
    assert _native.normalize_heading(raw) == expected
    assert _native.normalize_heading(raw=raw) == expected


def test_path_is_relative_only_to_a_leading_folder(tmp_path):
    (tmp_path / "sub").mkdir()
    path = tmp_path / "sub" / "a.md"
    path.write_text("---\n---\n")
    assert _native.parse_file(str(path), str(tmp_path) + "/")["path"] == "sub/a.md"
    assert _native.parse_file(str(path), relative_to="/elsewhere")["path"] == str(path)
    assert _native.parse_file(path=str(path))["path"] == str(path)


def test_unreadable_and_non_utf8_files(tmp_path):
    missing = tmp_path / "missing.md"
    with pytest.raises(RuntimeError, match=r"^Parse error: Cannot read missing\.md: No such file or directory$"):
        _native.parse_file(str(missing), str(tmp_path))
    latin1 = tmp_path / "latin1.md"
    latin1.write_bytes(b"---\ntitle: caf\xe9\n---\n")
    with pytest.raises(RuntimeError, match=r"^Parse error: Cannot read latin1\.md: "):
        _native.parse_file(str(latin1), str(tmp_path))
    with pytest.raises(RuntimeError, match=r"^Parse error: Cannot read .*: "):
        _native.parse_file(str(tmp_path))


def test_loose_body_and_discarded_prefix_fence_are_not_sections(tmp_path):
    doc = parse(tmp_path, "---\n---\n```\n## inside fence\n```\nloose text\n## Real\nx\n")
    assert [s["raw_heading"] for s in doc["sections"]] == ["Real"]


@pytest.mark.parametrize(
    "prefix, readable",
    [("\ufeff", True), ("\ufeff\ufeff", False), (" \ufeff", False), ("", True)],
)
def test_one_leading_byte_order_mark_is_skipped(tmp_path, prefix, readable):
    doc = parse(tmp_path, prefix + "---\ntitle: x\n---\n# T\n## S\nbody\n")
    if readable:
        assert doc["raw_frontmatter"] == {"title": "x"}
        assert doc["parse_errors"] == []
    else:
        assert doc["raw_frontmatter"] == {}
        assert doc["parse_errors"] == [NO_FRONTMATTER]
    # The mark is no line of its own: line numbers stay those of the file.
    assert (doc["h1"], doc["h1_line_number"]) == ("T", 4)
    assert doc["sections"][0]["line_number"] == 5


def test_file_name_that_is_not_utf8(tmp_path):
    raw_name = b"caf\xe9.md"
    (tmp_path / os.fsdecode(raw_name)).write_text("---\n---\n# T\n")
    doc = _native.parse_file(os.path.join(str(tmp_path), os.fsdecode(raw_name)), str(tmp_path))
    assert doc["path"] == "caf\ufffd.md"
    assert doc["h1"] == "T"
