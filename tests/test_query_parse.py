"""parse_query: statements as Python objects, every parse error with its
message and token position, grouping, and the nesting limits."""

import pytest

from vorn import _native
from vorn._native import OrderSpec, parse_query


def parse_error(sql):
    with pytest.raises(RuntimeError) as raised:
        parse_query(sql)
    assert type(raised.value) is RuntimeError
    text = str(raised.value)
    assert text.startswith("Query parse error: ")
    return text[len("Query parse error: "):]


# ---- Error messages ------------------------------------------------------------

@pytest.mark.parametrize(
    "sql, message",
    [
        ("", "Empty query"),
        ("   ;", "Empty query"),
        ('; [ ] { } " !', "Empty query"),
        ("FROM t", "Expected SELECT, INSERT, UPDATE, DELETE, ALTER, CREATE, or DROP, got 'FROM'"),
        ("foo", "Expected SELECT, INSERT, UPDATE, DELETE, ALTER, CREATE, or DROP, got 'foo'"),
        ("from t", "Expected SELECT, INSERT, UPDATE, DELETE, ALTER, CREATE, or DROP, got 'from'"),
        ("'SELECT' a", "Expected SELECT, INSERT, UPDATE, DELETE, ALTER, CREATE, or DROP, got ''SELECT''"),
        # end checks
        ("SELECT a FROM t extra junk", "Unexpected token 'junk' at position 5"),
        ("SELECT a FROM t AS x", "Unexpected token 'AS' at position 4"),
        ("SELECT a FROM t ORDER BY a WHERE b = 1", "Unexpected token 'WHERE' at position 7"),
        ("SELECT a FROM t LIMIT 1 LIMIT 2", "Unexpected token 'LIMIT' at position 6"),
        ("WITH x AS (SELECT a FROM t) SELECT a FROM x y z", "Unexpected token 'z' at position 14"),
        ("UPDATE t SET a = 1 b", "Unexpected token 'b' at position 6"),
        ("DELETE FROM t WHERE id = 1 CASCADE x", "Unexpected token 'x' at position 8"),
        ("DELETE FROM t RESTRICT CASCADE", "Unexpected token 'CASCADE' at position 4"),
        ("ALTER TABLE t DROP FIELD a b", "Unexpected token 'b' at position 6"),
        ("ALTER TABLE t RENAME FIELD a TO b c", "Unexpected token 'c' at position 8"),
        ("ALTER TABLE t MERGE FIELDS a, b INTO c d", "Unexpected token 'd' at position 10"),
        ("CREATE VIEW v AS SELECT a FROM t x y", "Unexpected token 'y' at position 9"),
        ("DROP VIEW v w", "Unexpected token 'w' at position 3"),
        # expect
        ("SELECT *, a FROM t", "Expected FROM, got ',' at position 2"),
        ("SELECT a", "Unexpected end of query, expected FROM"),
        ("SELECT a FROM t LIMIT -1", "Expected number, got '-' at position 5"),
        ("SELECT a FROM t LIMIT", "Unexpected end of query, expected number"),
        ("SELECT RANK() FROM t", "Expected OVER, got 'FROM' at position 4"),
        ("SELECT * FROM t WHERE a IS 1", "Expected NULL, got '1' at position 7"),
        ("SELECT * FROM t WHERE a IS NOT", "Unexpected end of query, expected NULL"),
        ("SELECT * FROM t WHERE a IN 1", "Expected (, got '1' at position 7"),
        ("SELECT * FROM t WHERE a IN (1, 2", "Unexpected end of query, expected )"),
        ("SELECT * FROM t JOIN u WHERE a = 1", "Expected ON, got 'WHERE' at position 6"),
        ("SELECT * FROM t LEFT u ON a = b", "Expected JOIN, got 'u' at position 5"),
        ("SELECT 'a' 'b' FROM t", "Expected FROM, got ''b'' at position 2"),
        ("SELECT 2024-03-071 FROM t", "Expected FROM, got '1' at position 2"),
        ("SELECT * FROM t GROUP a", "Expected BY, got 'a' at position 5"),
        ("SELECT * FROM (a)", "Expected SELECT, got 'a' at position 4"),
        ("SELECT DATEDIFF(a b) FROM t", "Expected ,, got 'b' at position 4"),
        ("SELECT CASE WHEN a = 1 THEN 2 FROM t", "Expected END, got 'FROM' at position 8"),
        ("SELECT CASE WHEN a = 1 2 END FROM t", "Expected THEN, got '2' at position 6"),
        ("SELECT SUM(x) OVER PARTITION BY k FROM t", "Expected (, got 'PARTITION' at position 6"),
        ("WITH x (SELECT a FROM t) SELECT a FROM x", "Expected AS, got '(' at position 2"),
        ("INSERT t (a) VALUES (1)", "Expected INTO, got 't' at position 1"),
        ("INSERT INTO t (a) (1)", "Expected VALUES, got '(' at position 6"),
        ("UPDATE t a = 1", "Expected SET, got 'a' at position 2"),
        ("UPDATE t SET a 1", "Expected =, got '1' at position 4"),
        ("DELETE t", "Expected FROM, got 't' at position 1"),
        ("ALTER t RENAME FIELD a TO b", "Expected TABLE, got 't' at position 1"),
        ("ALTER TABLE t RENAME a TO b", "Expected FIELD, got 'a' at position 4"),
        ("ALTER TABLE t RENAME FIELD a b", "Expected TO, got 'b' at position 6"),
        ("ALTER TABLE t MERGE FIELDS a, b", "Unexpected end of query, expected INTO"),
        ("CREATE TABLE t", "Expected VIEW, got 'TABLE' at position 1"),
        ("CREATE VIEW v SELECT a FROM t", "Expected AS, got 'SELECT' at position 3"),
        ("CREATE VIEW v AS WITH x AS (SELECT a FROM t) SELECT a FROM x",
         "Expected SELECT, got 'WITH' at position 4"),
        ("DROP TABLE t", "Expected VIEW, got 'TABLE' at position 1"),
        # identifiers and field names
        ("SELECT a FROM 1", "Expected identifier, got '1'"),
        ("SELECT a FROM", "Expected identifier, got end of query"),
        ("SELECT a AS 'x' FROM t", "Expected identifier, got ''x''"),
        ("INSERT INTO t ('a') VALUES (1)", "Expected identifier, got ''a''"),
        ("ALTER TABLE t DROP FIELD 1", "Expected field name, got '1'"),
        ("ALTER TABLE t DROP FIELD", "Expected field name, got end of query"),
        # literal values
        ("INSERT INTO t (a) VALUES (-1)", "Expected value, got '-'"),
        ("INSERT INTO t (a) VALUES (b)", "Expected value, got 'b'"),
        ("UPDATE t SET a =", "Expected value, got end of query"),
        ("SELECT * FROM t WHERE a LIKE b", "Expected value, got 'b'"),
        ("SELECT 99999999999999999999 FROM t", "Invalid int: 99999999999999999999"),
        ("INSERT INTO t (a) VALUES (9223372036854775808)", "Invalid int: 9223372036854775808"),
        ("SELECT -9223372036854775808 FROM t", "Invalid int: 9223372036854775808"),
        ("SELECT \u0661\u0662 FROM t", "Invalid int: \u0661\u0662"),
        ("SELECT \u0661.\u0665 FROM t", "Invalid float: \u0661.\u0665"),
        ("SELECT a FROM t LIMIT 1.5", "Invalid LIMIT value: 1.5"),
        ("SELECT a FROM t LIMIT 9223372036854775808", "Invalid LIMIT value: 9223372036854775808"),
        ("INSERT INTO t (a, b) VALUES (1)", "Column count (2) does not match value count (1)"),
        ("INSERT INTO t (a) VALUES (1, 2) junk", "Column count (1) does not match value count (2)"),
        # expressions and conditions
        ("SELECT FROM t", "Expected expression, got 'FROM'"),
        ("SELECT from FROM t", "Expected expression, got 'from'"),
        ("SELECT COUNT(*) FROM t WHERE", "Expected expression, got end of query"),
        ("SELECT a FROM t WHERE a <> 1", "Expected expression, got '>'"),
        ("SELECT --x FROM t", "Expected expression, got '-'"),
        ("SELECT +x FROM t", "Expected expression, got '+'"),
        ("SELECT a FROM t WHERE b", "Expected operator after 'b', got 'end'"),
        ("SELECT a FROM t WHERE a + 1 ORDER BY a", "Expected operator after 'a + 1', got 'ORDER'"),
        ("SELECT a FROM t WHERE 'x' 'y'", "Expected operator after ''x'', got ''y''"),
        ("SELECT a FROM t WHERE NOT a = 1", "Expected expression, got 'NOT'"),
        ("SELECT a FROM t WHERE x NOT IN (1)", "Expected LIKE after NOT"),
        ("SELECT d + INTERVAL 3 WEEK FROM t", "Expected DAY after INTERVAL value"),
        ("SELECT d - INTERVAL 3 FROM t", "Expected DAY after INTERVAL value"),
        ("SELECT CASE END FROM t", "CASE requires at least one WHEN clause"),
        ("SELECT CASE ELSE 1 END FROM t", "CASE requires at least one WHEN clause"),
        ("SELECT", "Expected column or aggregate, got end of query"),
        ("SELECT a,", "Expected column or aggregate, got end of query"),
        ("ALTER TABLE t", "Expected RENAME, DROP, or MERGE after table name"),
        ("ALTER TABLE t ADD FIELD x", "Expected RENAME, DROP, or MERGE, got 'ADD'"),
        # dates
        ("SELECT * FROM t WHERE d = 2024-3-7",
         "Ambiguous date literal '2024-3-7': dates compare as strings, "
         "so use the quoted zero-padded ISO form '2024-03-07'"),
        ("SELECT * FROM t WHERE d = 2024-1-5 9:30",
         "Ambiguous date literal '2024-1-5 9:30': dates compare as strings, "
         "so use the quoted zero-padded ISO form '2024-01-05 9:30'"),
        ("SELECT * FROM t WHERE d = 2024-03-07 9:30",
         "Ambiguous date literal '2024-03-07 9:30': dates compare as strings, "
         "so use the quoted zero-padded ISO form '2024-03-07 9:30'"),
        ("INSERT INTO t (d) VALUES (2024-12-1T10:00Z)",
         "Ambiguous date literal '2024-12-1T10:00Z': dates compare as strings, "
         "so use the quoted zero-padded ISO form '2024-12-01T10:00Z'"),
    ],
)
def test_parse_errors(sql, message):
    assert parse_error(sql) == message


