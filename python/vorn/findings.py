"""One validation finding, and the line of the document it points at.

The native validator gives a line only for a section it does not know; every
other finding names a field, a heading or nothing. Editors and CI annotate
`file:line: message`, so each finding gets the best line the document
offers: the line of the frontmatter key it is about, the repeated heading,
the first stray line of text, the line a YAML error names, and otherwise
line 1, the start of the document.
"""

import dataclasses
import re
from typing import Any, Dict, List, Optional

from . import _native

_YAML_ERROR_LINE = re.compile(r" at line (\d+) column \d+$")
_DUPLICATE_H1_LINE = re.compile(r"^Duplicate H1 at line (\d+) ")
_FENCE = re.compile(r"^(`{3,}|~{3,})")
_H1 = re.compile(r"^#\s+.+$")
_H2 = re.compile(r"^##\s+.+$")


@dataclasses.dataclass(frozen=True)
class Finding:
    """A problem in one file. `file` is the file's path, starting with the
    folder as it was given; `line` is 1-based (1 when the finding is about
    the whole document); `kind` is the native finding kind, such as
    "missing_field", "unknown_section", "fk_violation" or "view_error";
    `field` names the field or section concerned, when there is one."""

    file: str
    line: int
    kind: str
    message: str
    field: Optional[str] = None

    def __str__(self) -> str:
        return f"{self.file}:{self.line}: {self.message}"

    def to_dict(self) -> Dict[str, Any]:
        return {"file": self.file, "line": self.line, "kind": self.kind, "field": self.field, "message": self.message}


class DocumentLines:
    """The lines of one document, read once, and where things stand in them."""

    def __init__(self, path: str) -> None:
        self.path = path
        try:
            with open(path, encoding="utf-8", errors="replace", newline="") as stream:
                text = stream.read()
        except OSError:
            text = ""
        # The reader skips one leading byte-order mark, which editors hide;
        # kept, it would hide the frontmatter's first line from this search.
        if text.startswith("\ufeff"):
            text = text[1:]
        self.lines = [line[:-1] if line.endswith("\r") else line for line in text.split("\n")]
        self.body_start = self._body_start()
        # Built on first use, once: a document with thousands of findings
        # must not be read through once for each.
        self._key_lines: Optional[Dict[str, int]] = None
        self._headings: Dict[bool, Dict[str, List[int]]] = {}

    def _body_start(self) -> int:
        """Index of the first line after the frontmatter block."""
        if not self.lines or self.lines[0].strip() != "---":
            return 0
        for index in range(1, len(self.lines)):
            if self.lines[index].strip() == "---":
                return index + 1
        return 1

    def key_line(self, key: str) -> Optional[int]:
        """The first line of the frontmatter that starts with the key written
        plain («key:» or «key :») or quoted («"key":», «'key':»)."""
        if self._key_lines is None:
            self._key_lines = {}
            for index in range(1, max(self.body_start - 1, 1)):
                for candidate in _keys_starting(self.lines[index]):
                    self._key_lines.setdefault(candidate, index + 1)
        return self._key_lines.get(key)

    def heading_lines(self, name: str, normalize: bool) -> List[int]:
        """The lines of every H2 heading that names section `name`."""
        if normalize not in self._headings:
            by_name: Dict[str, List[int]] = {}
            try:
                parsed = _native.parse_file(self.path, None, normalize)
            except (RuntimeError, ValueError):
                parsed = {"sections": []}
            for section in parsed["sections"]:
                by_name.setdefault(section["normalized_heading"], []).append(section["line_number"])
            self._headings[normalize] = by_name
        return self._headings[normalize].get(name, [])

    def first_loose_line(self) -> Optional[int]:
        """The first line of text that stands before the first H2 outside any
        fenced block, the H1 excepted: what a "loose body" finding means."""
        fence: Optional[str] = None
        for index in range(self.body_start, len(self.lines)):
            line = self.lines[index]
            opening = _FENCE.match(line)
            if fence is not None:
                if opening and opening.group(1)[0] == fence[0] and len(opening.group(1)) >= len(fence) and line.strip() == opening.group(1):
                    fence = None
                continue
            if opening:
                fence = opening.group(1)
            elif _H2.match(line):
                return None
            elif line.strip() and not _H1.match(line):
                return index + 1
        return None


_MOST_COLONS_IN_A_KEY = 16


def _keys_starting(line: str) -> List[str]:
    """Every key that a line starts with in one of key_line's spellings: the
    text before each «:» and each « :», and, after an opening quote, the text
    before each closing quote that a «:» follows. Only the first colons
    count: a line of many would give keys adding up to its length squared."""
    keys = []
    position = line.find(":")
    for _ in range(_MOST_COLONS_IN_A_KEY):
        if position == -1:
            break
        keys.append(line[:position])
        if position > 0 and line[position - 1] == " ":
            keys.append(line[: position - 1])
        position = line.find(":", position + 1)
    if line[:1] in ("'", '"'):
        closing = line.find(line[0] + ":", 1)
        for _ in range(_MOST_COLONS_IN_A_KEY):
            if closing == -1:
                break
            keys.append(line[1:closing])
            closing = line.find(line[0] + ":", closing + 1)
    return keys


def locate(finding: Dict[str, Any], document: DocumentLines, normalize: bool) -> int:
    """The line a native finding dict points at in its document."""
    if finding.get("line_number"):
        return int(finding["line_number"])
    kind = finding["error_type"]
    message: str = finding["message"]
    field: Optional[str] = finding.get("field")
    found: Optional[int] = None
    if kind == "parse_error":
        match = _YAML_ERROR_LINE.search(message) or _DUPLICATE_H1_LINE.search(message)
        found = int(match.group(1)) if match else None
    elif kind in ("type_mismatch", "enum_violation", "unknown_field", "fk_violation") and field:
        found = document.key_line(field)
    elif kind == "duplicate_section" and field:
        headings = document.heading_lines(field, normalize)
        found = headings[1] if len(headings) > 1 else None
    elif kind == "loose_body":
        found = document.first_loose_line()
    return found or 1
