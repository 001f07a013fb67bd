"""Validating one document against its schema: every finding kind, message,
order and the Python form of findings."""

import pathlib

import pytest

from vorn import _native

OPEN_RULES = "rules: {reject_unknown_frontmatter: false, reject_unknown_sections: false}\n"


def schema(fields="", sections="", extra=""):
    text = "---\ntype: schema\ntable: t\n"
    if fields:
        text += "frontmatter:\n" + fields
    if sections:
        text += "sections:\n" + sections
    return text + extra + "---\n"


def findings(make_table, schema_text, document, name="doc.md"):
    folder = make_table({"_vorn.md": schema_text, name: document})
    return _native.validate_file({"path": name}, str(folder))


def messages(make_table, schema_text, document):
    return [finding["message"] for finding in findings(make_table, schema_text, document)]


def doc(frontmatter, body="# Title\n"):
    return "---\n" + frontmatter + "---\n" + body


@pytest.mark.parametrize(
    "field_type, value, message",
    [
        ("string", "'5'", None),
        ("string", "5", "Field 'f' expected string, got int"),
        ("string", "1.5", "Field 'f' expected string, got float"),
        ("string", "true", "Field 'f' expected string, got bool"),
        ("string", "[a]", "Field 'f' expected string, got list"),
        ("string", "{a: 1}", "Field 'f' expected string, got mapping"),
        ("string", "!custom [a]", "Field 'f' expected string, got unknown"),
        ("string", "!custom text", None),
        ("string", "~", None),
        ("int", "18446744073709551615", None),
        ("int", "-3", None),
        ("int", "3.0", "Field 'f' expected int, got float"),
        ("int", "true", "Field 'f' expected int, got bool"),
        ("int", "'3'", "Field 'f' expected int, got str"),
        ("float", "3", None),
        ("float", ".inf", None),
        ("float", "false", "Field 'f' expected float, got bool"),
        ("float", "x", "Field 'f' expected float, got str"),
        ("bool", "true", None),
        ("bool", "1", "Field 'f' expected bool, got int"),
        ("bool", "'true'", "Field 'f' expected bool, got str"),
        ("date", "2024-02-29", None),
        ("date", "2024-02-30", "Field 'f' expected date (YYYY-MM-DD), got string '2024-02-30'"),
        ("date", "2024-2-3", "Field 'f' expected date (YYYY-MM-DD), got string '2024-2-3'"),
        ("date", "20240229", "Field 'f' expected date, got int"),
        ("datetime", "2024-01-05T10:00:00", None),
        ("datetime", "2024-01-05T10:00:00.123456", None),
        ("datetime", "2024-01-05", "Field 'f' expected datetime (ISO 8601), got string '2024-01-05'"),
        ("datetime", "2024-01-05T10:00:00Z", "Field 'f' expected datetime (ISO 8601), got string '2024-01-05T10:00:00Z'"),
        ("datetime", "[]", "Field 'f' expected datetime, got list"),
        ("string[]", "[]", None),
        ("string[]", "[a, !x b]", None),
        ("string[]", "[a, 2]", "Field 'f[1]' expected string, got int"),
        ("string[]", "[a, [b], 3]", "Field 'f[1]' expected string, got list"),
        ("string[]", "[~]", "Field 'f[0]' expected string, got null"),
        ("string[]", "a", "Field 'f' expected string[], got str"),
        ("dict", "{a: 1}", None),
        ("dict", "a", "Field 'f' expected dict (mapping), got str"),
        ("dict", "[a]", "Field 'f' expected dict (mapping), got list"),
    ],
)
def test_type_checks(make_table, field_type, value, message):
    found = findings(make_table, schema(f"  f: {{type: '{field_type}'}}\n"), doc(f"f: {value}\n"))
    if message is None:
        assert found == []
    else:
        assert found == [
            {"file_path": "doc.md", "error_type": "type_mismatch", "message": message, "field": "f", "line_number": None}
        ]