def test_parse_query_refuses_non_text():
    with pytest.raises(TypeError, match="argument 'sql' must be str, not bytes"):
        parse_query(b"SELECT * FROM t")


# ---- Tokens --------------------------------------------------------------------

@pytest.mark.parametrize(
    "sql, columns",
    [
        ("select a, B from t", ["a", "B"]),
        ("SELECT `order`, `SELECT` FROM t", ["order", "SELECT"]),
        ("SELECT price-1, price - 1, 10-20 FROM t", ["price-1", "price - 1", "10 - 20"]),
        ("SELECT t.col, a/b/c, a / b FROM t", ["t.col", "a/b/c", "a / b"]),
        ("SELECT left, LEFT FROM t", ["LEFT", "LEFT"]),
        ('SELECT "Bob", [x] FROM t;', ["Bob", "x"]),
        ("SELECT a. FROM t", ["a."]),
        ("SELECT `a b` FROM t", ["a b"]),
        ("SELECT `` a FROM t", ["a"]),
        ("SELECT 'it\\'s' FROM t", ["'it\\'s'"]),
        ("SELECT 2024-03-07, 2024-03-07T10:30:00.5+02:00 FROM t",
         ["'2024-03-07'", "'2024-03-07T10:30:00.5+02:00'"]),
        ("SELECT 12024-03-07 FROM t", ["12024 - 3 - 7"]),
        ("SELECT \uff12\uff10\uff12\uff14-\uff10\uff13-\uff10\uff17 FROM t",
         ["'\uff12\uff10\uff12\uff14-\uff10\uff13-\uff10\uff17'"]),
        ("SELECT 1.5.x FROM t", ["x"]),
        ("SELECT a\u00a0AS\u3000x FROM t", ["x"]),
        # A name may hold letters of any script: dropped, "größe" read as the
        # name "gr" with the alias "e".
        ("SELECT gr\u00f6\u00dfe, r\u00e9sum\u00e9, \u6771\u4eac FROM t", ["gr\u00f6\u00dfe", "r\u00e9sum\u00e9", "\u6771\u4eac"]),
    ],
)
def test_tokens_as_seen_in_column_names(sql, columns):
    assert parse_query(sql).columns == columns


