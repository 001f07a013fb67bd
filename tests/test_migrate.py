"""Field migrations on single files: renaming and dropping frontmatter keys and
sections, merging sections, the schema rewrite, and how each writes (or does
not write) its file."""

import os
import pathlib
import re

import pytest
from hypothesis import given, settings
from hypothesis import strategies as st

from frontmatter_styles import frontmatter_texts
from vorn import _native


def write(tmp_path, text, name="doc.md"):
    path = tmp_path / name
    path.write_bytes(text.encode("utf-8") if isinstance(text, str) else text)
    return path


def apply(tmp_path, call, before):
    """Runs call(path) on a file holding `before`; gives its result and the
    file's text after."""
    path = write(tmp_path, before)
    result = call(str(path))
    return result, path.read_bytes().decode("utf-8")


# ---- The module functions ----


@pytest.mark.parametrize(
    "function, signature, doc",
    [
        (_native.rename_frontmatter_key_in_file, "(path, old_key, new_key)", "Migrate: rename frontmatter key in file."),
        (_native.drop_frontmatter_key_in_file, "(path, key)", None),
        (_native.rename_section_in_file, "(path, old_name, new_name, normalize)", None),
        (_native.drop_section_in_file, "(path, name, normalize)", None),
        (_native.merge_sections_in_file, "(path, sources, into, normalize)", None),
        (_native.update_schema,
         "(schema_path, rename_fm_old=None, rename_fm_new=None, drop_fm=None, rename_sec_old=None, "
         "rename_sec_new=None, drop_sec=None, merge_sources=None, merge_into=None)", None),
    ],
)
def test_signatures_and_docstrings(function, signature, doc):
    assert function.__text_signature__ == signature
    assert function.__doc__ == doc


@pytest.mark.parametrize(
    "call, message",
    [
        (lambda p: _native.rename_frontmatter_key_in_file(pathlib.Path(p), "a", "b"),
         "argument 'path' must be str, not PosixPath"),
        (lambda p: _native.drop_frontmatter_key_in_file(os.fsencode(p), "a"), "argument 'path' must be str, not bytes"),
        (lambda p: _native.rename_frontmatter_key_in_file(p, "a", 1), "argument 'new_key' must be str, not int"),
        (lambda p: _native.rename_section_in_file(p, "a", "b", 1), "argument 'normalize' must be bool, not int"),
        (lambda p: _native.drop_section_in_file(p, "Notes", None), "argument 'normalize' must be bool, not NoneType"),
        (lambda p: _native.merge_sections_in_file(p, "Notes", "B", False),
         "argument 'sources' must be a sequence of str, not str"),
        (lambda p: _native.merge_sections_in_file(p, {"Notes"}, "B", False),
         "argument 'sources' must be a sequence of str, not set"),
        (lambda p: _native.merge_sections_in_file(p, ["Notes", 2], "B", False),
         "argument 'sources' must be a sequence of str, but item 1 is int"),
        (lambda p: _native.merge_sections_in_file(p, None, "B", False),
         "argument 'sources' must be a sequence of str, not NoneType"),
        (lambda p: _native.update_schema(p, drop_fm=3), "argument 'drop_fm' must be str or None, not int"),
        (lambda p: _native.update_schema(p, merge_sources="ab", merge_into="c"),
         "argument 'merge_sources' must be a sequence of str or None, not str"),
        (lambda p: _native.update_schema(p, merge_sources=[b"a"], merge_into="c"),
         "argument 'merge_sources' must be a sequence of str, but item 0 is bytes"),
        (lambda p: _native.update_schema(p, rename_sec_old="a", rename_sec_new=pathlib.Path("b")),
         "argument 'rename_sec_new' must be str or None, not PosixPath"),
    ],
)
def test_argument_types_are_checked_before_the_file_is_touched(tmp_path, call, message):
    before = "---\na: 1\nsections: {}\n---\n## Notes\nx\n"
    path = write(tmp_path, before)
    with pytest.raises(TypeError, match=re.escape(message)):
        call(str(path))
    assert path.read_text() == before


def test_arguments_by_keyword_and_tuples_of_sources(tmp_path):
    result, after = apply(
        tmp_path,
        lambda p: _native.merge_sections_in_file(normalize=False, into="All", sources=("A", "B"), path=p),
        "---\n---\n## A\na\n## B\nb\n",
    )
    assert result is True and after == "---\n---\n## All\n\na\n\nb\n"


