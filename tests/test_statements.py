"""Statement text read without the parser: where the native parser's tokens
start (checked against the token each of its messages names) and where the
shell cuts a typed statement."""

import re

import pytest

from vorn import _native
from vorn.statements import StatementSplitter, line_and_column, split_statements, token_offset

# Each fails with a message naming a token and its index.
MALFORMED = [
    "SELECT a FROM t extra junk",
    "SELECT *, a FROM t",
    "SELECT a FROM t ORDER BY a WHERE b = 1",
    "SELECT a FROM t LIMIT -1",
    "SELECT   `odd name` ,   'it\\'s' AS s FROM t  t2  WHERE x = 1 y",
    "SELECT a FROM t WHERE d = 2024-03-07T10:30:00Z AND e = 2 2",
    "SELECT price-1 FROM t WHERE a <= 10.5 ) ",
    "SELECT a FROM t; extra junk",
    "SELECT \"quoted\" FROM t \u00e9t\u00e9 x",
    "SELECT a\n  FROM t\n  WHERE b = 1\n  LIMIT 3 4",
    "SELECT a FROM t WHERE b IN (1, 2) ) extra",
    "INSERT INTO t (a) VALUES (1) more",
    "DELETE FROM t WHERE a = 1 CASCADE now",
    # Names of other scripts, with combining marks, connector punctuation and
    # joiners inside; characters no token starts with (a sign, ½) between.
    "SELECT gr\u00f6\u00dfe FROM t WHERE na\u0308me = 1 \u00bd x\u203fy \u0e01\u0e34\u0e19 a\u200db junk",
    "SELECT \u6771\u4eac, \u0915\u093f FROM t \u2265 2 extra",
]


@pytest.mark.parametrize("statement", MALFORMED)
def test_a_token_index_from_the_parser_points_at_the_token_it_names(statement):
    with pytest.raises(RuntimeError) as raised:
        _native.parse_query(statement)
    named = re.search(r"'(.*)' at position (\d+)$", str(raised.value))
    assert named, str(raised.value)
    offset = token_offset(statement, int(named.group(2)))
    assert offset is not None and statement[offset:].startswith(named.group(1))


def test_line_and_column_count_from_one():
    text = "SELECT a\n  FROM t"
    assert line_and_column(text, 0) == (1, 1)
    assert line_and_column(text, text.index("FROM")) == (2, 3)
    assert token_offset(text, 99) is None


@pytest.mark.parametrize(
    "text, finished, rest",
    [
        ("SELECT 1 FROM t", [], "SELECT 1 FROM t"),
        ("SELECT 1 FROM t;", ["SELECT 1 FROM t"], ""),
        ("SELECT a FROM t; SELECT b\n FROM u;\nSELECT", ["SELECT a FROM t", "SELECT b\n FROM u"], "\nSELECT"),
        ("SELECT a FROM t WHERE s = 'x;y';", ["SELECT a FROM t WHERE s = 'x;y'"], ""),
        ("SELECT a FROM t WHERE s = 'it\\';s", [], "SELECT a FROM t WHERE s = 'it\\';s"),
        ("SELECT `a;b` FROM t;", ["SELECT `a;b` FROM t"], ""),
        ("SELECT a FROM t WHERE s = 'open\nstill open;", [], "SELECT a FROM t WHERE s = 'open\nstill open;"),
        (";;  ;", [], ""),
    ],
)
def test_statements_end_at_a_semicolon_outside_quotes(text, finished, rest):
    assert split_statements(text) == (finished, rest)
    # Fed a character at a time, as a shell feeds lines, the cuts are the same.
    splitter = StatementSplitter()
    assert [statement for character in text for statement in splitter.feed(character)] == finished
    assert splitter.pending == rest