@pytest.mark.parametrize(
    "sql, expected",
    [
        ("SELECT * FROM t WHERE a = 'it\\'s'", ("a", "=", "it\\'s")),
        ("SELECT * FROM t WHERE a = 'x\\", ("a", "=", None)),
        ("SELECT * FROM t WHERE name = \"Bob\"", ("name", "=", None)),
        ("SELECT * FROM t WHERE d = 2024-03-07T10:30:00Z", ("d", "=", "2024-03-07T10:30:00Z")),
        ("SELECT * FROM t WHERE d = 2024-03-07 10:30", ("d", "=", "2024-03-07 10:30")),
        ("SELECT * FROM t WHERE d >= 2024-03-07T10:30:00+0530", ("d", ">=", "2024-03-07T10:30:00+0530")),
        ("SELECT * FROM t WHERE a != 'multi\nline'", ("a", "!=", "multi\nline")),
        ("SELECT * FROM t WHERE a <= 1", ("a", "<=", 1)),
        ("SELECT * FROM t WHERE a >= 1.25", ("a", ">=", 1.25)),
        ("SELECT * FROM t WHERE a = -5", ("a", "=", -5)),
        ("SELECT * FROM t WHERE a = -2.5", ("a", "=", -2.5)),
        ("SELECT * FROM t WHERE a = -x", ("a", "=", None)),
        ("SELECT * FROM t WHERE a = TRUE", ("a", "=", True)),
        ("SELECT * FROM t WHERE a = `false`", ("a", "=", False)),
        ("SELECT * FROM t WHERE a = NULL", ("a", "=", None)),
        ("SELECT * FROM t WHERE a = b", ("a", "=", None)),
        ("SELECT * FROM t WHERE a + 1 = 2", ("", "=", 2)),
        ("SELECT * FROM t WHERE a LIKE 'x%'", ("a", "LIKE", "x%")),
        ("SELECT * FROM t WHERE a not like 'x%'", ("a", "NOT LIKE", "x%")),
        ("SELECT * FROM t WHERE a IN (1, 'two', 2.5, true, NULL, 2024-03-07)",
         ("a", "IN", [1, "two", 2.5, True, None, "2024-03-07"])),
        ("SELECT * FROM t WHERE a IN (SELECT b FROM u)", ("a", "IN", None)),
        ("SELECT * FROM t WHERE a IS NULL", ("a", "IS NULL", None)),
        ("SELECT * FROM t WHERE a IS NOT NULL", ("a", "IS NOT NULL", None)),
        ("SELECT * FROM t WHERE (a + b) > 3", ("", ">", 3)),
        ("SELECT * FROM t WHERE ((a = 1))", ("a", "=", 1)),
        ("SELECT * FROM t WHERE (a) = 1", ("a", "=", 1)),
    ],
)
def test_comparisons(sql, expected):
    comparison = parse_query(sql).where_clause
    assert type(comparison) is _native.Comparison
    assert (comparison.column, comparison.op, comparison.value) == expected


