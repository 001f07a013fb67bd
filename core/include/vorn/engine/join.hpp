// Joins: a SELECT with JOIN clauses combines the rows of its tables under
// qualified column names ("alias.column"), runs the single-table pipeline on
// the combined rows, and adds unambiguous short names to the result rows.
#pragma once

#include <map>
#include <string>
#include <vector>

// The syntax tree comes first: its literal kinds reuse names of the model.
#include "vorn/query/ast.hpp"
#include "vorn/model/value.hpp"
#include "vorn/engine/pipeline.hpp"

namespace vorn {

// The rows of each table by table name (borrowed for the call).
using TableRows = std::map<std::string, const std::vector<Row>*, std::less<>>;

// Throws VornError(QueryExecution) "No JOIN clause in query" and "Unknown
// table '{}'", and whatever the pipeline throws.
ResultSet execute_join_query(const SelectQuery& query, const TableRows& tables);

}  // namespace vorn
