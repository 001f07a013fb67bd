// Replacing subqueries by their results, searched where a subquery may stand
// and replaced once, before the statement runs.

#include "vorn/api/subqueries.hpp"

#include "vorn/api/views.hpp"

namespace vorn {

namespace {

// A result value as a literal of the query: texts and numbers as they are,
// booleans as 1 and 0, dates by their text, anything else Null.
SqlValue as_literal(const Value* value) {
    // A missing value, such as a column the row lacks, becomes Null.
    if (value == nullptr) {
        return SqlValue(SqlNull{});
    }
    switch (value->kind()) {
        case Value::Kind::String: return SqlValue(value->as_string());
        case Value::Kind::Int: return SqlValue(value->as_int());
        case Value::Kind::Float: return SqlValue(value->as_float());
        // Booleans become integers, so true is compared as 1 and false as 0 against the outer
        // query's values.
        case Value::Kind::Bool: return SqlValue(static_cast<std::int64_t>(value->as_bool() ? 1 : 0));
        case Value::Kind::Date:
        // Dates and datetimes become their display text, so they are compared as text.
        case Value::Kind::DateTime: return SqlValue(to_display_string(*value));
        case Value::Kind::Null:
        case Value::Kind::List:
        // Lists and dicts have no literal form and become Null, as does Null itself.
        case Value::Kind::Dict: return SqlValue(SqlNull{});
    }
    // This line is reached only for a kind value outside the enumerators listed above.
    return SqlValue(SqlNull{});
}

// The first value of the first row, by the first result column.
SqlValue first_value(const ResultSet& result) {
    // An empty result, or one with no columns, yields Null, so a scalar subquery that finds
    // nothing is compared as Null.
    if (result.rows.empty() || result.columns.empty()) {
        return SqlValue(SqlNull{});
    }
    // Only the first row's value in the first column is read. Any further rows or columns are
    // ignored.
    return as_literal(result.rows.front().find(result.columns.front()));
}

}  // namespace

// The expression tree is searched depth first. A CASE's conditions are WHERE clauses, so they are
// searched with where_has_subquery. Any other node counts as holding no subquery.
bool expr_has_subquery(const Expr& expr) {
    if (std::holds_alternative<Expr::Subquery>(expr.node)) {
        return true;
    }
    if (const auto* binary = std::get_if<Expr::BinaryOp>(&expr.node)) {
        return expr_has_subquery(*binary->left) || expr_has_subquery(*binary->right);
    }
    if (const auto* minus = std::get_if<Expr::UnaryMinus>(&expr.node)) {
        return expr_has_subquery(*minus->operand);
    }
    if (const auto* case_expr = std::get_if<Expr::Case>(&expr.node)) {
        for (const CaseWhen& when : case_expr->whens) {
            if (where_has_subquery(*when.condition) || expr_has_subquery(*when.result)) {
                return true;
            }
        }
        return case_expr->else_expr && expr_has_subquery(**case_expr->else_expr);
    }
    return false;
}

bool where_has_subquery(const WhereClause& where) {
    // A WHERE node is either a BoolOp joining two clauses or a Comparison; std::get throws
    // bad_variant_access on anything else. Either side of a comparison may be absent.
    if (const auto* logic = std::get_if<BoolOp>(&where.node)) {
        return where_has_subquery(*logic->left) || where_has_subquery(*logic->right);
    }
    const auto& comparison = std::get<Comparison>(where.node);
    return (comparison.left && expr_has_subquery(**comparison.left)) ||
           (comparison.right && expr_has_subquery(**comparison.right));
}

// Looks in the FROM subquery, the WHERE, the selected expressions and the aggregate arguments.
// These are the places materialize_subqueries rewrites, and a subquery this search misses would
// reach run_select unanswered.
bool select_has_subquery(const SelectQuery& query) {
    if (query.from_subquery && select_has_subquery(**query.from_subquery)) {
        return true;
    }
    if (query.where_clause && where_has_subquery(*query.where_clause)) {
        return true;
    }
    if (const auto* items = std::get_if<std::vector<SelectExpr>>(&query.columns)) {
        for (const SelectExpr& item : *items) {
            if (const auto* expression = std::get_if<SelectExpr::Expression>(&item.item)) {
                if (expr_has_subquery(expression->expr)) {
                    return true;
                }
            } else if (const auto* aggregate = std::get_if<SelectExpr::Aggregate>(&item.item)) {
                if (aggregate->expr && expr_has_subquery(*aggregate->expr)) {
                    return true;
                }
            }
        }
    }
    return false;
}

void materialize_in_expr(Expr& expr, const TableMap& tables) {
    if (auto* subquery = std::get_if<Expr::Subquery>(&expr.node)) {
        // The subquery node is replaced in place by a literal of its first value. The subquery
        // runs through run_with_subqueries, so any subqueries inside it are answered first.
        expr.node = Expr::Literal{first_value(run_with_subqueries(*subquery->query, tables))};
    } else if (auto* binary = std::get_if<Expr::BinaryOp>(&expr.node)) {
        materialize_in_expr(*binary->left, tables);
        materialize_in_expr(*binary->right, tables);
    } else if (auto* minus = std::get_if<Expr::UnaryMinus>(&expr.node)) {
        materialize_in_expr(*minus->operand, tables);
    } else if (auto* case_expr = std::get_if<Expr::Case>(&expr.node)) {
        for (CaseWhen& when : case_expr->whens) {
            materialize_in_where(*when.condition, tables);
            materialize_in_expr(*when.result, tables);
        }
        if (case_expr->else_expr) {
            materialize_in_expr(**case_expr->else_expr, tables);
        }
    }
}

void materialize_in_where(WhereClause& where, const TableMap& tables) {
    if (auto* logic = std::get_if<BoolOp>(&where.node)) {
        materialize_in_where(*logic->left, tables);
        materialize_in_where(*logic->right, tables);
        return;
    }
    auto& comparison = std::get<Comparison>(where.node);
    if (comparison.left) {
        materialize_in_expr(**comparison.left, tables);
    }
    if (!comparison.right) {
        return;
    }
    // A subquery standing directly on the right side is answered here, because how its result is
    // used depends on the operator. One nested deeper is answered as a scalar.
    auto* subquery = std::get_if<Expr::Subquery>(&(**comparison.right).node);
    if (subquery == nullptr) {
        materialize_in_expr(**comparison.right, tables);
        return;
    }
    const ResultSet result = run_with_subqueries(*subquery->query, tables);
    // Any operator but IN takes the first value as a scalar. For example, x = (SELECT max(y) ...)
    // becomes x = 7 when the subquery's one row holds 7.
    if (comparison.op != CompareOp::In) {
        **comparison.right = Expr{Expr::Literal{first_value(result)}};
        return;
    }
    // An IN list of the first result column's values, in row order; the
    // comparison then judges the column against the list.
    std::vector<SqlValue> items;
    if (!result.columns.empty()) {
        for (const Row& row : result.rows) {
            if (!row.empty()) {
                // A row whose first column finds no value adds Null, and empty rows add nothing.
                // For example, ids 3 and 5 give the list [3, 5].
                items.push_back(as_literal(row.find(result.columns.front())));
            }
        }
    }
    // With the list stored as the comparison's value and the right side reset, the comparison no
    // longer holds a subquery.
    comparison.value = SqlValue(std::move(items));
    comparison.right.reset();
}

void materialize_subqueries(SelectQuery& query, const TableMap& tables) {
    // The places visited match those select_has_subquery checks, and every subquery runs against
    // the same tables.
    if (query.from_subquery) {
        materialize_subqueries(**query.from_subquery, tables);
    }
    if (query.where_clause) {
        materialize_in_where(*query.where_clause, tables);
    }
    if (auto* items = std::get_if<std::vector<SelectExpr>>(&query.columns)) {
        for (SelectExpr& item : *items) {
            if (auto* expression = std::get_if<SelectExpr::Expression>(&item.item)) {
                materialize_in_expr(expression->expr, tables);
            } else if (auto* aggregate = std::get_if<SelectExpr::Aggregate>(&item.item)) {
                if (aggregate->expr) {
                    materialize_in_expr(*aggregate->expr, tables);
                }
            }
        }
    }
}

ResultSet run_with_subqueries(const SelectQuery& query, const TableMap& tables) {
    // A query without subqueries runs as it is, with no copy. Otherwise a copy is rewritten, so
    // the caller's query keeps its subqueries.
    if (!select_has_subquery(query)) {
        return run_select(query, tables);
    }
    SelectQuery copy = query;
    materialize_subqueries(copy, tables);
    return run_select(copy, tables);
}

}  // namespace vorn
