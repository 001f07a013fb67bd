// Queries over a database's tables by name: the SELECT that a view, a common
// table expression or a subquery runs, a stored view materialised into a
// read-only table, and the schema its result rows get.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "vorn/engine/pipeline.hpp"
#include "vorn/model/database_config.hpp"

namespace vorn {

// Runs `query` against the tables by name: over the table its derived
// table reads, through the join engine when it joins, else over its FROM
// table. Subqueries inside it are not replaced (run_with_subqueries does
// that). Throws
// VornError(QueryExecution) "table '{}' not found in database".
ResultSet run_select(const SelectQuery& query, const TableMap& tables);

// The schema of a view's or common table expression's result: one
// optional field per result column but path, h1, created and modified,
// typed by the first row that has the column.
Schema build_view_schema(std::string_view name, const std::vector<std::string>& columns,
                         const std::vector<Row>& rows);

// Every table name a statement reads from: its FROM, joins, derived table,
// common table expressions and subqueries, at any depth.
std::vector<std::string> tables_read(const SelectQuery& query);

// A stored view run against the tables loaded so far, as a table of its own.
// Throws VornError: QueryParse, QueryExecution ("View query must be a SELECT
// statement", a missing table) and whatever the run throws.
TableData materialize_view(const ViewDef& view, const TableMap& tables);

}  // namespace vorn