@pytest.mark.parametrize(
    "sql, text",
    [
        ("SELECT * FROM t WHERE a = 1", "Comparison(a, =, Some(Int(1)))"),
        ("SELECT * FROM t WHERE a = -1.0", "Comparison(a, =, Some(Float(-1.0)))"),
        ("SELECT * FROM t WHERE a = 0.5", "Comparison(a, =, Some(Float(0.5)))"),
        ("SELECT * FROM t WHERE a = 0.0", "Comparison(a, =, Some(Float(0.0)))"),
        ("SELECT * FROM t WHERE a = 0.00001", "Comparison(a, =, Some(Float(1e-5)))"),
        ("SELECT * FROM t WHERE a = 0.000125", "Comparison(a, =, Some(Float(0.000125)))"),
        ("SELECT * FROM t WHERE a = 10000000000000000.0", "Comparison(a, =, Some(Float(1e16)))"),
        ("SELECT * FROM t WHERE a = 1500000000000000000.0", "Comparison(a, =, Some(Float(1.5e18)))"),
        ("SELECT * FROM t WHERE a = 'say \"hi\"\\n'", 'Comparison(a, =, Some(String("say \\"hi\\"\\\\n")))'),
        ("SELECT * FROM t WHERE a = 'tab\there\x01'", 'Comparison(a, =, Some(String("tab\\there\\u{1}")))'),
        ("SELECT * FROM t WHERE a = 'caf\u00e9'", 'Comparison(a, =, Some(String("caf\u00e9")))'),
        ("SELECT * FROM t WHERE a = false", "Comparison(a, =, Some(Bool(false)))"),
        ("SELECT * FROM t WHERE a = NULL", "Comparison(a, =, Some(Null))"),
        ("SELECT * FROM t WHERE a IN ('x', 2, 1.0, TRUE, NULL)",
         'Comparison(a, IN, Some(List([String("x"), Int(2), Float(1.0), Bool(true), Null])))'),
        ("SELECT * FROM t WHERE a IS NULL", "Comparison(a, IS NULL, None)"),
        ("SELECT * FROM t WHERE a * 2 > b", "Comparison(, >, None)"),
    ],
)
def test_comparison_repr(sql, text):
    assert repr(parse_query(sql).where_clause) == text


