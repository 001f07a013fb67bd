// Running a SELECT against tables by name, and views as tables.

#include "vorn/api/views.hpp"

#include <memory>

#include "vorn/api/subqueries.hpp"
#include "vorn/base/errors.hpp"
#include "vorn/engine/join.hpp"
#include "vorn/engine/streaming/borrowed_rows.hpp"
#include "vorn/query/parser.hpp"

namespace vorn {

namespace {

// Looks the name up in the map and throws a QueryExecution error when it is absent; the reference
// returned points into `tables`, so it stays valid only while that map lives.
const TableData& table_named(const TableMap& tables, const std::string& name) {
    const auto found = tables.find(name);
    if (found == tables.end()) {
        throw VornError(VornError::Kind::QueryExecution, "table '" + name + "' not found in database");
    }
    return found->second;
}

// Maps a value's kind to the field type a view column gets; Null falls in with String, and any
// kind the switch does not list also ends as String.
FieldType column_type(const Value& value) {
    switch (value.kind()) {
        case Value::Kind::Int: return FieldType::Int;
        case Value::Kind::Float: return FieldType::Float;
        case Value::Kind::Bool: return FieldType::Bool;
        case Value::Kind::Date: return FieldType::Date;
        case Value::Kind::DateTime: return FieldType::DateTime;
        case Value::Kind::List: return FieldType::StringList;
        case Value::Kind::Dict: return FieldType::Dict;
        case Value::Kind::Null:
        case Value::Kind::String: return FieldType::String;
    }
    return FieldType::String;
}

// Declared ahead because the walk is mutually recursive: a query holds expressions and clauses,
// and an expression can hold a whole subquery.
void collect_tables(const SelectQuery& query, std::vector<std::string>& names);

void collect_from_expr(const Expr& expr, std::vector<std::string>& names);

// A clause is either a BoolOp, whose two sides are both walked, or a Comparison, whose sides are
// optional; only expressions inside it can name tables.
void collect_from_where(const WhereClause& where, std::vector<std::string>& names) {
    if (const auto* logic = std::get_if<BoolOp>(&where.node)) {
        collect_from_where(*logic->left, names);
        collect_from_where(*logic->right, names);
        return;
    }
    const auto& comparison = std::get<Comparison>(where.node);
    if (comparison.left) {
        collect_from_expr(**comparison.left, names);
    }
    if (comparison.right) {
        collect_from_expr(**comparison.right, names);
    }
}

// Node kinds not listed here, such as plain columns and literals, add no names; a subquery
// restarts the full walk through collect_tables.
void collect_from_expr(const Expr& expr, std::vector<std::string>& names) {
    std::visit(
        [&](const auto& node) {
            using Node = std::decay_t<decltype(node)>;
            if constexpr (std::is_same_v<Node, Expr::Subquery>) {
                collect_tables(*node.query, names);
            } else if constexpr (std::is_same_v<Node, Expr::BinaryOp> || std::is_same_v<Node, Expr::DateDiff>) {
                collect_from_expr(*node.left, names);
                collect_from_expr(*node.right, names);
            } else if constexpr (std::is_same_v<Node, Expr::UnaryMinus>) {
                collect_from_expr(*node.operand, names);
            } else if constexpr (std::is_same_v<Node, Expr::DateAdd>) {
                collect_from_expr(*node.date, names);
                collect_from_expr(*node.days, names);
            } else if constexpr (std::is_same_v<Node, Expr::Case>) {
                for (const CaseWhen& when : node.whens) {
                    collect_from_where(*when.condition, names);
                    collect_from_expr(*when.result, names);
                }
                if (node.else_expr) {
                    collect_from_expr(**node.else_expr, names);
                }
            } else if constexpr (std::is_same_v<Node, Expr::Aggregate>) {
                if (node.expr) {
                    collect_from_expr(**node.expr, names);
                }
            } else if constexpr (std::is_same_v<Node, Expr::WindowFunction>) {
                for (const Expr& argument : node.args) {
                    collect_from_expr(argument, names);
                }
            }
        },
        expr.node);
}

// Names are appended in visit order with no removal of repeats: FROM a JOIN b ON … WHERE x IN
// (SELECT … FROM a) yields a, b, a.
void collect_tables(const SelectQuery& query, std::vector<std::string>& names) {
    // Pushed even when the query reads from a derived table, so the outer query's table name is
    // always in the list alongside the inner one's.
    names.push_back(query.table);
    if (query.from_subquery) {
        collect_tables(**query.from_subquery, names);
    }
    for (const JoinClause& join : query.joins) {
        names.push_back(join.table);
        collect_from_where(join.on, names);
    }
    for (const CteClause& cte : query.ctes) {
        collect_tables(*cte.query, names);
    }
    // Walks WHERE and HAVING through one loop over pointers to the two optional clauses, skipping
    // whichever is empty.
    for (const std::optional<WhereClause>* where : {&query.where_clause, &query.having}) {
        if (*where) {
            collect_from_where(**where, names);
        }
    }
    // Only expression and aggregate items can hold subqueries; a star selection or other item
    // kinds add nothing.
    if (const auto* items = std::get_if<std::vector<SelectExpr>>(&query.columns)) {
        for (const SelectExpr& item : *items) {
            if (const auto* expression = std::get_if<SelectExpr::Expression>(&item.item)) {
                collect_from_expr(expression->expr, names);
            } else if (const auto* aggregate = std::get_if<SelectExpr::Aggregate>(&item.item)) {
                if (aggregate->expr) {
                    collect_from_expr(*aggregate->expr, names);
                }
            }
        }
    }
}

}  // namespace

// Callers get every table the query touches, repeats included, so a caller wanting each table once
// must remove duplicates itself.
std::vector<std::string> tables_read(const SelectQuery& query) {
    std::vector<std::string> names;
    collect_tables(query, names);
    return names;
}

// The first matching case wins. A derived table is run over its inner table's rows with no indexes
// or cells. A join is handed every table in the map as borrowed row pointers. Otherwise the one
// table is read with its indexes and cells.
ResultSet run_select(const SelectQuery& query, const TableMap& tables) {
    if (query.from_subquery) {
        // The pipeline runs the derived table over these rows, then the rest.
        return execute_query_borrowed(query, *table_named(tables, (*query.from_subquery)->table).rows);
    }
    if (!query.joins.empty()) {
        TableRows rows;
        for (const auto& [name, table] : tables) {
            rows.emplace(name, table.rows.get());
        }
        return execute_join_query(query, rows);
    }
    const TableData& table = table_named(tables, query.table);
    return execute_query_borrowed(query, *table.rows, table.indexes.get(), table.cells.get());
}

// Path, h1, created and modified are skipped. Each other column takes its type from the first row
// that has it: with rows {} and {n: 3}, n becomes Int. A column absent from every row keeps the
// default FieldDef.
Schema build_view_schema(std::string_view name, const std::vector<std::string>& columns,
                         const std::vector<Row>& rows) {
    Schema schema;
    schema.table = std::string(name);
    schema.h1_required = false;
    // All rules are off and no h1 is required, so no row fails a check its source document never
    // had to meet.
    schema.rules = Rules{false, false, false, false};
    for (const std::string& column : columns) {
        if (column == "path" || column == "h1" || column == "created" || column == "modified") {
            continue;
        }
        FieldDef field;
        for (const Row& row : rows) {
            if (const Value* value = row.find(column)) {
                field.field_type = column_type(*value);
                break;
            }
        }
        schema.frontmatter.emplace_back(column, field);
    }
    return schema;
}

// Only a SELECT is accepted; its subqueries are answered against `tables` before the main query
// runs.
TableData materialize_view(const ViewDef& view, const TableMap& tables) {
    Statement statement = parse_query(view.query);
    const auto* select = std::get_if<SelectQuery>(&statement);
    if (select == nullptr) {
        throw VornError(VornError::Kind::QueryExecution, "View query must be a SELECT statement");
    }
    ResultSet result = run_with_subqueries(*select, tables);
    TableData view_table;
    // The schema is built before the rows are moved out of the result, since it reads them to type
    // each column.
    view_table.schema = build_view_schema(view.name, result.columns, result.rows);
    view_table.rows = std::make_shared<const std::vector<Row>>(std::move(result.rows));
    // The file-name list is left empty: a view row has no document behind it, and indexes and
    // cells stay unset.
    view_table.file_names = std::make_shared<const std::vector<std::string>>();
    return view_table;
}

}  // namespace vorn
