"""Reading a table's `_vorn.md`: defaults, the Python form and every failure."""

import pytest

from vorn import _native

DEFAULT_RULES = {
    "reject_unknown_frontmatter": True,
    "reject_unknown_sections": True,
    "reject_duplicate_sections": True,
    "normalize_numbered_headings": False,
}


def schema_text(body):
    return "---\n" + body + "---\n# Docs are ignored\n\n## Anything\ntext\n"


def load(make_table, body):
    return _native.load_schema(str(make_table({"_vorn.md": schema_text(body)})))


def test_minimal_schema_gets_every_default(make_table):
    assert load(make_table, "type: schema\ntable: tasks\n") == {
        "table": "tasks",
        "primary_key": "path",
        "h1_required": True,
        "frontmatter": {},
        "sections": {},
        "rules": DEFAULT_RULES,
    }


def test_full_schema_keeps_file_order_and_key_order(make_table):
    schema = load(
        make_table,
        "type: schema\n"
        "table: tasks\n"
        "primary_key: slug\n"
        "frontmatter:\n"
        "  zeta: {required: true}\n"
        "  alpha: {type: 'string[]', enum: [a, 1, true, ~]}\n"
        "  when: {type: datetime, required: 'yes'}\n"
        "  meta: {type: dict, required: 1}\n"
        "sections:\n"
        "  Notes: {required: true}\n"
        "  Code: {type: python}\n"
        "  Other: {type: 5}\n"
        "h1: {required: false}\n"
        "rules: {reject_unknown_sections: false, normalize_numbered_headings: true, reject_duplicate_sections: 'no'}\n",
    )
    assert list(schema) == ["table", "primary_key", "h1_required", "frontmatter", "sections", "rules"]
    assert schema["primary_key"] == "slug"
    assert schema["h1_required"] is False
    assert list(schema["frontmatter"]) == ["zeta", "alpha", "when", "meta"]
    fields = schema["frontmatter"]
    assert fields["zeta"] == {"type": "string", "required": True}
    assert fields["when"] == {"type": "datetime", "required": False}  # a quoted 'yes' is not a boolean
    assert fields["meta"] == {"type": "dict", "required": False}
    enum = fields["alpha"]["enum"]
    assert list(fields["alpha"]) == ["type", "required", "enum"]
    assert enum[0] == "a"
    # Non-text items are kept in a rendering no frontmatter text can equal.
    assert all(item not in ("1", "true", "True", "", "None", "null") for item in enum[1:])
    assert len(set(enum)) == 4
    assert schema["sections"] == {
        "Notes": {"type": "markdown", "required": True},
        "Code": {"type": "python", "required": False},
        "Other": {"type": "markdown", "required": False},
    }
    assert schema["rules"] == {**DEFAULT_RULES, "reject_unknown_sections": False, "normalize_numbered_headings": True}


@pytest.mark.parametrize(
    "extra, h1_required",
    [
        ("h1: false\n", True),
        ("h1: {required: false}\n", False),
        ("h1: {required: 'false'}\n", True),
        ("h1: {}\n", True),
        ("h1: [required]\n", True),
    ],
)
def test_h1_requirement(make_table, extra, h1_required):
    assert load(make_table, "type: schema\ntable: t\n" + extra)["h1_required"] is h1_required


@pytest.mark.parametrize(
    "extra",
    ["rules: false\n", "rules: [reject_unknown_frontmatter]\n", "rules: {reject_unknown_frontmatter: 0}\n",
     "primary_key: 5\nfrontmatter: ~\nsections: ~\n", "frontmatter: {a: {enum: open}}\n"],
)
def test_odd_values_leave_defaults(make_table, extra):
    schema = load(make_table, "type: schema\ntable: t\n" + extra)
    assert schema["rules"] == DEFAULT_RULES
    assert schema["primary_key"] == "path"
    assert all("enum" not in field for field in schema["frontmatter"].values())


def test_tags_are_removed_before_values_are_read(make_table):
    schema = load(make_table, "type: !x schema\ntable: !x tasks\nfrontmatter: !x {a: !x {type: !x int, required: !!bool true}}\n")
    assert schema["table"] == "tasks"
    assert schema["frontmatter"] == {"a": {"type": "int", "required": True}}