def test_null_literal_is_a_value_but_absent_value_is_none():
    # Both read as None from Python; only the debug notation tells them apart.
    assert parse_query("SELECT * FROM t WHERE a = NULL").where_clause.value is None
    assert "Some(Null)" in repr(parse_query("SELECT * FROM t WHERE a = NULL").where_clause)


# ---- Grouping --------------------------------------------------------------------

def shape(clause):
    if type(clause) is _native.BoolOp:
        return (clause.op, shape(clause.left), shape(clause.right))
    return clause.column


@pytest.mark.parametrize(
    "where, expected",
    [
        ("x = 1 OR y = 2 AND z = 3", ("OR", "x", ("AND", "y", "z"))),
        ("(x = 1 OR y = 2) AND z = 3", ("AND", ("OR", "x", "y"), "z")),
        ("a = 1 AND b = 2 AND c = 3", ("AND", ("AND", "a", "b"), "c")),
        ("a = 1 OR b = 2 OR c = 3", ("OR", ("OR", "a", "b"), "c")),
        ("a = 1 AND (b = 2 OR (c = 3 AND d = 4))", ("AND", "a", ("OR", "b", ("AND", "c", "d")))),
        ("a = 1 and b = 2 or c = 3 and d = 4", ("OR", ("AND", "a", "b"), ("AND", "c", "d"))),
        ("(a + b) * 2 > 3 AND (c = 1)", ("AND", "", "c")),
    ],
)
def test_condition_grouping(where, expected):
    assert shape(parse_query("SELECT * FROM t WHERE " + where).where_clause) == expected


def test_bool_op_children_are_fresh_snapshots():
    clause = parse_query("SELECT * FROM t WHERE a = 1 OR b = 2").where_clause
    assert repr(clause) == "BoolOp(OR)"
    assert clause.left is not clause.left
    assert repr(clause.left) == repr(clause.left) == "Comparison(a, =, Some(Int(1)))"


# ---- Column names ------------------------------------------------------------------

@pytest.mark.parametrize(
    "item, name",
    [
        ("price * 2", "price * 2"),
        ("price * 2 AS double", "double"),
        ("price * 2 double", "double"),
        ("a AS x", "x"),
        ("COUNT(*)", "COUNT(*)"),
        ("count(*) n", "n"),
        ("SUM(a * b)", "SUM(a * b)"),
        ("sum(price)", "SUM(price)"),
        ("`max`(x)", "MAX(x)"),
        ("AVG(-x)", "AVG(-x)"),
        ("MIN((a + b) * c)", "MIN(a + b * c)"),
        ("-x", "-x"),
        ("-5", "-5"),
        ("-(5)", "-5"),
        ("- 2.50", "-2.5"),
        ("'x'", "'x'"),
        ("TRUE", "true"),
        ("False", "false"),
        ("NULL", "NULL"),
        ("2.50", "2.5"),
        ("1.0", "1"),
        ("0.30000000000000004", "0.30000000000000004"),
        ("123456789012345678901234567890.5", "123456789012345680000000000000"),
        ("0.000001", "0.000001"),
        ("007", "7"),
        ("COUNT(*) OVER (PARTITION BY k)", "COUNT()"),
        ("SUM(x) OVER (PARTITION BY a, b ORDER BY c DESC)", "SUM(x)"),
        ("SUM(x * 2) OVER ()", "SUM(x * 2)"),
        ("RANK() OVER (ORDER BY score DESC)", "RANK()"),
        ("row_number() OVER ()", "ROW_NUMBER()"),
        ("LAG(price, 1) OVER (ORDER BY d)", "LAG(price, 1)"),
        ("dense_rank() OVER (ORDER BY a, b ASC) AS r", "r"),
        ("d + INTERVAL 3 DAYS", "DATE_ADD(d, 3)"),
        ("d - INTERVAL 3 DAY", "DATE_ADD(d, -3)"),
        ("d - interval x * 2 days", "DATE_ADD(d, -x * 2)"),
        ("d + INTERVAL 1 DAY + 1", "DATE_ADD(d, 1) + 1"),
        ("DATEDIFF(CURRENT_DATE, d)", "DATEDIFF(CURRENT_DATE, d)"),
        ("CURRENT_TIMESTAMP", "CURRENT_TIMESTAMP"),
        ("CASE WHEN a > 1 THEN 'x' ELSE 'y' END", "CASE"),
        ("(SELECT MAX(b) FROM u)", "(subquery)"),
        ("a % 3 / 2 - 1", "a % 3 / 2 - 1"),
        ("'rank'(x) OVER ()", "RANK(x)"),
    ],
)
def test_select_item_names(item, name):
    assert parse_query(f"SELECT {item} FROM t").columns == [name]


