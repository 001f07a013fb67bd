// Subqueries of a SELECT run against a database and replaced by their
// results: an IN subquery by the list of its first column, any other by the
// first value of its first row (Null when it has no rows).
#pragma once

#include "vorn/engine/pipeline.hpp"
#include "vorn/model/database_config.hpp"
#include "vorn/query/ast.hpp"

namespace vorn {

// Whether a subquery occurs where it would be replaced: both sides of each
// comparison, arithmetic, negation, and CASE conditions, results and ELSE.
bool where_has_subquery(const WhereClause& where);
bool expr_has_subquery(const Expr& expr);
// The same over a SELECT's WHERE, expression items and aggregate arguments.
bool select_has_subquery(const SelectQuery& query);

// Replaces the subqueries of the derived table, of the WHERE, then of each
// expression item and aggregate argument, running each against `tables`
// with the subqueries inside it replaced first.
void materialize_subqueries(SelectQuery& query, const TableMap& tables);
void materialize_in_where(WhereClause& where, const TableMap& tables);
void materialize_in_expr(Expr& expr, const TableMap& tables);

// Runs a SELECT against `tables` (see run_select) with its subqueries
// replaced: the statement itself, and every view, common table expression
// and subquery it runs, so a subquery is answered at any depth.
ResultSet run_with_subqueries(const SelectQuery& query, const TableMap& tables);

}  // namespace vorn
