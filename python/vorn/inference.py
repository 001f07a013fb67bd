"""A schema for a folder of Markdown documents that has none, read from the
documents themselves, and its text as a `_vorn.md`.

Each frontmatter field gets the narrowest type that every value of it fits,
in the validator's own sense (so an integer fits a float field, and a text
fits a date field only if it is a valid zero-padded date). A field is
required when every document has it. The H2 sections that most documents
have are declared, and those that all have are required. The rules are
relaxed only as far as the documents need: unknown sections are allowed
when some document has a section that is not declared, repeated sections
when some document repeats one.
"""

import dataclasses
import datetime
import os
import re
from typing import Any, Dict, List, Optional, Sequence, Set, Tuple

from . import _native
from .validation import document_names

# Narrowest first: the first type that every value fits is the one chosen.
TYPES = ("bool", "int", "float", "date", "datetime", "string", "string[]", "dict")


@dataclasses.dataclass
class FieldGuess:
    """A frontmatter field: its type, whether every document has it, and
    how many documents hold a value that does not fit the type (when no
    type fits every value, the one that fits most is taken)."""

    name: str
    type: str
    required: bool
    misfits: int = 0


@dataclasses.dataclass
class SectionGuess:
    name: str
    required: bool


@dataclasses.dataclass
class SchemaGuess:
    """What the documents of a folder suggest. `documents` counts those
    read; `unreadable` names those whose frontmatter or file could not be
    read, which took no part."""

    table: str
    documents: int
    unreadable: List[str]
    fields: List[FieldGuess]
    sections: List[SectionGuess]
    h1_required: bool
    reject_unknown_sections: bool
    reject_duplicate_sections: bool


def infer_schema(folder: str, table: Optional[str] = None) -> SchemaGuess:
    """Reads every document of `folder` and guesses its schema. The table is
    named after the folder unless `table` is given."""
    name = table or os.path.basename(os.path.abspath(folder))
    frontmatters: List[Dict[str, Any]] = []
    headings: List[List[str]] = []
    unreadable: List[str] = []
    all_have_h1 = True
    for document in document_names(folder):
        try:
            parsed = _native.parse_file(os.path.join(folder, document))
        except (RuntimeError, ValueError, UnicodeError):
            unreadable.append(document)
            continue
        if parsed["parse_errors"]:
            unreadable.append(document)
            continue
        frontmatters.append(parsed["raw_frontmatter"])
        headings.append([section["normalized_heading"] for section in parsed["sections"]])
        all_have_h1 = all_have_h1 and parsed["h1"] is not None
    sections, unknown_sections, repeated = _guess_sections(headings)
    return SchemaGuess(
        table=name,
        documents=len(frontmatters),
        unreadable=unreadable,
        fields=_guess_fields(frontmatters),
        sections=sections,
        h1_required=all_have_h1 and bool(frontmatters),
        reject_unknown_sections=not unknown_sections,
        reject_duplicate_sections=not repeated,
    )


def _guess_fields(frontmatters: List[Dict[str, Any]]) -> List[FieldGuess]:
    values: Dict[str, List[Any]] = {}
    present: Dict[str, int] = {}
    for frontmatter in frontmatters:
        for key, value in frontmatter.items():
            values.setdefault(key, [])
            present[key] = present.get(key, 0) + 1
            if value is not None:  # null fits every type
                values[key].append(value)
    texts = _TextKinds([value for field in values.values() for value in field if isinstance(value, str)])
    fields = []
    for key, field_values in values.items():
        counts = [sum(1 for value in field_values if _fits(value, kind, texts)) for kind in TYPES]
        best = max(range(len(TYPES)), key=lambda index: (counts[index], -index))
        # With no value, or none that any type takes (a list of numbers),
        # the field is text: the comment below then says how many misfit.
        if counts[best] == 0:
            best = TYPES.index("string")
        fields.append(FieldGuess(key, TYPES[best], present[key] == len(frontmatters), len(field_values) - counts[best]))
    return fields


