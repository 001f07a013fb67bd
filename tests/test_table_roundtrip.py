"""Whatever a table writes reads back as what was given: any row inserted
through KernTable.insert loads with the same values, and text with quotes,
backslashes, line breaks, tabs, control and non-ASCII characters survives
insert, update and load unchanged."""

import datetime
import itertools
import re

import pytest
from hypothesis import HealthCheck, given, settings
from hypothesis import strategies as st

from frontmatter_styles import frontmatter_texts
from vorn import _native

SCHEMA = """---
type: schema
table: things
frontmatter:
  text: {type: string}
  count: {type: int}
  ratio: {type: float}
  flag: {type: bool}
  day: {type: date}
  moment: {type: datetime}
  labels: {type: "string[]"}
  extra: {type: dict}
sections: {}
h1: {required: false}
rules: {reject_unknown_sections: false}
---
"""

# Texts a str converts to as they are: the conversion reads date and
# date-time texts as dates, which are tested as dates.
DATE_LIKE = re.compile(r"^\d{4}-\d{2}-\d{2}")
texts = st.text(
    st.characters(blacklist_categories=("Cs",)) | st.sampled_from(list("\"'\\\n\r\t\x00\x07\x1b\x85\u2028é漢😀:#-[]{}")),
    max_size=40,
).filter(lambda text: not DATE_LIKE.match(text))

days = st.dates(min_value=datetime.date(1, 1, 1), max_value=datetime.date(9999, 12, 31))
moments = st.datetimes(min_value=datetime.datetime(1, 1, 1), max_value=datetime.datetime(9999, 12, 31)).map(
    lambda moment: moment.replace(microsecond=0)
)
# A mapping field holds scalars: a mapping nested in it reads back as its
# diagnostic text, as any mapping outside a mapping field does.
scalars = st.one_of(st.none(), st.booleans(), st.integers(-(2**63), 2**63 - 1), texts)

rows = st.fixed_dictionaries(
    {},
    optional={
        "text": texts,
        "count": st.integers(-(2**63), 2**63 - 1),
        "ratio": st.floats(allow_nan=False, allow_infinity=False),
        "flag": st.booleans(),
        "day": days,
        "moment": moments,
        "labels": st.lists(texts, max_size=4),
        "extra": st.dictionaries(texts, scalars, max_size=3),
    },
)


def as_written(field, value):
    """The Python value a field gives back: a date-time is passed as its ISO
    text and comes back as a datetime."""
    return value.isoformat() if field == "moment" else value


@pytest.fixture(scope="module")
def table(tmp_path_factory):
    folder = tmp_path_factory.mktemp("roundtrip")
    (folder / "_vorn.md").write_text(SCHEMA, encoding="utf-8")
    return _native.KernTable(str(folder))


names = itertools.count()


def loaded_row(table, name):
    rows, findings = table.load(where={"path": name})
    assert findings == []
    (row,) = rows
    return {key: value for key, value in row.items() if key not in ("path", "created", "modified")}


@settings(max_examples=150, deadline=None, suppress_health_check=[HealthCheck.function_scoped_fixture])
@given(fields=rows)
def test_inserted_rows_load_back_with_the_same_values(table, fields):
    name = f"row-{next(names)}.md"
    table.insert({field: as_written(field, value) for field, value in fields.items()}, filename=name)
    assert loaded_row(table, name) == fields


@settings(max_examples=100, deadline=None, suppress_health_check=[HealthCheck.function_scoped_fixture])
@given(first=rows, second=rows)
def test_updates_change_what_they_assign_and_keep_the_rest(table, first, second):
    name = f"row-{next(names)}.md"
    table.insert({field: as_written(field, value) for field, value in first.items()}, filename=name)
    table.update(name, {field: as_written(field, value) for field, value in second.items()})
    assert loaded_row(table, name) == {**first, **second}
    # A statement's assignment of a text keeps it too (a string literal of
    # the query language holds any text but a quote and a backslash, which
    # it does not unescape).
    text = second.get("text", "")
    if "'" not in text and "\\" not in text:
        table.execute_sql(f"UPDATE t SET text = '{text}' WHERE path = '{name}'")
        assert loaded_row(table, name)["text"] == text


# A schema that declares nothing, so that any key of a hand-written
# frontmatter is a field the table may update. A field it does not declare
# is written as a quoted text, so texts are what the test assigns.
OPEN_SCHEMA = """---
type: schema
table: notes
frontmatter: {}
sections: {}
h1: {required: false}
rules: {reject_unknown_sections: false, reject_unknown_frontmatter: false}
---
"""
STAMPS = ("created", "modified")
BODY = b"\n# T\n\n## Notes\nbody\n"


def without_stamps(frontmatter):
    return {key: value for key, value in frontmatter.items() if key not in STAMPS}


@settings(max_examples=300, deadline=None)
@given(yaml_text=frontmatter_texts(), pick=st.integers(0, 20), value=texts)
def test_an_update_of_a_hand_written_document_changes_its_field_alone(tmp_path_factory, yaml_text, pick, value):
    folder = tmp_path_factory.mktemp("hand-written")
    (folder / "_vorn.md").write_text(OPEN_SCHEMA, encoding="utf-8")
    path = folder / "doc.md"
    original = b"---\n" + yaml_text.encode("utf-8") + b"---" + BODY
    path.write_bytes(original)
    before = _native.parse_file(str(path))
    keys = list(before["raw_frontmatter"]) + ["fresh"]
    key = keys[pick % len(keys)]
    try:
        _native.KernTable(str(folder)).update("doc.md", {key: value})
    except RuntimeError as refusal:
        # Refused: only for a frontmatter the reader cannot read or cannot
        # edit entry by entry, and without touching the file.
        assert before["parse_errors"] or "cannot be edited without changing other fields" in str(refusal)
        assert path.read_bytes() == original
        return
    after = _native.parse_file(str(path))
    if not before["parse_errors"]:
        assert after["parse_errors"] == []
        # repr makes NaN equal to NaN, and keeps the order of the entries.
        expected = {**without_stamps(before["raw_frontmatter"]), key: value}
        assert repr(without_stamps(after["raw_frontmatter"])) == repr(expected)
    assert path.read_bytes().endswith(b"---" + BODY)