# ---- Frontmatter keys ----


@pytest.mark.parametrize(
    "before, after",
    [
        ("---\nstatus: open\nmeta:\n  status: x\n---\n# T\nstatus: body\n",
         "---\nstate: open\nmeta:\n  status: x\n---\n# T\nstatus: body\n"),
        # A line of a quoted value over several lines only looks like a key.
        ('---\nnote: "first\nstatus: inside"\nstatus: open\n---\n',
         '---\nnote: "first\nstatus: inside"\nstate: open\n---\n'),
        ("---\nstatus   :   'open' # why\n---\n", "---\nstate   :   'open' # why\n---\n"),
        ("---\nstatus:\n  - a\n---", "---\nstate:\n  - a\n---"),
        ("---\nstatus_old: x\nstatuses: y\n---\n", None),
        # "status:x" is a key of its own, not "status".
        ("---\nstatus:x: 1\nstatus: open\n---\n", "---\nstatus:x: 1\nstate: open\n---\n"),
        ("---\nstatus:x: 1\n---\n", None),
        ("---\n  status: nested only\n---\n", None),
        # A key in quotes that hold it as it is; one spelt with an escape is left.
        ("---\n\"status\" : open\n---\n", "---\nstate : open\n---\n"),
        ("---\n'status': open\n---\n", "---\nstate: open\n---\n"),
        ("---\n\"stat\\x75s\": open\n---\n", None),
        ("status: x\n", None),  # no frontmatter
        ("---\nstatus: never closed\n", None),
    ],
)
def test_rename_frontmatter_key(tmp_path, before, after):
    result, text = apply(tmp_path, lambda p: _native.rename_frontmatter_key_in_file(p, "status", "state"), before)
    assert result is (after is not None)
    assert text == (after if after is not None else before)


# Each frontmatter loses its key "tags"; the other keys read back as before.
@pytest.mark.parametrize(
    "frontmatter, left",
    [
        ("title: x\ntags:\n  - a\n  - b\nnext: 1\n", "title: x\nnext: 1\n"),
        ("title: x\ntags:\n- a\n- b\nnext: 1\n", "title: x\nnext: 1\n"),
        ("tags: |\n  one\n\n  two\nnext: 1\n", "next: 1\n"),
        ("tags: [a,\nb]\nnext: 1\n", "next: 1\n"),
        ("tags: \"a\nnext: inside\"\nnext: 1\n", "next: 1\n"),
        ("tags: 1\n\n# about next\nnext: 1\n", "# about next\nnext: 1\n"),
        ("first: 1\ntags:\n  nested: {a: 1}\n", "first: 1\n"),
        ("tags:x: 1\ntags: [a]\nnext: 1\n", "tags:x: 1\nnext: 1\n"),
        # The reader breaks lines at LS, PS and NEL too; the file's lines are
        # still those between line feeds.
        ("tags:\n  - \u2028\n  - b\nnext: 1\n", "next: 1\n"),
        ("first: \u0085\ntags: \"x\u2029y\"\nnext: 1\n", "first: \u0085\nnext: 1\n"),
    ],
)
def test_drop_frontmatter_key_takes_its_whole_entry(tmp_path, frontmatter, left):
    before = "---\n" + frontmatter + "---\n# T\n"
    path = write(tmp_path, before)
    assert _native.drop_frontmatter_key_in_file(str(path), "tags") is True
    assert path.read_text() == "---\n" + left + "---\n# T\n"
    expected = {key: value for key, value in _native.parse_file(str(write(tmp_path, before, "old.md")))["raw_frontmatter"]
                .items() if key != "tags"}
    assert _native.parse_file(str(path))["raw_frontmatter"] == expected


