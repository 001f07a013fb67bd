"""Schemas read from documents (what `vorn init` writes): the type each set
of values gets, required fields, declared sections, relaxed rules, names
that need quoting, and folders shaped like real documentation under which
most documents must validate."""

import os
from pathlib import Path

import pytest

import vorn
from vorn import _native
from vorn.inference import infer_schema, render_schema, yaml_text

CORPUS = Path("/work/shared/corpus/real-small")


def folder_of(make_table, values, name="notes"):
    """A folder with one document per value of the field `f` (a YAML text),
    each with an H1."""
    files = {f"d{index:02d}.md": f"---\nf: {value}\n---\n# D{index}\n" for index, value in enumerate(values)}
    return str(make_table(files, name))


@pytest.mark.parametrize(
    "values, kind, misfits",
    [
        (["true", "false"], "bool", 0),
        (["1", "-7", "12345678901234567890"], "float", 0),  # too big for an int, so read as a float
        (["1", "2"], "int", 0),
        (["1", "2.5"], "float", 0),
        (["2024-03-07", '"2024-12-31"'], "date", 0),
        (["2024-03-07", "2024-02-30"], "string", 0),  # no such day: text, not a date
        (["2024-3-7"], "string", 0),
        (["2024-03-07T10:30:00", "2024-03-07T10:30:00.250"], "datetime", 0),
        (["2024-03-07", "2024-03-07T10:30:00"], "string", 0),
        (["hello", "'42'"], "string", 0),
        (["[a, b]", "[]"], "string[]", 0),
        (["{a: 1}", "{}"], "dict", 0),
        (["null", "~", "7"], "int", 0),  # null fits any type
        (["null"], "string", 0),
        (["x", "y", "[a]"], "string", 1),  # nothing fits all: the type most values fit
        (["[a, 1]", "[b]", "[c]"], "string[]", 1),
        (["1", "x"], "int", 1),
        (["[1, 2]", "[3]"], "string", 2),  # nothing fits any value: text, with every value counted
    ],
)
def test_each_field_gets_the_narrowest_type_its_values_fit(make_table, values, kind, misfits):
    [field] = infer_schema(folder_of(make_table, values)).fields
    assert (field.name, field.type, field.misfits) == ("f", kind, misfits)


def test_an_inferred_type_is_one_the_validator_accepts(make_table):
    # Whatever values there are, the documents whose values fit the chosen
    # type validate: the validator and the inference agree on every text.
    values = ["2024-03-07", "0999-01-01", "2024-01-05T10:00:00.5", "2024-01-05 10:00:00", "10000-01-01", "+2024-01-05"]
    for value in values:
        folder = folder_of(make_table, [value, value], name=f"one-{values.index(value)}")
        with open(os.path.join(folder, "_vorn.md"), "w", encoding="utf-8") as stream:
            stream.write(render_schema(infer_schema(folder)))
        assert vorn.Table(folder).validate() == [], value


def test_required_fields_sections_h1_and_rules(make_table):
    folder = str(
        make_table(
            {
                "a.md": "---\ntitle: A\nowner: x\n---\n# A\n\n## Goal\n1\n\n## Notes\n2\n",
                "b.md": "---\ntitle: B\n---\n# B\n\n## Goal\n1\n\n## Notes\n2\n\n## Notes\n3\n",
                "c.md": "---\ntitle: C\nowner:\n---\n\n## Goal\n1\n\n## Odd\n2\n",
            }
        )
    )
    guess = infer_schema(folder, "plans")
    assert [(field.name, field.required) for field in guess.fields] == [("title", True), ("owner", False)]
    assert [(section.name, section.required) for section in guess.sections] == [("Goal", True), ("Notes", False)]
    assert (guess.table, guess.documents, guess.h1_required) == ("plans", 3, False)
    assert not guess.reject_unknown_sections and not guess.reject_duplicate_sections


def test_an_unreadable_document_takes_no_part(make_table):
    folder = str(make_table({"a.md": "---\nn: 1\n---\n# A\n", "b.md": "---\nn: [\n---\n", "c.md": b"---\nn: \xff\n---\n"}))
    guess = infer_schema(folder)
    assert (guess.documents, guess.unreadable) == (1, ["b.md", "c.md"])
    assert [(field.name, field.type, field.required) for field in guess.fields] == [("n", "int", True)]
    assert guess.h1_required and guess.reject_unknown_sections and guess.reject_duplicate_sections