def test_every_kind_in_order(make_table):
    schema_text = schema(
        "  title: {required: true}\n"
        "  count: {type: int, enum: ['1', '2']}\n"
        "  status: {enum: [open]}\n",
        "  Summary: {required: true}\n  Notes: {}\n",
    )
    document = (
        "---\n"
        "zzz: 1\n"
        "count: 3.5\n"
        "modified: yesterday\n"
        "status: closed\n"
        "created: 2024-01-05\n"
        "aaa: 2\n"
        "---\n"
        "stray text\n"
        "## Notes\n"
        "## Extra\n"
        "## Notes\n"
    )
    assert [(f["error_type"], f["message"], f["field"], f["line_number"])
            for f in findings(make_table, schema_text, document)] == [
        ("missing_field", "Missing required frontmatter field 'title'", "title", None),
        ("type_mismatch", "Field 'count' expected int, got float", "count", None),
        ("enum_violation", "Field 'count' value '3.5' not in allowed values: [\"1\", \"2\"]", "count", None),
        ("enum_violation", "Field 'status' value 'closed' not in allowed values: [\"open\"]", "status", None),
        ("type_mismatch", "Field 'created' expected datetime (ISO 8601), got string '2024-01-05'", "created", None),
        ("type_mismatch", "Field 'modified' expected datetime (ISO 8601), got string 'yesterday'", "modified", None),
        ("unknown_field", "Unknown frontmatter field 'zzz' (not in schema)", "zzz", None),
        ("unknown_field", "Unknown frontmatter field 'aaa' (not in schema)", "aaa", None),
        ("missing_h1", "Missing required H1 heading", None, None),
        ("duplicate_section", "Duplicate section 'Notes' (appears 2 times)", "Notes", None),
        ("missing_section", "Missing required section 'Summary'", "Summary", None),
        ("unknown_section", "Unknown section 'Extra' (not in schema)", "Extra", 11),
        ("loose_body", "Body content not under an H2 section is not allowed; wrap in ## heading", None, None),
    ]


def test_valid_document_has_no_findings(make_table):
    schema_text = schema("  title: {required: true}\n  created: {type: datetime}\n", "  Notes: {required: true}\n")
    document = doc("title: x\ncreated: 2024-01-05T10:00:00\nmodified: 2024-01-06T00:00:00\n", "# T\n\n## Notes\nbody\n")
    assert findings(make_table, schema_text, document) == []


def test_parse_errors_are_reported_alone(make_table):
    schema_text = schema("  title: {required: true}\n", "  Notes: {required: true}\n")
    found = findings(make_table, schema_text, "---\ntitle: [unclosed\n---\n## Other\n")
    assert len(found) == 1
    assert found[0]["error_type"] == "parse_error"
    assert found[0]["message"].startswith("Malformed YAML in frontmatter: ")
    assert (found[0]["field"], found[0]["line_number"]) == (None, None)
    assert [f["message"] for f in findings(make_table, schema_text, "# No frontmatter\n\n# Second\n")] == [
        "No frontmatter found (file must start with '---')",
        "Duplicate H1 at line 3 (first was at line 1)",
    ]


def test_empty_value_satisfies_required_type_and_enum(make_table):
    schema_text = schema("  status: {type: int, required: true, enum: [a]}\n")
    assert messages(make_table, schema_text, doc("status:\n")) == []


def test_declared_date_created_still_gets_the_timestamp_check(make_table):
    schema_text = schema("  created: {type: date}\n")
    assert messages(make_table, schema_text, doc("created: 2024-01-05\n")) == [
        "Field 'created' expected datetime (ISO 8601), got string '2024-01-05'"
    ]


def test_undeclared_timestamps_are_not_unknown(make_table):
    assert messages(make_table, schema(), doc("created: 2024-01-05T00:00:00\nmodified: 2024-01-05T00:00:00\nnotes: x\n")) == [
        "Unknown frontmatter field 'notes' (not in schema)"
    ]


@pytest.mark.parametrize(
    "value, text",
    [("true", "true"), ("0x1F", "31"), ("1.50", "1.5"), ("18446744073709551615", "18446744073709551615"),
     ("'quoted'", "quoted")],
)
def test_enum_compares_the_value_text(make_table, value, text):
    schema_text = schema("  f: {type: string, enum: [other]}\n")
    assert messages(make_table, schema_text, doc(f"f: {value}\n"))[-1] == (
        f"Field 'f' value '{text}' not in allowed values: [\"other\"]"
    )