@settings(max_examples=300, deadline=None)
@given(yaml_text=frontmatter_texts(), pick=st.integers(0, 20), drop=st.booleans())
def test_a_key_migration_of_a_hand_written_frontmatter_touches_its_entry_alone(tmp_path_factory, yaml_text, pick,
                                                                            drop):
    path = tmp_path_factory.mktemp("hand-written") / "doc.md"
    original = b"---\n" + yaml_text.encode("utf-8") + b"---\n# T\n\n## Notes\nbody\n"
    path.write_bytes(original)
    before = _native.parse_file(str(path))
    keys = list(before["raw_frontmatter"])
    if before["parse_errors"] or not keys or "renamed" in keys:
        return
    key = keys[pick % len(keys)]
    if drop:
        changed = _native.drop_frontmatter_key_in_file(str(path), key)
        expected = {name: value for name, value in before["raw_frontmatter"].items() if name != key}
    else:
        changed = _native.rename_frontmatter_key_in_file(str(path), key, "renamed")
        expected = {("renamed" if name == key else name): value for name, value in before["raw_frontmatter"].items()}
    if not changed:
        assert path.read_bytes() == original
        return
    after = _native.parse_file(str(path))
    assert after["parse_errors"] == []
    # The same entries in the same order, but for the one migrated (repr
    # makes NaN equal to NaN).
    assert repr(after["raw_frontmatter"]) == repr(expected)
    assert path.read_bytes().endswith(b"---\n# T\n\n## Notes\nbody\n")


@pytest.mark.parametrize(
    "before",
    [
        "---\ntitle: x\n---\n",
        "---\ntitle: x\n  tags: nested\n---\n",
        "---\n{tags: [a], title: x}\n---\n",
        "---\ntags: [a\ntitle: x\n---\n",
        "tags: a\n",
    ],
)
def test_drop_frontmatter_key_without_such_an_entry_changes_nothing(tmp_path, before):
    result, text = apply(tmp_path, lambda p: _native.drop_frontmatter_key_in_file(p, "tags"), before)
    assert result is False and text == before


# ---- Sections ----

FENCED = "```\n## Notes\n```\n"


@pytest.mark.parametrize(
    "before, normalize, after",
    [
        ("---\n---\n## Notes\nx\n## Other\n", False, "---\n---\n## Remarks\nx\n## Other\n"),
        ("---\n---\n## 2. Notes\nx\n", True, "---\n---\n## Remarks\nx\n"),
        ("---\n---\n## 2. Notes\nx\n", False, None),
        ("---\n---\n## Notes\na\n## Notes\nb\n", False, "---\n---\n## Remarks\na\n## Remarks\nb\n"),
        ("---\n---\n## Code\n" + FENCED, False, None),
        ("---\n## Notes\n---\n## Other\n", False, None),  # a frontmatter line, not a heading
        ("## Notes\nno frontmatter\n", False, "## Remarks\nno frontmatter\n"),
        ("---\n---\n###  Notes\n#  Notes\n", False, None),
    ],
)
def test_rename_section(tmp_path, before, normalize, after):
    result, text = apply(tmp_path, lambda p: _native.rename_section_in_file(p, "Notes", "Remarks", normalize), before)
    assert result is (after is not None)
    assert text == (after if after is not None else before)


# With normalisation on, "2. Notes" names the section "Notes" itself: no
# clash, and a change only where the heading's text changes.
@pytest.mark.parametrize(
    "before, after",
    [
        ("---\n---\n## 2. Notes\nx\n", None),
        ("---\n---\n## Notes\nx\n", "---\n---\n## 2. Notes\nx\n"),
    ],
)
def test_rename_section_to_a_numbered_form_of_its_own_name(tmp_path, before, after):
    result, text = apply(tmp_path, lambda p: _native.rename_section_in_file(p, "Notes", "2. Notes", True), before)
    assert result is (after is not None)
    assert text == (after if after is not None else before)


# Lines that matter to the section finder: the section and its numbered
# form, other sections, a title, fence lines at every indentation around the
# limit, lines that only look like headings, text and blank lines.
FENCE_LINES = ["```", "~~~", " ```", "   ~~~", "````"]
BODY_LINES = ["## Notes", "## 1. Notes", "##  Notes  ", "## Other", "## Notes and more", "# Title", "#  Another title",
              *FENCE_LINES, "```\n## Notes\n```", "    ```", "### Notes", "#Notes", "text", "", "  indented", "- item",
              "caf\u00e9"]


def migrated_sections(sections, operation, line_break):
    """The (name, body) of each section after `operation`, as the reader
    should read them."""
    named = [(section["normalized_heading"], section["body"]) for section in sections]
    if operation == "drop":
        return [(name, body) for name, body in named if name != "Notes"]
    if operation == "rename":
        return [("Remarks" if name == "Notes" else name, body) for name, body in named]
    sources = [index for index, (name, _) in enumerate(named) if name in ("Notes", "Other")]
    if len(sources) == 1:
        return [("Merged" if index in sources else name, body) for index, (name, body) in enumerate(named)]
    merged = ("Merged", (line_break * 2).join(named[index][1] for index in sources if named[index][1]))
    return [merged if index == sources[0] else section for index, section in enumerate(named) if
            index == sources[0] or index not in sources]