def test_a_section_named_by_a_number_is_the_heading_written_so(make_table):
    """"## 2024" is a heading's text; the number 2024 in YAML is the same name."""
    folder = make_table(
        {
            "_vorn.md": schema_text("type: schema\ntable: t\nh1: {required: false}\nsections: {2024: {required: true}, 1.50: {}}\n"),
            "a.md": "---\n---\n## 2024\nText.\n\n## 1.50\nMore.\n",
            "b.md": "---\n---\n## 1.50\nMore.\n",
        }
    )
    assert list(_native.load_schema(str(folder))["sections"]) == ["2024", "1.50"]
    _, rows, errors = _native.load_table(str(folder))
    assert [(row["path"], row["2024"]) for row in rows] == [("a.md", "Text.")]
    assert len(errors) == 1 and "b.md" in errors[0] and "2024" in errors[0]


VALID_TYPES = "string, int, float, bool, date, datetime, string[], dict"


@pytest.mark.parametrize(
    "body, message",
    [
        # An empty frontmatter block is an empty mapping, which lacks the type.
        ("", "{path}: frontmatter must have 'type: schema'"),
        ("type: database\nname: db\n", "{path}: frontmatter must have 'type: schema'"),
        ("table: t\n", "{path}: frontmatter must have 'type: schema'"),
        ("type: schema\n", "{path}: frontmatter must have 'table' as a string"),
        ("type: schema\ntable: 5\n", "{path}: frontmatter must have 'table' as a string"),
        # The first problem in the fixed order wins.
        ("type: other\ntable: 5\nfrontmatter: 1\n", "{path}: frontmatter must have 'type: schema'"),
        ("type: schema\ntable: t\nfrontmatter: [a]\n", "{path}: 'frontmatter' must be a mapping"),
        ("type: schema\ntable: t\nfrontmatter: {}\nsections: text\n", "{path}: 'sections' must be a mapping"),
        ("type: schema\ntable: t\nfrontmatter: {a: 5}\n", "_vorn.md: frontmatter.a must be a mapping"),
        ("type: schema\ntable: t\nfrontmatter: {a: {type: text}}\n",
         "_vorn.md: frontmatter.a has invalid type 'text'. Valid types: " + VALID_TYPES),
        ("type: schema\ntable: t\nfrontmatter: {a: {type: String}}\n",
         "_vorn.md: frontmatter.a has invalid type 'String'. Valid types: " + VALID_TYPES),
        ("type: schema\ntable: t\nsections: {Notes: ~}\n", "_vorn.md: sections.Notes must be a mapping"),
    ],
)
def test_invalid_schemas(make_table, body, message):
    folder = make_table({"_vorn.md": schema_text(body)})
    with pytest.raises(ValueError) as raised:
        _native.load_schema(str(folder))
    assert str(raised.value) == "Schema invalid: " + message.format(path=folder / "_vorn.md")


@pytest.mark.parametrize(
    "text, message",
    [
        ("# Title only\n", "Cannot parse _vorn.md: No frontmatter found (file must start with '---')"),
        ("---\ntype: [schema\n---\n", "Cannot parse _vorn.md: Malformed YAML in frontmatter: "),
        ("---\ntype: schema\n", "Cannot parse _vorn.md: Unclosed frontmatter (no closing '---')"),
        ("---\n- a\n---\n", "Cannot parse _vorn.md: Frontmatter is not a mapping (got list)"),
    ],
)
def test_schema_file_with_parse_errors(make_table, text, message):
    folder = make_table({"_vorn.md": text})
    with pytest.raises(ValueError) as raised:
        _native.load_schema(str(folder))
    assert str(raised.value).startswith("Schema invalid: " + message)


def test_missing_and_unreadable_schema(make_table, tmp_path):
    folder = make_table({})
    with pytest.raises(FileNotFoundError) as raised:
        _native.load_schema(str(folder))
    assert str(raised.value) == f"Schema not found: No _vorn.md in {folder}"
    with pytest.raises(FileNotFoundError):
        _native.load_schema(str(tmp_path / "absent"))

    folder = make_table({"_vorn.md": b"---\ntype: schema\ntable: \xff\n---\n"}, name="bad")
    with pytest.raises(RuntimeError) as raised:
        _native.load_schema(str(folder))
    assert str(raised.value) == "Parse error: Cannot read _vorn.md: file is not valid UTF-8"