@pytest.mark.parametrize(
    "name",
    ["plain_name", "ms.date", "online version", "no-loc", "true", "Null", "123", 'say "hi"', "back\\slash", "tab\there", "\ufeffbom", "é", "#hash", ": colon"],
)
def test_a_name_reads_back_from_the_schema_as_written(make_table, name):
    schema = f"---\ntype: schema\ntable: {yaml_text(name)}\nfrontmatter:\n  {yaml_text(name)}: {{type: int}}\n---\n"
    loaded = _native.load_schema(str(make_table({"_vorn.md": schema})))
    assert loaded["table"] == name
    assert list(loaded["frontmatter"]) == [name]


# A folder shaped like real documentation: reference pages with a fixed set
# of sections, topic pages with another, keys with spaces, dots and hyphens,
# dates written as text, a value of another type, a list holding a mapping,
# YAML that does not parse, a byte-order mark, CRLF line ends, headings
# inside fences, a "---" line in the body and a snippet without an H1.
CMDLET_SECTIONS = "## SYNOPSIS\nDoes a thing.\n\n## SYNTAX\n\n```\nGet-Thing [-Name <string>]\n# not a title\n## not a section\n```\n\n## DESCRIPTION\nLong text.\n\n## RELATED LINKS\n"


def cmdlet(name, extra=""):
    return (
        f"---\nexternal help file: Things.dll-Help.xml\nLocale: en-US\nModule Name: Things\nms.date: 01/18/2026\n"
        f"online version: https://example.org/{name.lower()}\nschema: 2.0.0\ntitle: {name}\n{extra}---\n\n# {name}\n\n{CMDLET_SECTIONS}"
    )


def topic(name, extra=""):
    return (
        f"---\ndescription: About {name}.\nLocale: en-US\nms.date: 3/7/2025\ntitle: about_{name}\n{extra}---\n"
        f"# about_{name}\n\n## Short description\nShort.\n\n## Long description\nLong.\n\n---\nOutput\n---\n\n## See also\n"
    )


SAMPLE = {
    "Get-Thing.md": cmdlet("Get-Thing", "aliases:\n  - gt\n"),
    "Set-Thing.md": cmdlet("Set-Thing"),
    "Remove-Thing.md": cmdlet("Remove-Thing", "no-loc: [Remove]\n"),
    "New-Thing.md": cmdlet("New-Thing").replace("\n", "\r\n"),
    "Test-Thing.md": cmdlet("Test-Thing", "aliases: [tt, check]\n"),
    "Where-Thing.md": cmdlet("Where-Thing", "aliases:\n- ?\n- where\n"),
    "ForEach-Thing.md": cmdlet("ForEach-Thing", "aliases:\n  - %\n  - foreach\n"),
    "Write-Thing.md": "\ufeff" + cmdlet("Write-Thing", "PlatyPS schema version: 2024-05-01\n"),
    "Find-Thing.md": cmdlet("Find-Thing"),
    "Get-Item.md": cmdlet("Get-Item"),
    "about_Things.md": topic("Things", "Help Version: 6.0\n"),
    "about_Lists.md": topic("Lists", "Help Version: 5.2.0.0\n"),
    "about_Maps.md": topic("Maps", "Help Version: 7.0.1\n"),
    "snippet.md": "---\nms.date: 05/01/2024\n---\n\n## Note\nA shared snippet.\n",
}


def test_init_on_documentation_leaves_most_documents_valid(make_table):
    folder = str(make_table(SAMPLE, "reference"))
    guess = infer_schema(folder)
    types = {field.name: field.type for field in guess.fields}
    assert types["ms.date"] == "string" and types["aliases"] == "string[]" and types["Help Version"] == "string"
    assert [section.name for section in guess.sections] == ["SYNOPSIS", "SYNTAX", "DESCRIPTION", "RELATED LINKS"]
    with open(os.path.join(folder, "_vorn.md"), "w", encoding="utf-8") as stream:
        stream.write(render_schema(guess))
    invalid = {os.path.basename(finding.file): finding.kind for finding in vorn.Table(folder).validate()}
    assert invalid == {
        "ForEach-Thing.md": "parse_error",  # "- %" is not YAML
        "Where-Thing.md": "type_mismatch",  # "- ?" makes a mapping inside the list
        "about_Things.md": "type_mismatch",  # 6.0 is a number where the others are text
    }


@pytest.mark.skipif(not CORPUS.is_dir(), reason="the real documentation corpus is not on this machine")
def test_init_on_the_real_corpus_leaves_most_documents_valid(tmp_path):
    folder = tmp_path / "corpus"
    folder.mkdir()
    for document in CORPUS.glob("*.md"):
        if document.name != "_vorn.md":
            (folder / document.name).write_bytes(document.read_bytes())
    guess = infer_schema(str(folder))
    (folder / "_vorn.md").write_text(render_schema(guess), encoding="utf-8")
    invalid = {finding.file for finding in vorn.Table(folder).validate()}
    total = len(list(folder.glob("*.md"))) - 1
    assert len(invalid) < total * 0.3