@settings(max_examples=300, deadline=None)
@given(lines=st.lists(st.sampled_from(BODY_LINES), max_size=14), operation=st.sampled_from(["drop", "rename", "merge"]),
       normalize=st.booleans(), ending=st.sampled_from(["\n", "\r\n"]))
def test_a_section_migration_touches_those_sections_alone(tmp_path_factory, lines, operation, normalize, ending):
    path = tmp_path_factory.mktemp("sections") / "doc.md"
    original = "\n".join(["---", "a: 1", "---"] + lines).replace("\n", ending) + ending
    path.write_bytes(original.encode("utf-8"))
    before = _native.parse_file(str(path), None, normalize)
    names = {section["normalized_heading"] for section in before["sections"]}
    if {"Remarks", "Merged"} & names:
        return
    # A fence that a section leaves open runs to the end of the document, and
    # a merge that moves it ahead of other sections takes them into it; the
    # merge is left to that.
    if operation == "merge" and any(line in FENCE_LINES for line in lines):
        return
    if operation == "drop":
        changed = _native.drop_section_in_file(str(path), "Notes", normalize)
    elif operation == "rename":
        changed = _native.rename_section_in_file(str(path), "Notes", "Remarks", normalize)
    else:
        changed = _native.merge_sections_in_file(str(path), ["Notes", "Other"], "Merged", normalize)
    if not changed:
        assert path.read_bytes() == original.encode("utf-8")
        assert not names & ({"Notes", "Other"} if operation == "merge" else {"Notes"})
        return
    after = _native.parse_file(str(path), None, normalize)
    # A merged body keeps the indentation each source's first line had,
    # which the reader trims from a section of its own; and an H1 standing
    # in a source stays where it stood, between blank lines the reader then
    # finds side by side.
    def unindented(sections):
        def merged(body):
            return re.sub(r"(?:\r?\n){3,}", ending * 2, re.sub(r"(?m)^ +", "", body))
        return [(name, merged(body) if name == "Merged" else body) for name, body in sections]
    assert unindented([(s["normalized_heading"], s["body"]) for s in after["sections"]]) == unindented(
        migrated_sections(before["sections"], operation, ending))

    # Messages name lines, which a dropped section moves.
    def messages(parsed):
        return [re.sub(r"line \d+", "line N", message) for message in parsed["parse_errors"]]
    assert (after["raw_frontmatter"], after["h1"], messages(after)) == (
        before["raw_frontmatter"], before["h1"], messages(before))


@pytest.mark.parametrize(
    "before, after",
    [
        ("---\n---\n# T\n\n## Notes\na\n\n## Keep\nk\n\n## Notes\nb\n",
         "---\n---\n# T\n## Keep\nk\n"),
        # Adjacent sections of one name: neither removal may cut into the section after them.
        ("---\n---\n## Notes\na\n\n## Notes\nb\n\n## Other\nc\n", "---\n---\n## Other\nc\n"),
        ("---\n---\n## Keep\nk\n## Notes\n" + FENCED + "## After\n", "---\n---\n## Keep\nk\n## After\n"),
        ("---\n---\n## Keep\n" + FENCED, None),
        # The title stays wherever it stands; a fenced line only looks like one.
        ("---\n---\n## Notes\na\n# T\nb\n```\n# not a title\n```\n## Keep\nk\n", "---\n---\n# T\n## Keep\nk\n"),
    ],
)
def test_drop_section(tmp_path, before, after):
    result, text = apply(tmp_path, lambda p: _native.drop_section_in_file(p, "Notes", False), before)
    assert result is (after is not None)
    assert text == (after if after is not None else before)