# ---- Statements --------------------------------------------------------------------

def test_select_star_defaults():
    query = parse_query("SELECT * FROM t")
    assert type(query) is _native.Query
    assert repr(query) == "Query(table=t)"
    assert (query.table, query.columns, query.where_clause, query.order_by, query.limit) == ("t", "*", None, None, None)
    assert (query.joins, query.distinct, query.table_alias) == ([], False, None)


def test_select_with_every_clause():
    query = parse_query(
        "SELECT DISTINCT a, COUNT(*) AS n FROM t u LEFT JOIN s ON u.id = s.uid JOIN r x ON x.k = u.k AND x.n > 2 "
        "WHERE a = 1 GROUP BY a HAVING COUNT(*) > 1 ORDER BY a DESC, price * 2, b ASC LIMIT 10")
    assert query.distinct is True
    assert query.columns == ["a", "n"]
    assert (query.table, query.table_alias, query.limit) == ("t", "u", 10)
    assert [(j.join_type, j.table, j.alias, j.condition_sql) for j in query.joins] == [
        ("LEFT JOIN", "s", None, "u.id = s.uid"),
        ("JOIN", "r", "x", "x.k = u.k AND x.n > 2"),
    ]
    assert [(o.column, o.descending) for o in query.order_by] == [("a", True), ("", False), ("b", False)]
    assert query.order_by[0] == OrderSpec("a", True)


@pytest.mark.parametrize(
    "sql, table, alias, columns",
    [
        ("SELECT * FROM (SELECT a FROM t) sub", "_subquery", "sub", "*"),
        ("WITH x AS (SELECT a FROM t), y AS (SELECT b FROM u) SELECT a FROM x", "x", None, ["a"]),
        ("SELECT Distinct FROM t", "t", None, None),
        ("SELECT distinct * FROM `my table`", "my table", None, "*"),
        ("SELECT a FROM select", "SELECT", None, ["a"]),
    ],
)
def test_select_sources(sql, table, alias, columns):
    if columns is None:
        assert parse_error(sql) == "Expected expression, got 'FROM'"
        return
    query = parse_query(sql)
    assert (query.table, query.table_alias, query.columns) == (table, alias, columns)


@pytest.mark.parametrize(
    "on, condition_sql",
    [
        ("name LIKE 'A%'", "name LIKE 'A%'"),
        ("x IN (1, 'a', 2.5, TRUE)", "x IN (1, 'a', 2.5, true)"),
        ("x IN (NULL, 1.0)", "x IN (NULL, 1)"),
        ("x IS NOT NULL", "x IS NOT NULL"),
        ("x + 1 IS NULL", "x + 1 IS NULL"),
        ("price * 2 > 10", "price * 2 > 10"),
        ("d = 2024-03-07", "d = '2024-03-07'"),
        ("a IN (SELECT b FROM u)", "a IN (subquery)"),
        ("a NOT LIKE 'x'", "a NOT LIKE 'x'"),
        ("a = 1 AND (b = 2 OR c = 3)", "a = 1 AND b = 2 OR c = 3"),
        ("a = -0.5 OR b != FALSE", "a = -0.5 OR b != false"),
        ("a = NULL", "a = NULL"),
    ],
)
def test_join_condition_sql(on, condition_sql):
    query = parse_query(f"SELECT * FROM t JOIN s ON {on}")
    assert query.joins[0].condition_sql == condition_sql


def test_insert():
    insert = parse_query("INSERT INTO t (a, b, c, d, e) VALUES ('x', 2, 2.5, false, NULL)")
    assert type(insert) is _native.InsertQuery
    assert (insert.table, insert.columns, insert.values) == ("t", ["a", "b", "c", "d", "e"], ["x", 2, 2.5, False, None])


@pytest.mark.parametrize(
    "sql, assignments, where",
    [
        ("UPDATE t SET a = 1, b = NULL", [("a", 1), ("b", None)], None),
        ("UPDATE t SET a = 1, b = 'x' WHERE id = 3", [("a", 1), ("b", "x")], "id"),
        ("UPDATE t SET d = 2024-03-07 WHERE a = 1 OR b = 2", [("d", "2024-03-07")], ("OR", "a", "b")),
    ],
)
def test_update(sql, assignments, where):
    update = parse_query(sql)
    assert type(update) is _native.UpdateQuery
    assert (update.table, update.assignments) == ("t", assignments)
    assert (None if update.where_clause is None else shape(update.where_clause)) == where