class _TextKinds:
    """Which texts are dates and which date-times. The native module decides,
    by converting them as it converts any text it is given: its rule is the
    validator's, so a field typed from it validates."""

    def __init__(self, texts: Sequence[str]) -> None:
        distinct = sorted(set(texts))
        self.dates: Set[str] = set()
        self.datetimes: Set[str] = set()
        if not distinct:
            return
        rows, _ = _native.execute_query_rows("SELECT text FROM texts", [{"text": text} for text in distinct])
        for text, row in zip(distinct, rows):
            value = row["text"]
            if isinstance(value, datetime.datetime):
                self.datetimes.add(text)
            elif isinstance(value, datetime.date):
                self.dates.add(text)


def _fits(value: Any, kind: str, texts: _TextKinds) -> bool:
    if kind == "bool":
        return isinstance(value, bool)
    if kind == "int":
        return isinstance(value, int) and not isinstance(value, bool)
    if kind == "float":
        return isinstance(value, (int, float)) and not isinstance(value, bool)
    if kind == "date":
        return isinstance(value, str) and value in texts.dates
    if kind == "datetime":
        return isinstance(value, str) and value in texts.datetimes
    if kind == "string":
        return isinstance(value, str)
    if kind == "string[]":
        return isinstance(value, list) and all(isinstance(item, str) for item in value)
    return isinstance(value, dict)


def _guess_sections(headings: List[List[str]]) -> Tuple[List[SectionGuess], bool, bool]:
    """The sections most documents have; whether any document has another
    one; whether any document repeats one."""
    having: Dict[str, int] = {}
    repeated = False
    for names in headings:
        repeated = repeated or len(set(names)) != len(names)
        for name in dict.fromkeys(names):
            having[name] = having.get(name, 0) + 1
    total = len(headings)
    declared = [SectionGuess(name, count == total) for name, count in having.items() if count * 2 > total]
    return declared, len(declared) != len(having), repeated


_PLAIN_KEY = re.compile(r"[A-Za-z_][A-Za-z0-9_]*\Z")
# Plain words that a YAML reader takes for something other than text.
_NOT_TEXT = {"true", "false", "null", "yes", "no", "on", "off", "y", "n"}


def yaml_text(text: str) -> str:
    """A text as a YAML scalar: plain when it is a simple word, otherwise in
    double quotes with everything YAML cannot hold there escaped."""
    if _PLAIN_KEY.match(text) and text.lower() not in _NOT_TEXT:
        return text
    escaped = []
    for character in text:
        code = ord(character)
        if character in '"\\':
            escaped.append("\\" + character)
        elif character == "\n":
            escaped.append("\\n")
        elif character == "\t":
            escaped.append("\\t")
        elif character.isprintable() and code != 0xFEFF:
            escaped.append(character)
        elif code <= 0xFF:
            escaped.append(f"\\x{code:02x}")
        elif code <= 0xFFFF:
            escaped.append(f"\\u{code:04x}")
        else:
            escaped.append(f"\\U{code:08x}")
    return '"' + "".join(escaped) + '"'


def render_schema(guess: SchemaGuess) -> str:
    """The guess as the text of a `_vorn.md`."""
    lines = ["---", "type: schema", f"table: {yaml_text(guess.table)}"]
    lines.append("frontmatter:" if guess.fields else "frontmatter: {}")
    for field in guess.fields:
        kind = '"string[]"' if field.type == "string[]" else field.type
        entry = f"  {yaml_text(field.name)}: {{type: {kind}{', required: true' if field.required else ''}}}"
        if field.misfits:
            entry += f"  # {_documents(field.misfits)} {'holds' if field.misfits == 1 else 'hold'} another type"
        lines.append(entry)
    lines.append("sections:" if guess.sections else "sections: {}")
    for section in guess.sections:
        lines.append(f"  {yaml_text(section.name)}: {{type: markdown{', required: true' if section.required else ''}}}")
    lines.append(f"h1: {{required: {'true' if guess.h1_required else 'false'}}}")
    lines += [
        "rules:",
        "  reject_unknown_frontmatter: true",
        f"  reject_unknown_sections: {'true' if guess.reject_unknown_sections else 'false'}",
        f"  reject_duplicate_sections: {'true' if guess.reject_duplicate_sections else 'false'}",
        "  normalize_numbered_headings: false",
        "---",
        f"# {guess.table}",
        "",
        f"Schema written by `vorn init` from {_documents(guess.documents)}. Check each field's",
        "type and whether it is required before you rely on it.",
    ]
    return "\n".join(lines) + "\n"


def _documents(count: int) -> str:
    return "1 document" if count == 1 else f"{count} documents"