@pytest.mark.parametrize(
    "before, sources, after",
    [
        ("---\n---\n# T\n\n## Context\nwhy\n\n## Keep\nk\n\n## Background\n\nhow\n\n## End\ne\n",
         ["Context", "Background"],
         "---\n---\n# T\n\n## Summary\n\nwhy\n\nhow\n\n## Keep\nk\n## End\ne\n"),
        ("---\n---\n## Background\nb\n## Context\nc\n## Other\no\n## Extra\nx\n",
         ["Context", "Background", "Extra"],
         "---\n---\n## Summary\n\nb\n\nc\n\nx\n\n## Other\no\n"),
        ("---\n---\n## Context\n\n## Background\nb\n", ["Context", "Background"], "---\n---\n## Summary\n\nb\n"),
        ("---\n---\n## Context\nc\n## Summary\ns\n", ["Context", "Summary"], "---\n---\n## Summary\n\nc\n\ns\n"),
        # A lone source is renamed, its body untouched.
        ("---\n---\n## Context\n  c\n\n## Other\n", ["Context", "Background"], "---\n---\n## Summary\n  c\n\n## Other\n"),
        ("---\n---\n## Summary\nalready\n", ["Summary", "Background"], None),
        ("---\n---\n## Other\n" + FENCED.replace("Notes", "Context"), ["Context", "Background"], None),
        # Blank lines around a body go, the indentation of its first line
        # stays: "    ```" is indented code, and a fence without it.
        ("---\n---\n## Context\n\n    ```\n## Keep\nk\n## Background\n b\n",
         ["Context", "Background"], "---\n---\n## Summary\n\n    ```\n\n b\n\n## Keep\nk\n"),
    ],
)
def test_merge_sections(tmp_path, before, sources, after):
    result, text = apply(tmp_path, lambda p: _native.merge_sections_in_file(p, sources, "Summary", False), before)
    assert result is (after is not None)
    assert text == (after if after is not None else before)


def test_merged_file_reads_as_one_section_in_place_of_its_sources(tmp_path):
    path = write(tmp_path, "---\n---\n## 1. Context\nwhy\n## Other\no\n## 2. Background\nhow\n")
    assert _native.merge_sections_in_file(str(path), ["Context", "Background"], "Summary", True) is True
    sections = _native.parse_file(str(path), None, True)["sections"]
    assert [(s["normalized_heading"], s["body"]) for s in sections] == [("Summary", "why\n\nhow"), ("Other", "o")]


# ---- Names that are taken ----


@pytest.mark.parametrize(
    "before, call, message",
    [
        ("---\nstatus: open\nstate: old\n---\n",
         lambda p: _native.rename_frontmatter_key_in_file(p, "status", "state"),
         "Cannot rename frontmatter key 'status' to 'state' in {}: it already has a key 'state'"),
        ("---\nstatus: open\n\"state\": old\n---\n",
         lambda p: _native.rename_frontmatter_key_in_file(p, "status", "state"),
         "Cannot rename frontmatter key 'status' to 'state' in {}: it already has a key 'state'"),
        ("---\n---\n## Notes\na\n## 3. Remarks\nb\n",
         lambda p: _native.rename_section_in_file(p, "Notes", "Remarks", True),
         "Cannot rename section 'Notes' to 'Remarks' in {}: it already has a section 'Remarks'"),
        ("---\n---\n## Notes\na\n## Remarks\nb\n",
         lambda p: _native.rename_section_in_file(p, "Notes", "3. Remarks", True),
         "Cannot rename section 'Notes' to '3. Remarks' in {}: it already has a section 'Remarks'"),
        ("---\n---\n## Context\na\n## Background\nb\n## Summary\ns\n",
         lambda p: _native.merge_sections_in_file(p, ["Context", "Background"], "Summary", False),
         "Cannot merge sections into 'Summary' in {}: it already has a section 'Summary' that is not one of the sources"),
        ("---\n---\n## Context\na\n## 1. Summary\ns\n",
         lambda p: _native.merge_sections_in_file(p, ["Context", "Background"], " Summary ", True),
         "Cannot merge sections into ' Summary ' in {}: it already has a section 'Summary' that is not one of the sources"),
    ],
)
def test_renaming_or_merging_onto_a_name_in_use_is_refused_before_writing(tmp_path, before, call, message):
    path = write(tmp_path, before)
    with pytest.raises(RuntimeError) as raised:
        call(str(path))
    assert str(raised.value) == message.format(path)
    assert path.read_text() == before