@pytest.mark.parametrize(
    "sql, mode, where",
    [
        ("DELETE FROM t", "DEFAULT", None),
        ("DELETE FROM t WHERE id = 1 CASCADE", "CASCADE", "id"),
        ("DELETE FROM t RESTRICT", "RESTRICT", None),
        ("delete from t where a = 1 and b = 2 restrict", "RESTRICT", ("AND", "a", "b")),
    ],
)
def test_delete(sql, mode, where):
    delete = parse_query(sql)
    assert type(delete) is _native.DeleteQuery
    assert (delete.table, delete.mode) == ("t", mode)
    assert (None if delete.where_clause is None else shape(delete.where_clause)) == where


def test_alter_table_forms():
    rename = parse_query("ALTER TABLE t RENAME FIELD 'Old Name' TO new_name")
    assert type(rename) is _native.AlterRenameFieldQuery
    assert (rename.table, rename.old_name, rename.new_name) == ("t", "Old Name", "new_name")
    drop = parse_query("alter table t drop field `Notes`")
    assert type(drop) is _native.AlterDropFieldQuery
    assert (drop.table, drop.field_name) == ("t", "Notes")
    merge = parse_query("ALTER TABLE t MERGE FIELDS a, 'b c', view INTO 'd'")
    assert type(merge) is _native.AlterMergeFieldsQuery
    assert (merge.table, merge.sources, merge.into) == ("t", ["a", "b c", "VIEW"], "d")


def test_drop_view():
    drop = parse_query("DROP VIEW recent")
    assert type(drop) is _native.DropViewQuery
    assert drop.view_name == "recent"


@pytest.mark.parametrize(
    "sql, columns, query",
    [
        ("CREATE VIEW v AS SELECT * FROM t", None, "SELECT * FROM t"),
        ("CREATE VIEW v (x) AS SELECT a FROM t", ["x"], "SELECT a FROM t"),
        ("create view v(x, y) as SELECT a, b FROM t  ", ["x", "y"], "SELECT a, b FROM t"),
        ("Create View v AS SELECT * FROM t", None, "Create View v AS SELECT * FROM t"),
        ("CREATE VIEW `v` AS SELECT * FROM t", None, "`v` AS SELECT * FROM t"),
        ("CREATE VIEW v AS SELECT * FROM v", None, "SELECT * FROM v"),
        ("CREATE VIEW v (x) AS SELECT COUNT(*) FROM t", ["x"], "SELECT COUNT(*) FROM t"),
        ("CREATE VIEW v As SELECT * FROM t", None, "As SELECT * FROM t"),
    ],
)
def test_create_view(sql, columns, query):
    view = parse_query(sql)
    assert type(view) is _native.CreateViewQuery
    assert (view.view_name, view.columns, view.query) == ("v", columns, query)


# ---- Classes -----------------------------------------------------------------------

QUERY_CLASSES = [
    "Query", "Comparison", "BoolOp", "OrderSpec", "JoinInfo", "InsertQuery", "UpdateQuery", "DeleteQuery",
    "AlterRenameFieldQuery", "AlterDropFieldQuery", "AlterMergeFieldsQuery", "CreateViewQuery", "DropViewQuery",
]


@pytest.mark.parametrize("name", QUERY_CLASSES)
def test_class_docstrings_are_empty(name):
    assert getattr(_native, name).__doc__ == ""


@pytest.mark.parametrize("name", [name for name in QUERY_CLASSES if name != "OrderSpec"])
def test_only_order_spec_can_be_constructed(name):
    with pytest.raises(TypeError, match="cannot create"):
        getattr(_native, name)()


def test_parse_query_signature_and_doc():
    assert parse_query.__text_signature__ == "(sql)"
    assert parse_query.__doc__ == "Parse a SQL query string into an AST object."
    assert parse_query(sql="DROP VIEW v").view_name == "v"


def test_attributes_are_read_only_and_lists_are_copies():
    query = parse_query("SELECT a, b FROM t ORDER BY a")
    with pytest.raises(AttributeError):
        query.table = "u"
    with pytest.raises(AttributeError):
        query.extra = 1
    query.columns.append("c")
    query.order_by.clear()
    assert query.columns == ["a", "b"]
    assert len(query.order_by) == 1


