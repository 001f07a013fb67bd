// The single-table SELECT pipeline: WHERE, grouping, HAVING, windows,
// DISTINCT, ORDER BY, LIMIT, projection and completion over rows the caller
// has loaded, each stage a step over the row list of the one before.
#pragma once

#include <string>
#include <vector>

#include "vorn/engine/eval.hpp"

namespace vorn {

// The rows and the ordered column names of a SELECT result. Every row holds
// exactly the result columns (missing values as Null).
struct ResultSet {
    std::vector<Row> rows;
    std::vector<std::string> columns;
};

// Whether the caller already dropped the input rows that fail the WHERE
// clause that reads the input rows (the derived table's, when there is one).
enum class InputFilter { Pending, Applied };

// Runs a SELECT over rows the caller has loaded; a derived table (FROM a
// subquery) is run first on the same rows, one level deep. Throws
// VornError(QueryExecution) for a repeated output name or `*` with GROUP BY.
ResultSet execute_query(const SelectQuery& query, std::vector<Row> rows, InputFilter input = InputFilter::Pending);
// The pipeline without the derived-table step (the join engine's entry).
ResultSet execute_inner(const SelectQuery& query, std::vector<Row> rows, InputFilter input = InputFilter::Pending);

// Runs the rest of the pipeline (HAVING over the groups, then windows,
// DISTINCT, ORDER BY, LIMIT, projection and completion) over groups made
// elsewhere, one row per group as the grouping stage builds it.
ResultSet execute_grouped(const SelectQuery& query, std::vector<Row> groups);

// The result column names of a statement that lists its items, refusing a
// repeated one as the pipeline does.
std::vector<std::string> result_columns(const SelectQuery& query);

// Whether any select item is or holds an aggregate (so the rows are grouped).
bool selects_aggregates(const std::vector<SelectExpr>& items);

// The ORDER BY keys with each name that is the alias of an expression item
// (without a window call) sorting by that expression, as the pipeline sorts.
std::vector<OrderSpec> resolve_order_aliases(const std::vector<OrderSpec>& order,
                                             const std::vector<SelectExpr>* items);

// The bytes DISTINCT tells `row` apart by, into `key`, for items without
// window calls.
void distinct_key(std::string& key, const Row& row, const std::vector<SelectExpr>& items, Evaluator& evaluator);

}  // namespace vorn