@pytest.mark.parametrize(
    "call, message",
    [
        *[(lambda p, name=name: _native.rename_frontmatter_key_in_file(p, "status", name),
           f"Cannot rename frontmatter key 'status' to '{name}': '{name}' would not read back as the frontmatter key")
          for name in ["a: b", "", "123", "true", "two\nlines"]],
        *[(lambda p, name=name: _native.rename_section_in_file(p, "Notes", name, False),
           f"Cannot rename section 'Notes' to '{name}': '{name}' would not read back as the section heading")
          for name in ["", "  ", "two\nlines"]],
        (lambda p: _native.merge_sections_in_file(p, ["Notes", "Other"], "", False),
         "Cannot merge sections into '': '' would not read back as the section heading"),
    ],
)
def test_a_new_name_that_would_break_the_document_is_refused(tmp_path, call, message):
    before = "---\nstatus: open\n---\n## Notes\na\n\n## Other\nb\n"
    path = write(tmp_path, before)
    with pytest.raises(RuntimeError, match="^" + re.escape(message)):
        call(str(path))
    assert path.read_text() == before


def test_a_missing_old_name_is_no_change_even_when_the_new_name_is_taken(tmp_path):
    before = "---\nstate: x\n---\n## Remarks\n"
    path = write(tmp_path, before)
    assert _native.rename_frontmatter_key_in_file(str(path), "status", "state") is False
    assert _native.rename_section_in_file(str(path), "Notes", "Remarks", False) is False
    assert _native.merge_sections_in_file(str(path), ["A", "B"], "Remarks", False) is False
    assert path.read_text() == before


# ---- Line breaks ----

EDITS = {
    "rename key": lambda p: _native.rename_frontmatter_key_in_file(p, "status", "state"),
    "drop key": lambda p: _native.drop_frontmatter_key_in_file(p, "status"),
    "rename section": lambda p: _native.rename_section_in_file(p, "A", "Z", False),
    "drop section": lambda p: _native.drop_section_in_file(p, "A", False),
    "merge": lambda p: _native.merge_sections_in_file(p, ["A", "B"], "Z", False),
}
LF_DOCUMENT = "---\nstatus: open\nkeep: 1\n---\n# T\n\n## A\na\n\n## B\nb\n"


@pytest.mark.parametrize("edit", EDITS.values(), ids=EDITS.keys())
@pytest.mark.parametrize(
    "convert",
    [
        lambda text: text,
        lambda text: text.replace("\n", "\r\n"),
        lambda text: text.rstrip("\n"),
        lambda text: text.replace("\n", "\r\n").rstrip("\r\n"),
        lambda text: "\ufeff" + text,
    ],
    ids=["lf", "crlf", "lf without final break", "crlf without final break", "byte-order mark"],
)
def test_a_rewritten_file_keeps_its_line_breaks_and_mark(tmp_path, edit, convert):
    expected_lf = apply(tmp_path, edit, LF_DOCUMENT)[1]
    assert expected_lf.endswith("\n") and "\r" not in expected_lf
    result, text = apply(tmp_path, edit, convert(LF_DOCUMENT))
    assert result is True
    assert text == convert(expected_lf)


@pytest.mark.parametrize("edit", [EDITS["rename section"], EDITS["drop section"], EDITS["merge"]],
                         ids=["rename section", "drop section", "merge"])
@pytest.mark.parametrize("document", ["## A\na\n\n## B\nb\n", "```\n## A\n```\n## A\na\n\n## B\nb\n"],
                         ids=["heading first", "fence first"])
def test_a_byte_order_mark_hides_no_first_line_from_the_section_editors(tmp_path, edit, document):
    """Without a frontmatter, a heading or a fence may stand on the mark's line."""
    expected = apply(tmp_path, edit, document)
    assert apply(tmp_path, edit, "\ufeff" + document) == (expected[0], "\ufeff" + expected[1])


def test_mixed_line_breaks_become_line_feeds(tmp_path):
    result, text = apply(tmp_path, EDITS["rename key"], "---\r\nstatus: open\n---\r\nbody\r\n")
    assert result is True and text == "---\nstate: open\n---\nbody\n"


# ---- How files are written ----


@pytest.mark.parametrize("edit", EDITS.values(), ids=EDITS.keys())
def test_files_are_replaced_whole_keeping_their_mode(tmp_path, edit):
    path = write(tmp_path, LF_DOCUMENT)
    path.chmod(0o640)
    inode = path.stat().st_ino
    assert edit(str(path)) is True
    assert path.stat().st_ino != inode  # a new file renamed over the old one
    assert oct(path.stat().st_mode & 0o777) == oct(0o640)
    assert os.listdir(tmp_path) == ["doc.md"]