def test_order_spec_construction_and_comparison():
    assert OrderSpec.__text_signature__ == "(column, descending=False)"
    assert OrderSpec("a") == OrderSpec("a", False)
    assert OrderSpec(column="a", descending=True) == OrderSpec("a", True)
    assert OrderSpec("a") != OrderSpec("a", True)
    assert OrderSpec("a") != OrderSpec("b")
    assert not (OrderSpec("a") != OrderSpec("a"))
    assert (OrderSpec("a") == "a") is False
    assert OrderSpec("a").__eq__("a") is NotImplemented
    assert OrderSpec("a").__lt__(OrderSpec("b")) is NotImplemented
    with pytest.raises(TypeError):
        OrderSpec("a") < OrderSpec("b")
    assert repr(OrderSpec("a")) == "OrderSpec(a, false)"
    assert repr(OrderSpec("x y", True)) == "OrderSpec(x y, true)"
    order = OrderSpec("a", True)
    assert (order.column, order.descending) == ("a", True)


@pytest.mark.parametrize(
    "call, message",
    [
        (lambda: OrderSpec(1), "argument 'column' must be str, not int"),
        (lambda: OrderSpec("a", 1), "argument 'descending' must be bool, not int"),
        (lambda: OrderSpec(), "column"),
        (lambda: OrderSpec("a", False, 3), "at most 2 arguments"),
        (lambda: OrderSpec("a", reverse=True), "reverse"),
    ],
)
def test_order_spec_argument_errors(call, message):
    with pytest.raises(TypeError, match=message):
        call()


# ---- Limits on nesting -------------------------------------------------------------

NESTING_SHAPES = {
    "parentheses": lambda d: "SELECT " + "(" * d + "a" + ")" * d + " FROM t",
    "condition parentheses": lambda d: "SELECT * FROM t WHERE " + "(" * d + "a = 1" + ")" * d,
    "operand parentheses": lambda d: "SELECT * FROM t WHERE " + "(" * d + "a" + ")" * d + " = 1",
    "case": lambda d: "SELECT " + "CASE WHEN a = 1 THEN " * d + "1" + " END" * d + " FROM t",
    "calls": lambda d: "SELECT " + "SUM(" * d + "a" + ")" * d + " FROM t",
    "from subqueries": lambda d: "SELECT * FROM " + "(SELECT a FROM " * d + "t" + ")" * d,
    "expression subqueries": lambda d: "SELECT " + "(SELECT " * d + "a" + " FROM t)" * d + " FROM t",
    "unary minus": lambda d: "SELECT " + "-(" * d + "a" + ")" * d + " FROM t",
}


@pytest.mark.parametrize("shape_name", NESTING_SHAPES)
def test_nesting_limit(shape_name):
    build = NESTING_SHAPES[shape_name]
    parse_query(build(256))
    for depth in (257, 100_000):
        assert parse_error(build(depth)) == (
            "Query is nested too deeply: more than 256 levels of parentheses, CASE, function calls or subqueries")


@pytest.mark.parametrize(
    "build",
    [
        lambda n: "SELECT " + " + ".join(["a"] * n) + " FROM t",
        lambda n: "SELECT " + " * ".join(["2"] * n) + " FROM t",
        lambda n: "SELECT * FROM t WHERE " + " OR ".join(["a = 1"] * n),
        lambda n: "SELECT * FROM t WHERE " + " AND ".join(["a = 1"] * n),
        lambda n: "SELECT * FROM t WHERE a = " + " - ".join(["1"] * n),
        lambda n: "SELECT d" + " + INTERVAL 1 DAY" * (n - 1) + " FROM t",
    ],
)
def test_operator_chain_limit(build):
    parse_query(build(4000))
    for terms in (4200, 300_000):
        assert parse_error(build(terms)) == "Query expression is too deep: more than 4096 levels of chained operators"


def test_chains_inside_parentheses_count_towards_the_same_limit():
    inner = "(" + " + ".join(["a"] * 3000) + ")"
    parse_query(f"SELECT {inner} + {inner} * 2 FROM t")
    assert parse_error(f"SELECT {inner}" + " + a" * 1200 + " FROM t").startswith("Query expression is too deep")
    # Each level puts the deeper group first in its own chain.
    parse_query("SELECT " + "(" * 200 + "a" + (" + a" * 10 + ")") * 200 + " FROM t")
    nested = "SELECT " + "(" * 200 + "a" + (" + a" * 40 + ")") * 200 + " FROM t"
    assert parse_error(nested).startswith("Query expression is too deep")


def test_backtracking_inside_nested_case_stays_linear():
    # Every parenthesis is first tried as a condition, then as a value; each
    # attempt contains the next level, which would double the work per level.
    depth = 120
    sql = "SELECT * FROM t WHERE " + "(CASE WHEN " * depth + "a = 1" + " THEN 1 END) = 1" * depth
    assert type(parse_query(sql).where_clause) is _native.Comparison
    assert parse_error(sql[:-1]) == "Expected expression, got end of query"