def test_enum_numbers_never_equal_frontmatter_numbers(make_table):
    schema_text = schema("  f: {type: int, enum: [1, 2]}\n")
    found = messages(make_table, schema_text, doc("f: 1\n"))
    assert len(found) == 1 and found[0].startswith("Field 'f' value '1' not in allowed values: [")
    assert messages(make_table, schema("  f: {type: int, enum: ['1']}\n"), doc("f: 1\n")) == []


def test_enum_message_escapes_values(make_table):
    schema_text = schema(
        '  f: {enum: ["a\\"b", "back\\\\slash", "tab\\t", "nl\\n", "cr\\r", "bell\\a", "nbsp\\u00a0", "é €"]}\n'
    )
    assert messages(make_table, schema_text, doc("f: x\n")) == [
        "Field 'f' value 'x' not in allowed values: "
        '["a\\"b", "back\\\\slash", "tab\\t", "nl\\n", "cr\\r", "bell\\u{7}", "nbsp\\u{a0}", "é €"]'
    ]


def test_rules_switch_checks_off_but_not_loose_body(make_table):
    schema_text = schema(
        extra="h1: {required: false}\n"
        "rules: {reject_unknown_frontmatter: false, reject_unknown_sections: false, reject_duplicate_sections: false}\n"
    )
    assert messages(make_table, schema_text, doc("x: 1\n", "text\n## A\n## A\n")) == [
        "Body content not under an H2 section is not allowed; wrap in ## heading"
    ]


def test_duplicate_and_unknown_sections_use_normalized_headings(make_table):
    schema_text = schema(sections="  Goals: {required: true}\n", extra="rules: {normalize_numbered_headings: true}\n")
    assert messages(make_table, schema_text, doc("", "# T\n## 1. Goals\n## 2. Goals\n## 3. Plan\n")) == [
        "Duplicate section 'Goals' (appears 2 times)",
        "Unknown section 'Plan' (not in schema)",
    ]


@pytest.mark.parametrize(
    "headings, expected",
    [
        (["A", "B", "C"], []),
        (["B", "A", "B", "C", "A", "B", "D"],
         ["Duplicate section 'B' (appears 3 times)", "Duplicate section 'A' (appears 2 times)"]),
        (["Ü", "Ü ", "ü", "Ü"], ["Duplicate section 'Ü' (appears 3 times)"]),
        ([f"H{index % 50}" for index in range(200)],
         [f"Duplicate section 'H{index}' (appears 4 times)" for index in range(50)]),
    ],
)
def test_duplicate_sections_are_counted_and_reported_in_order_of_first_appearance(make_table, headings, expected):
    schema_text = schema(extra="rules: {reject_unknown_sections: false}\n")
    body = "# T\n" + "".join(f"## {heading}\ntext\n" for heading in headings)
    assert messages(make_table, schema_text, doc("", body)) == expected


def test_document_is_read_from_disk_not_from_the_dict(make_table):
    folder = make_table({"_vorn.md": schema("  title: {required: true}\n"), "sub/doc.md": doc("")})
    parsed = _native.parse_file(str(folder / "sub/doc.md"), str(folder))
    assert parsed["path"] == "sub/doc.md"
    parsed["raw_frontmatter"] = {"title": "edited in Python"}
    assert [f["message"] for f in _native.validate_file(parsed, str(folder))] == [
        "Missing required frontmatter field 'title'"
    ]


def test_validate_file_argument_and_core_errors(make_table):
    folder = make_table({"_vorn.md": schema(), "doc.md": doc("")})
    with pytest.raises(TypeError, match="argument 'parsed_dict' must be dict, not list"):
        _native.validate_file([], str(folder))
    with pytest.raises(TypeError, match="must be str, not PosixPath"):
        _native.validate_file({"path": pathlib.Path("doc.md")}, str(folder))
    with pytest.raises(TypeError, match="argument 'schema_folder' must be str, not PosixPath"):
        _native.validate_file({"path": "doc.md"}, folder)
    with pytest.raises(KeyError):
        _native.validate_file({}, str(folder))
    with pytest.raises(RuntimeError, match="^Parse error: Cannot read missing.md: "):
        _native.validate_file({"path": "missing.md"}, str(folder))
    with pytest.raises(FileNotFoundError, match="^Schema not found: No _vorn.md in "):
        _native.validate_file({"path": "doc.md"}, str(folder / "sub"))
    assert _native.validate_file.__text_signature__ == "(parsed_dict, schema_folder)"
    assert _native.validate_file.__doc__ is None