@pytest.mark.parametrize("edit", EDITS.values(), ids=EDITS.keys())
def test_a_file_with_nothing_to_change_is_not_written(tmp_path, edit):
    path = write(tmp_path, "---\nother: 1\n---\n## C\nc\n")
    before = path.stat()
    assert edit(str(path)) is False
    after = path.stat()
    assert (after.st_ino, after.st_mtime_ns) == (before.st_ino, before.st_mtime_ns)


ALL_CALLS = dict(EDITS, schema=lambda p: _native.update_schema(p, drop_fm="status"))


@pytest.mark.parametrize("call", ALL_CALLS.values(), ids=ALL_CALLS.keys())
def test_a_file_that_is_not_utf8_is_an_io_error_and_stays_as_it_was(tmp_path, call):
    before = b"---\nstatus: \xff\n---\n## A\na\n## B\nb\n"
    path = write(tmp_path, before)
    with pytest.raises(RuntimeError, match=r"^IO error: "):
        call(str(path))
    assert path.read_bytes() == before


@pytest.mark.parametrize("call", ALL_CALLS.values(), ids=ALL_CALLS.keys())
def test_a_missing_file_is_an_io_error(tmp_path, call):
    with pytest.raises(RuntimeError, match=r"^IO error: No such file or directory"):
        call(str(tmp_path / "missing.md"))


# ---- The schema ----

SCHEMA_BODY = "# Tasks\n\nFree text about the table.\n"


def schema_file(tmp_path, frontmatter):
    return write(tmp_path, "---\n" + frontmatter + "---\n" + SCHEMA_BODY, "_vorn.md")


def load(tmp_path):
    return _native.load_schema(str(tmp_path))


def test_update_schema_rename_moves_the_last_field_into_the_old_place(tmp_path):
    path = schema_file(tmp_path, "type: schema\ntable: t\nfrontmatter:\n  a: {type: int}\n  b: {}\n  c: {required: true}\n"
                                 "sections:\n  Notes: {}\n")
    _native.update_schema(str(path), rename_fm_old="a", rename_fm_new="x")
    schema = load(tmp_path)
    assert list(schema["frontmatter"]) == ["c", "b", "x"]
    assert schema["frontmatter"]["x"] == {"type": "int", "required": False}
    assert path.read_text().endswith("---\n" + SCHEMA_BODY)


@pytest.mark.parametrize(
    "edit, fields, sections",
    [
        ({"drop_fm": "a"}, ["c", "b"], ["N", "M", "L"]),
        ({"drop_fm": "c"}, ["a", "b"], ["N", "M", "L"]),
        ({"rename_sec_old": "N", "rename_sec_new": "Z"}, ["a", "b", "c"], ["L", "M", "Z"]),
        ({"drop_sec": "M"}, ["a", "b", "c"], ["N", "L"]),
        ({"merge_sources": ["M", "N"], "merge_into": "Z"}, ["a", "b", "c"], ["L", "Z"]),
        ({"merge_sources": ["L", "N"], "merge_into": "N"}, ["a", "b", "c"], ["M", "N"]),
        ({"drop_fm": "a", "drop_sec": "N", "rename_fm_old": "b", "rename_fm_new": "y"}, ["y", "c"], ["L", "M"]),
    ],
)
def test_update_schema_edits(tmp_path, edit, fields, sections):
    path = schema_file(tmp_path, "type: schema\ntable: t\nfrontmatter: {a: {}, b: {}, c: {}}\n"
                                 "sections: {N: {}, M: {}, L: {}}\n")
    _native.update_schema(str(path), **edit)
    schema = load(tmp_path)
    assert (list(schema["frontmatter"]), list(schema["sections"])) == (fields, sections)


@pytest.mark.parametrize(
    "sources, definition",
    [
        (["Missing", "B", "A"], {"type": "text", "required": True}),
        (["A", "B"], {"type": "markdown", "required": False}),
        (["Missing", "Other"], {"type": "markdown", "required": False}),
    ],
)
def test_merged_section_takes_the_first_source_definition_there_is(tmp_path, sources, definition):
    path = schema_file(tmp_path, "type: schema\ntable: t\nsections:\n  A: {type: markdown}\n  B: {type: text, required: true}\n")
    _native.update_schema(str(path), merge_sources=sources, merge_into="All")
    sections = load(tmp_path)["sections"]
    assert sections["All"] == definition
    assert not set(sources) & set(sections)


def test_update_schema_adds_missing_mappings_and_keeps_every_value(tmp_path):
    path = schema_file(
        tmp_path,
        "# the comment goes\ntype: schema\ntable: 'tasks: 2024'\nprimary_key: slug\n"
        "frontmatter:\n  due: {type: date, enum: ['2024-01-01', 2024, true, ~]}\n  tags:\n    type: string[]\n"
        "    enum:\n    - a b\n    - '#c'\n    - \"d\\te\"\n"
        "rules: {normalize_numbered_headings: true}\nh1: {required: false}\nextra: !custom {x: 0x1F}\n",
    )
    before_schema = load(tmp_path)
    before_frontmatter = _native.parse_file(str(path))["raw_frontmatter"]
    _native.update_schema(str(path), rename_sec_old="A", rename_sec_new="B")
    assert load(tmp_path) == before_schema
    after_frontmatter = _native.parse_file(str(path))["raw_frontmatter"]
    assert list(after_frontmatter) == list(before_frontmatter) + ["sections"]
    assert after_frontmatter == dict(before_frontmatter, sections={})
    assert "comment" not in path.read_text()


@pytest.mark.parametrize(
    "edit",
    [
        {"rename_fm_old": "a"},
        {"rename_fm_new": "x"},
        {"rename_sec_old": "N"},
        {"merge_sources": ["N"]},
        {"merge_into": "Z"},
        {"drop_fm": "missing", "rename_fm_old": "missing", "rename_fm_new": "a"},
        {"rename_fm_old": "a", "rename_fm_new": "a"},
        {},
    ],
)
def test_update_schema_with_nothing_to_change_leaves_the_file_alone(tmp_path, edit):
    before = "---\n# kept\ntype: schema\ntable: t\nfrontmatter: {a: {}}\nsections: {N: {}}\n---\n"
    path = write(tmp_path, before, "_vorn.md")
    _native.update_schema(str(path), **edit)
    assert path.read_text() == before


@pytest.mark.parametrize(
    "edit, message",
    [
        ({"rename_fm_old": "a", "rename_fm_new": "b"}, "Cannot rename field 'a' to 'b' in {}: 'b' is already declared"),
        ({"rename_sec_old": "N", "rename_sec_new": "M"},
         "Cannot rename section 'N' to 'M' in {}: 'M' is already declared"),
        ({"merge_sources": ["N"], "merge_into": "M"},
         "Cannot merge sections into 'M' in {}: 'M' is already declared and is not one of the sources"),
    ],
)
def test_update_schema_refuses_names_already_declared(tmp_path, edit, message):
    path = schema_file(tmp_path, "type: schema\ntable: t\nfrontmatter: {a: {}, b: {}}\nsections: {N: {}, M: {}}\n")
    before = path.read_text()
    with pytest.raises(RuntimeError) as raised:
        _native.update_schema(str(path), **edit)
    assert str(raised.value) == message.format(path)
    assert path.read_text() == before


@pytest.mark.parametrize("frontmatter", ["- a\n- b\n", "just text\n", "a: [unclosed\n", "", "!tagged {a: 1}\n"])
def test_schema_frontmatter_that_is_not_a_mapping_is_refused(tmp_path, frontmatter):
    path = schema_file(tmp_path, frontmatter)
    before = path.read_text()
    with pytest.raises(RuntimeError, match=r"^schema frontmatter is not a YAML mapping$"):
        _native.update_schema(str(path), drop_fm="a")
    assert path.read_text() == before


@pytest.mark.parametrize("text", ["no frontmatter\n", "---\ntype: schema\n", ""])
def test_schema_without_frontmatter_block_is_left_alone(tmp_path, text):
    path = write(tmp_path, text, "_vorn.md")
    assert _native.update_schema(str(path), drop_fm="a") is None
    assert path.read_text() == text


def test_update_schema_keeps_crlf_and_the_body(tmp_path):
    path = write(tmp_path, "---\r\ntype: schema\r\ntable: t\r\nfrontmatter: {a: {}}\r\n---\r\n# T\r\nbody\r\n",
                 "_vorn.md")
    _native.update_schema(str(path), drop_fm="a")
    assert path.read_bytes() == (b"---\r\ntype: schema\r\ntable: t\r\nfrontmatter: {}\r\nsections: {}\r\n---\r\n"
                                 b"# T\r\nbody\r\n")
